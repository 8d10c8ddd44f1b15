// The microphone as the desktop sees it: the capture streams a private
// PulseAudio server lists (`pactl list short source-outputs`) while the
// program runs.  The input stands by only while a Record click can come,
// with the main window shown, not minimised and active; never while the
// program runs hidden, as it does for the Play verb; and a default input
// that does not exist is looked for once, and again only when the
// server's devices change, never on an edit.
#include <sys/wait.h>

#include <cstdio>

#include "oleserver/server_process.h"
#include "platform/backend/backend.h"
#include "platform/backend/wave_pulse.h"
#include "platform/backend/wave_sdl.h"
#include "shell/shell_fixture.h"
#include "support/soundserver.h"

namespace {

// Capture streams the server has, or -1 when it cannot be asked.
int SourceOutputs(const zs::SoundServer& server) {
  std::string cmd = "PULSE_SERVER=unix:" + server.SocketPath() + " timeout 5 pactl list short source-outputs";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  int lines = 0;
  char line[512];
  while (fgets(line, sizeof line, p)) lines++;
  return pclose(p) == 0 ? lines : -1;
}

class InputStandby : public shelltest::ShellTest {
 protected:
  explicit InputStandby(zs::SoundServer::Kind kind = zs::SoundServer::PULSEAUDIO) : server(kind) {}
  zs::SoundServer server;

  void SetUp() override {
    ShellTest::SetUp();
    if (HasFatalFailure()) return;
    std::string missing = server.Missing();
    if (!missing.empty()) GTEST_SKIP() << server.Name() << " cannot be started here: " << missing;
  }
  // SDL's audio on the server, as the program's start finds it.
  void Reach() {
    server.ExportTo();
    unsetenv("ZELWAVE_INPUT_STANDBY");
    ASSERT_TRUE(WaveSdlInstall()) << "SDL reached no PulseAudio";
  }
  // The driver the program's start chooses on the server (its libpulse
  // driver there): the standby as the window asks for it is the
  // program's, whichever driver records.
  void ReachAsTheProgram() {
    server.ExportTo();
    unsetenv("ZELWAVE_INPUT_STANDBY");
    const char* named = getenv("ZELWAVE_AUDIO");
    std::string was = named ? named : "";
    unsetenv("ZELWAVE_AUDIO");
    bool up = WaveBackendInit();
    if (!was.empty()) setenv("ZELWAVE_AUDIO", was.c_str(), 1);
    ASSERT_TRUE(up) << "no wave driver reached PulseAudio";
    ASSERT_STREQ(WaveDriverName(), "pulse");
  }
  void TearDown() override {
    ShellTest::TearDown();
    WaveSetDriver(nullptr);
    server.Stop();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("PULSE_SERVER");
    unsetenv("PULSE_SOURCE");
  }
  bool Streams(int n) {
    return zs::WaitFor([&] {
      zt::RunUntilIdle();
      return SourceOutputs(server) == n;
    }, 5);
  }
};

TEST_F(InputStandby, HeldOnlyWhileTheWindowIsShownNotMinimisedAndActive) {
  ASSERT_TRUE(server.Start({"s16le", 22050, 2}, {"u8", 8000, 1})) << server.Error();
  ReachAsTheProgram();
  ASSERT_TRUE(WavePulseKeepsStandby()) << "PulseAudio's slow first capture needs the standby";
  // Sound on the default source, so the take below brings some at once:
  // an idle null sink's monitor may give nothing for two seconds, and the
  // take would then say that its input gives no sound.  A player adds no
  // capture stream.
  ASSERT_TRUE(server.PlayFeed(std::vector<uint8_t>(8000 * 30, 0x90)));
  ASSERT_TRUE(zs::WaitFor([&] { return server.FeedPlaying(); }, 5));
  ASSERT_TRUE(server.WaitFeedHeard()) << "the feed never reached the source";
  ASSERT_TRUE(Streams(0)) << "the test's own reader is still there";
  WriteWave("a.wav", 8000);
  ASSERT_TRUE(Start({"a.wav"}, SW_HIDE));
  EXPECT_EQ(SourceOutputs(server), 0) << "a capture stream while the window is hidden";
  // Another window of the program's to take the activation.
  HWND other = CreateWindow("STATIC", "other", WS_POPUP | WS_CAPTION, 0, 0, 50, 50, 0, 0, ZEL_HINSTANCE, nullptr);
  ASSERT_NE(other, 0);
  struct Step {
    const char* what;
    std::function<void()> act;
    int streams;
  } steps[] = {
      {"shown", [&] { ShowWindow(Main(), SW_SHOWNORMAL); }, 1},
      {"minimised", [&] { ShowWindow(Main(), SW_MINIMIZE); }, 0},
      {"restored", [&] { ShowWindow(Main(), SW_RESTORE); SetActiveWindow(Main()); }, 1},
      {"another window active", [&] { ShowWindow(other, SW_SHOWNORMAL); }, 0},
      {"active again", [&] { SetActiveWindow(Main()); }, 1},
      {"the desktop's keyboard elsewhere", [&] { SendMessage(Main(), WM_ACTIVATEAPP, FALSE, 0); }, 0},
      {"the keyboard back", [&] { SendMessage(Main(), WM_ACTIVATEAPP, TRUE, 0); }, 1},
      {"an edit while shown", [&] { Command(IDM_DELETE); }, 1},
      {"hidden", [&] { ShowWindow(Main(), SW_HIDE); }, 0},
      {"shown to record", [&] { ShowWindow(Main(), SW_SHOWNORMAL); Command(IDM_RECORD); }, 1},
      {"hidden while it records", [&] { ShowWindow(Main(), SW_HIDE); }, 1},
      // The take's stream is not kept as a standby once nobody can click.
      {"the take stopped", [&] { Command(IDM_STOP); }, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_TRUE(Streams(s.streams)) << SourceOutputs(server) << " capture streams";
  }
  DestroyWindow(other);
}

// PipeWire starts a capture stream at once: the program holds none while
// it waits for Record, shown and active, and lets the take's go at Stop.
class PipeWireStandby : public InputStandby {
 protected:
  PipeWireStandby() : InputStandby(zs::SoundServer::PIPEWIRE) {}
};

TEST_F(PipeWireStandby, NoStreamWhileShownAndActiveOnlyWhileRecording) {
  ASSERT_TRUE(server.Start({"s16le", 22050, 2}, {"u8", 8000, 1})) << server.Error();
  ReachAsTheProgram();
  ASSERT_STREQ(WaveDriverName(), "pulse");
  EXPECT_FALSE(WavePulseKeepsStandby()) << "a standby on PipeWire";
  ASSERT_TRUE(server.PlayFeed(std::vector<uint8_t>(8000 * 30, 0x90)));
  ASSERT_TRUE(zs::WaitFor([&] { return server.FeedPlaying(); }, 5));
  ASSERT_TRUE(server.WaitFeedHeard()) << "the feed never reached the source";
  ASSERT_TRUE(Streams(0)) << "the test's own reader is still there";
  WriteWave("a.wav", 8000);
  ASSERT_TRUE(Start({"a.wav"}));
  ShowWindow(Main(), SW_SHOWNORMAL);
  SetActiveWindow(Main());
  zt::RunUntilIdle();
  EXPECT_EQ(SourceOutputs(server), 0) << "a capture stream while the shown window waits for Record";
  Command(IDM_RECORD);
  EXPECT_TRUE(Streams(1)) << "the take's stream";
  Command(IDM_STOP);
  // Shown and active still: on PulseAudio the take's stream would stay as
  // the standby.
  EXPECT_TRUE(Streams(0)) << SourceOutputs(server) << " capture streams after the take";
  EXPECT_GT(EditState.dataLength, 0u) << "the take kept nothing";
}

TEST_F(InputStandby, AMissingInputIsLookedForOnceAndAgainOnlyWhenTheDevicesChange) {
  // The default input is one the server does not have (SDL 2.26 does not
  // survive a server with no device at all).
  ASSERT_TRUE(server.Start({"s16le", 22050, 2}, {"u8", 8000, 1})) << server.Error();
  setenv("PULSE_SOURCE", "late.monitor", 1);
  Reach();
  int restarts = WaveSdlAudioRestarts(), tries = WaveSdlInputOpenTries();
  WriteWave("a.wav", 8000);
  ASSERT_TRUE(Start({"a.wav"}));  // shown and active: the standby is asked for
  EXPECT_EQ(WaveSdlInputOpenTries() - tries, 1) << "the start looks for the input once";
  HWND v = ViewWindow();
  ASSERT_NE(v, 0);
  zt::Drag(v, POINT{10, 20}, POINT{60, 20});
  for (UINT id : {IDM_CUT, IDM_PASTE, IDM_UNDO, IDM_COPY, IDM_PASTE}) Command(id);
  EXPECT_EQ(WaveSdlInputOpenTries() - tries, 1) << "an edit looked for the input again";
  EXPECT_EQ(WaveSdlAudioRestarts() - restarts, 0) << "SDL's audio restarted";
  // A source appears: the next change of the document finds it.
  unsigned changes = WaveSdlDeviceChanges();
  ASSERT_EQ(server.Pactl("load-module module-null-sink sink_name=late format=u8 rate=8000 channels=1"), 0);
  ASSERT_TRUE(zs::WaitFor([&] { return WaveSdlDeviceChanges() != changes; }, 5)) << "SDL saw no new device";
  Command(IDM_UNDO);
  EXPECT_EQ(WaveSdlInputOpenTries() - tries, 2);
  EXPECT_TRUE(zs::WaitFor(WaveSdlStandbyRunning, 10)) << "the new input is not standing by";
  EXPECT_TRUE(Streams(1));
  EXPECT_EQ(WaveSdlAudioRestarts() - restarts, 0);
}

// At the driver: a recording's stream stays open as the standby only
// while one is asked for.
TEST_F(InputStandby, ARecordingsStreamIsKeptOnlyWhileAStandbyIsAsked) {
  ASSERT_TRUE(server.Start({"s16le", 22050, 2}, {"u8", 8000, 1})) << server.Error();
  Reach();
  WAVEFORMATEX f = {WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
  for (bool asked : {false, true, false}) {  // never asked, asked, withdrawn again
    SCOPED_TRACE(asked ? "asked" : "withdrawn");
    EXPECT_EQ(waveInStandby(WAVE_MAPPER, asked ? &f : nullptr), (MMRESULT)0);
    EXPECT_TRUE(Streams(asked ? 1 : 0));
    HWAVEIN in = 0;
    ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), (MMRESULT)0);
    std::vector<BYTE> buf(800);
    WAVEHDR h = {};
    h.lpData = (char*)buf.data();
    h.dwBufferLength = (DWORD)buf.size();
    ASSERT_EQ(waveInPrepareHeader(in, &h, sizeof h), (MMRESULT)0);
    ASSERT_EQ(waveInAddBuffer(in, &h, sizeof h), (MMRESULT)0);
    ASSERT_EQ(waveInStart(in), (MMRESULT)0);
    EXPECT_TRUE(Streams(1)) << "the recording's stream";
    waveInReset(in);
    waveInUnprepareHeader(in, &h, sizeof h);
    ASSERT_EQ(waveInClose(in), (MMRESULT)0);
    EXPECT_TRUE(Streams(asked ? 1 : 0)) << "after the recording";
    // Running: it brings sound (an idle source may take a while to start).
    if (asked) {
      EXPECT_TRUE(zs::WaitFor(WaveSdlStandbyRunning, 10));
    } else {
      EXPECT_FALSE(WaveSdlStandbyRunning());
    }
  }
  waveInStandby(WAVE_MAPPER, nullptr);
  EXPECT_TRUE(Streams(0));
}

// The real program as the server of `zelwave-embed play`: the capture
// streams the sound server lists while the tool runs, and whether the
// program played on it meanwhile.
class PlayVerbInput : public ::testing::Test {
 protected:
  zs::SoundServer server;
  embedtest::Scratch scratch;

  void SetUp() override {
    std::string missing = server.Missing();
    if (!missing.empty()) GTEST_SKIP() << "PulseAudio cannot be started here: " << missing;
    ASSERT_TRUE(server.Start({"s16le", 22050, 2}, {"u8", 8000, 1})) << server.Error();
    ASSERT_TRUE(scratch.Make());  // which names the virtual driver
    setenv("ZELWAVE_AUDIO", "", 1);  // the program's own choice of driver
  }
  void TearDown() override {
    unsetenv("ZELWAVE_AUDIO");
    unsetenv("PULSE_SERVER");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
};

// Runs `words` with the output thrown away; the pid.
pid_t Spawn(std::vector<std::string> words) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

TEST_F(PlayVerbInput, AHiddenPlayHoldsNoMicrophone) {
  std::string file = scratch.Path("tone.wav");
  // 1.5 s of 8-bit mono at 8000 Hz, loud, so playing shows at the sink.
  std::vector<uint8_t> samples(12000);
  for (size_t i = 0; i < samples.size(); i++) samples[i] = (uint8_t)(i % 40 < 20 ? 0x20 : 0xE0);
  ASSERT_TRUE(embedtest::WriteAll(file, embedtest::Wave(samples)));
  ASSERT_TRUE(scratch.Settings("SYNC=1\n"));
  server.ExportTo();
  const std::string tool = std::string(ZEL_BINARY_DIR) + "/zelwave-embed";
  pid_t pid = Spawn({tool, "--server", scratch.Program(), "--quiet", "play", file});
  ASSERT_GT(pid, 0);
  int most = 0;
  bool played = false;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    most = std::max(most, SourceOutputs(server));
    played = played || server.Pactl("list short sink-inputs | grep -q .") == 0;
    pollfd none{-1, 0, 0};
    poll(&none, 0, 20);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(played) << "the program never played on the server";
  EXPECT_EQ(most, 0) << "a capture stream while the program ran hidden";
  // The same program shown on the file, as the user starts it: standing by.
  pid = Spawn({scratch.Program(), file});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(zs::WaitFor([&] { return SourceOutputs(server) >= 1; }, 10)) << "the shown window's standby never ran";
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

}  // namespace
