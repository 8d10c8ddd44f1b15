// A sound server that stops answering (a hung daemon, its socket still
// open) must not hang the window: every wave-input call returns within a
// bound, a playback cannot start and says so at once, a recording started
// on it tells the user that the input gives no sound, and once the server
// answers again recording and playback work as before.
#include <chrono>

#include "platform/backend/wave_pulse.h"
#include "support/soundserver.h"
#include "transport/transport_fixture.h"

using namespace transporttest;

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

class HungServer : public TransportTest {
 protected:
  zs::SoundServer server;

  void SetUp() override {
    TransportTest::SetUp();
    if (HasFatalFailure()) return;
    std::string missing = server.Missing();
    if (!missing.empty()) GTEST_SKIP() << "PulseAudio cannot be started here: " << missing;
    ClockSetVirtual(false);
    server.UseSharedMemory(true);
    ASSERT_TRUE(server.Start({"s16le", 22050, 2}, {"u8", 8000, 1})) << server.Error();
    ASSERT_TRUE(server.KeepSourceRunning()) << "the feed's monitor brings nothing";
    server.ExportTo();
    ASSERT_TRUE(WavePulseInstall());
  }
  void TearDown() override {
    server.Freeze(false);
    StopTransport();
    WaveSetDriver(nullptr);
    server.Stop();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("PULSE_SERVER");
    TransportTest::TearDown();
  }

  template <class Pred>
  bool PumpUntil(Pred done, double seconds) {
    Clock::time_point t0 = Clock::now();
    MSG m;
    for (;;) {
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
      if (done()) return true;
      if (Since(t0) > seconds) return false;
      pollfd none{-1, 0, 0};
      poll(&none, 0, 1);
    }
  }
};

// Each call's own answer time: the driver waits at most 80 ms for the
// server, and a loaded machine gets ten times that before this says no.
const double kCallBound = 0.8;

TEST_F(HungServer, NoInputCallWaitsOnItAndATakeSaysItGivesNoSound) {
  WAVEFORMATEX f = {WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
  server.Freeze(true);
  struct Call {
    const char* name;
    std::function<MMRESULT()> run;
  };
  HWAVEIN in = 0;
  std::vector<BYTE> buf(8000);
  WAVEHDR h = {};
  h.lpData = (char*)buf.data();
  h.dwBufferLength = (DWORD)buf.size();
  WAVEINCAPS caps = {};
  const Call calls[] = {
      {"waveInGetNumDevs", [&] { return waveInGetNumDevs() == 1 ? (MMRESULT)0 : (MMRESULT)1; }},
      {"waveInGetDevCaps", [&] { return waveInGetDevCaps(WAVE_MAPPER, &caps, sizeof caps); }},
      {"waveInStandby", [&] { return waveInStandby(WAVE_MAPPER, &f); }},
      {"waveInStandby off", [&] { return waveInStandby(WAVE_MAPPER, nullptr); }},
      {"waveInOpen", [&] { return waveInOpen(&in, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL); }},
      {"waveInPrepareHeader", [&] { return waveInPrepareHeader(in, &h, sizeof h); }},
      {"waveInAddBuffer", [&] { return waveInAddBuffer(in, &h, sizeof h); }},
      {"waveInStart", [&] { return waveInStart(in); }},
      {"waveInStop", [&] { return waveInStop(in); }},
      {"waveInReset", [&] { return waveInReset(in); }},
      {"waveInUnprepareHeader", [&] { return waveInUnprepareHeader(in, &h, sizeof h); }},
      {"waveInClose", [&] { return waveInClose(in); }},
  };
  for (const Call& c : calls) {
    Clock::time_point t0 = Clock::now();
    EXPECT_EQ(c.run(), (MMRESULT)0) << c.name;
    EXPECT_LT(Since(t0), kCallBound) << c.name << " waited on the server";
  }
  // Playback cannot start on it: said at once, not waited for.
  HWAVEOUT out = 0;
  ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), (MMRESULT)0);
  WAVEHDR o = {};
  o.lpData = (char*)buf.data();
  o.dwBufferLength = (DWORD)buf.size();
  ASSERT_EQ(waveOutPrepareHeader(out, &o, sizeof o), (MMRESULT)0);
  Clock::time_point w0 = Clock::now();
  EXPECT_EQ(waveOutWrite(out, &o, sizeof o), (MMRESULT)MMSYSERR_NODRIVER);
  EXPECT_LT(Since(w0), kCallBound) << "waveOutWrite waited on the server";
  waveOutUnprepareHeader(out, &o, sizeof o);
  EXPECT_EQ(waveOutClose(out), (MMRESULT)0);

  // The program's own take on it: it starts at once, then says why it
  // gets nothing, and the document stays as it was.
  SetDoc(Pattern(1000, 9));
  Clock::time_point t0 = Clock::now();
  ASSERT_EQ(StartRecording(), 0);
  EXPECT_LT(Since(t0), kCallBound) << "the start waited on the server";
  zt::ReplyButton(IDOK);  // the message
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 10)) << "the take never ended";
  ASSERT_EQ(Notified(PN_ERROR), 1u);
  EXPECT_EQ(Seen().notifications[0].lastError, ERR_NO_INPUT_SOUND);
  EXPECT_TRUE(ModalSaid("The audio input gives no sound. What came is kept."));
  EXPECT_EQ(Data(), Pattern(1000, 9));

  // Answering again: a take records.
  server.Freeze(false);
  Seen().notifications.clear();
  ASSERT_EQ(StartRecording(), 0) << "LastError " << LastError;
  ASSERT_TRUE(PumpUntil([&] {
    MMTIME t = {TIME_BYTES, {0}};
    return waveInGetPosition(ws.hWaveIn, &t, sizeof t) == 0 && t.u.cb >= 1600;
  }, 10)) << "the server's answers did not come back";
  ASSERT_EQ(StopTransport(), 0);
  EXPECT_GE(ws.dataLength, 1600u);
  EXPECT_EQ(Notified(PN_ERROR), 0u);
  // And plays.
  ASSERT_EQ(StartPlayback(), 0) << "LastError " << LastError;
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 10));
  EXPECT_EQ(Notified(PN_DONE), 1u);
}

// A server that stops answering in the middle of a take: the stop waits
// (bounded) for sound that will not come, keeps what came, and says the
// take was cut short.
TEST_F(HungServer, AStopThatCannotWaitForTheInputKeepsWhatCameAndSaysSo) {
  ASSERT_TRUE(server.PlayFeed(std::vector<uint8_t>(8000 * 30, 0x90)));
  ASSERT_TRUE(zs::WaitFor([&] { return server.FeedPlaying(); }, 5));
  ASSERT_TRUE(server.WaitFeedHeard()) << "the feed never reached the source";
  SetDoc(Pattern(1000, 9));
  int cut = WavePulseStopsCut();
  ASSERT_EQ(StartRecording(), 0) << "LastError " << LastError;
  ASSERT_TRUE(PumpUntil([&] {
    MMTIME t = {TIME_BYTES, {0}};
    return waveInGetPosition(ws.hWaveIn, &t, sizeof t) == 0 && t.u.cb >= 1600;
  }, 10)) << "the take brought nothing";
  server.Freeze(true);
  // The server's clock runs on past what it delivered (well inside the
  // wait for a silent input).
  Clock::time_point f0 = Clock::now();
  PumpUntil([&] { return Since(f0) >= 0.4; }, 1);
  zt::ReplyButton(IDOK);  // the message
  Clock::time_point t0 = Clock::now();
  ASSERT_EQ(StopTransport(), 0);
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 10)) << "the take never ended";
  EXPECT_LT(Since(t0), WavePulseStopBoundMs() / 1000.0 + kCallBound) << "the stop waited past its bound";
  EXPECT_EQ(WavePulseStopsCut(), cut + 1);
  ASSERT_EQ(Notified(PN_ERROR), 1u);
  EXPECT_EQ(Seen().notifications[0].lastError, ERR_TAKE_CUT_SHORT);
  EXPECT_TRUE(ModalSaid("The audio input fell behind: the take was cut short before Stop. What came is kept."));
  EXPECT_GE(ws.dataLength, 1600u) << "what came was not kept";
  EXPECT_NE(Data(), Pattern(1000, 9));
}

}  // namespace

namespace {

// No server to reach, a server without the source asked for, and a
// server that has gone: each said in words of its own, at once.
TEST(PulseErrors, NoServerNoSourceAndAServerGoneAreToldApart) {
  zs::SoundServer server;
  if (!server.Missing().empty()) GTEST_SKIP() << server.Missing();
  zt::Start();
  // Nothing listens at the socket: the back-end steps aside for the next.
  setenv("PULSE_SERVER", "unix:/nonexistent/zelwave/native", 1);
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  EXPECT_FALSE(WavePulseInstall());
  EXPECT_STRNE(WaveDriverName(), "pulse");
  // A server whose default source does not exist: a driver, but no device.
  ASSERT_TRUE(server.Start({"s16le", 22050, 2}, {"u8", 8000, 1})) << server.Error();
  server.ExportTo();
  ASSERT_TRUE(WavePulseInstall());
  WAVEFORMATEX f = {WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
  HWAVEIN in = 0;
  setenv("PULSE_SOURCE", "zelwave-no-such-source", 1);
  WaveSetDriver(nullptr);  // libpulse reads PULSE_SOURCE when it connects
  ASSERT_TRUE(WavePulseInstall());
  EXPECT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), (MMRESULT)MMSYSERR_BADDEVICEID);
  unsetenv("PULSE_SOURCE");
  // The server gone: no driver, and no wait for it.
  server.Kill();
  Clock::time_point t0 = Clock::now();
  EXPECT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), (MMRESULT)MMSYSERR_NODRIVER);
  EXPECT_LT(Since(t0), kCallBound);
  WaveSetDriver(nullptr);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("PULSE_SERVER");
  zt::Stop();
}

}  // namespace
