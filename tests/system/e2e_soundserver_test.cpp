// The real program on a real X server recording through a private sound
// server (PulseAudio, with and without shared memory, and PipeWire): a
// known feed plays into a null sink whose monitor is the default source,
// the user starts and stops a take with the buttons or with the keys, and
// the recording must be the feed, contiguous, as long as the time between
// the two actions.
#include <gtest/gtest.h>

#include <chrono>

#include "support/soundserver.h"
#include "system/e2e_harness.h"

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

std::vector<uint8_t> Feed(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 777;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    uint8_t b = (uint8_t)(x >> 16);
    v[i] = b == 0x80 ? 0x81 : b;
  }
  return v;
}

struct SoundSession : ::testing::TestWithParam<zs::DesktopServer> {
  TempDir dir;
  zs::SoundServer server{GetParam().kind};
  // The program's libpulse driver, its choice on both servers, keeps its
  // input standing by while the window is shown and active on PulseAudio,
  // whose first capture stream is slow to start; not on PipeWire.
  bool standby = GetParam().kind == zs::SoundServer::PULSEAUDIO;
  std::unique_ptr<Xvfb> xvfb;
  std::unique_ptr<XClient> x;
  std::unique_ptr<XEventLog> xlog;  // of the program started last
  Input in;
  Program program;
  XWin main;
  DialogMap map;
  std::string work;
  std::vector<uint8_t> feed;

  void SetUp() override {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    server.UseSharedMemory(GetParam().shm);
    std::string missing = server.Missing();
    if (!missing.empty()) GTEST_SKIP() << server.Name() << " cannot be started here: " << missing;
    ASSERT_TRUE(OnPath("xdotool"));
    std::string exe = InstallProgram(dir.path);
    ASSERT_FALSE(exe.empty()) << "build/zelwave has not been built";
    work = dir.path + "/work";
    mkdir(work.c_str(), 0755);
    ASSERT_TRUE(server.Start({"s16le", 22050, 2}, {"u8", 8000, 1})) << server.Error();
    // The source is running before the program starts: the feed plays.
    // (A source that starts late is the transport tests' case.)
    feed = Feed(8000 * 30);
    ASSERT_TRUE(server.PlayFeed(feed));
    ASSERT_TRUE(WaitFor([&] { return server.FeedPlaying(); }, 5));
    ASSERT_TRUE(server.KeepSourceRunning()) << "the feed's monitor brings nothing";
    xvfb = std::make_unique<Xvfb>();
    ASSERT_TRUE(xvfb->Start());
    x = std::make_unique<XClient>(xvfb->display);
    ASSERT_TRUE(x->Ok());
    in.display = xvfb->display;
  }

  // The program, fresh in its folder: a second take in the same program
  // would first ask whether to save the first.
  void StartProgram() {
    std::string exe = dir.path + "/zelwave";
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    mkdir(work.c_str(), 0755);
    std::vector<std::string> env = {"DISPLAY=" + xvfb->display, "SDL_VIDEODRIVER=x11", "ZELWAVE_DISPLAY=sdl",
                                    "ZELWAVE_AUDIO=",  // the program's own choice
                                    "ZELWAVE_SCALE=1",
                                    "ZELWAVE_REGISTRY=" + dir.path + "/registry",
                                    "XDG_CONFIG_HOME=" + dir.path + "/config", "HOME=" + dir.path,
                                    // Kept with the X server's side when a test fails.
                                    "ZELWAVE_TRACE=msg", "ZELWAVE_TRACE_FILE=" + dir.path + "/trace.txt"};
    for (const std::string& e : server.ClientEnv())
      if (e.rfind("HOME=", 0) != 0) env.push_back(e);
    ASSERT_TRUE(program.Start(exe, {}, env, work));
    XPixels shot;
    ASSERT_TRUE(WaitFor([&] {
      for (const XWin& w : x->Windows()) {
        if (w.title.rfind("Zelwave - ", 0) != 0 || !x->Grab(w.id, &shot)) continue;
        map = MainMap(shot);
        if (map.top > 0 && RecordFaceShown(shot)) {
          main = w;
          return true;
        }
      }
      return false;
    }, 20)) << "the program's window did not appear; " << (program.Drain(), program.stderrText);
    xlog.reset();
    xlog = std::make_unique<XEventLog>(xvfb->display, main.id);
    // The shown, active window keeps its input stream ready: wait until
    // the server has it beside the test's own reader.
    if (standby) {
      ASSERT_TRUE(WaitFor([&] { return server.Pactl("list short source-outputs | sed -n 2p | grep -q .") == 0; }, 10))
          << "the program opened no input stream";
      // Its libpulse driver's stream, not SDL's.
      EXPECT_EQ(server.Pactl("list source-outputs | grep -q 'media.name = \"Recording\"'"), 0)
          << "the program records through another driver than its own choice";
    } else {
      EXPECT_NE(server.Pactl("list short source-outputs | sed -n 2p | grep -q ."), 0)
          << "the program holds the input with no need";
    }
  }

  void TearDown() override {
    if (!dir.path.empty()) KeepSessionLogOnFailure(dir.path + "/trace.txt", xlog.get());
  }

  bool RecordFaceShown(const XPixels& p) {
    return Count(p, map.X(173) - 12, map.Y(74) - 8, map.X(173) + 12, map.Y(74) + 8, [](uint32_t c) {
             return (c >> 16) > 200 && ((c >> 8) & 0xFF) < 80 && (c & 0xFF) < 80;
           }) > 5;
  }
  bool PlayEnabled() {
    XPixels p;
    x->Grab(main.id, &p);
    return Count(p, map.X(14) + 6, map.Y(69) + 4, map.X(54) - 6, map.Y(79) - 4,
                 [](uint32_t c) { return c == 0x000000; }) > 10;
  }

  // One take: `start` and `stop` are the user's two actions; the time
  // between them, each taken at the middle of its sending.
  double Take(const std::function<bool()>& start, const std::function<bool()>& stop, double seconds) {
    Clock::time_point a = Clock::now();
    EXPECT_TRUE(start());
    Clock::time_point b = Clock::now();
    Clock::time_point started = a + (b - a) / 2;
    // The take's own length: the clock is what is being measured against.
    WaitFor([&] { return std::chrono::duration<double>(Clock::now() - started).count() >= seconds; },
            seconds + 1);
    Clock::time_point c = Clock::now();
    EXPECT_TRUE(stop());
    Clock::time_point d = Clock::now();
    Clock::time_point stopped = c + (d - c) / 2;
    return std::chrono::duration<double>(stopped - started).count();
  }

  // Ends the program; the recording is not saved.
  void Quit() {
    program.Drain();
    ASSERT_TRUE(in.Key("alt+F4"));
    WaitFor([&] {
      for (const XWin& w : x->Windows())
        if (w.title == "Zelwave") return true;  // the save prompt
      return !program.Running();
    }, 5);
    if (program.Running()) in.Key("n");
    EXPECT_EQ(program.Wait(), 0) << program.stderrText;
  }

  // The recording, from the record file once the program has loaded it.
  std::string Recorded(long long before) {
    std::string rec = work + "/~000000~.REC";
    EXPECT_TRUE(WaitFor([&] { return FileSize(rec) > 0 && FileSize(rec) != before && PlayEnabled(); }, 20))
        << "the recording was not loaded";
    std::string last;
    WaitFor([&] {
      std::string now = ReadText(rec);
      bool same = now == last && !now.empty();
      last = now;
      return same;
    }, 5);
    return last;
  }
};

TEST_P(SoundSession, TakesByButtonsAndByKeysAreTheFeedForAsLongAsTheyRan) {
  struct Case {
    const char* how;
    std::function<bool()> start, stop;
  } cases[] = {
      {"buttons", [&] { return in.Click(main.id, map.X(173), map.Y(74)); },
       [&] { return in.Click(main.id, map.X(71), map.Y(74)); }},
      {"keys", [&] { return in.Key("ctrl+r"); }, [&] { return in.Key("Escape"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    long long before = -1;
    StartProgram();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(in.Focus(main.id));
    double ran = Take(c.start, c.stop, 1.0);
    std::string rec = Recorded(before);
    double got = (double)rec.size() / 8000;
    EXPECT_NEAR(got, ran, 0.050) << "recorded " << got << " s of a " << ran << " s take";
    // A stream opened at Record (no standby) joins the running source
    // with a few milliseconds of the server's silence.
    size_t lead = 0;
    while (lead < rec.size() && (unsigned char)rec[lead] == 0x80) lead++;
    EXPECT_LE(lead, standby ? 0u : 80u) << "silence before the feed that was playing";
    rec.erase(0, lead);
    ASSERT_GT(rec.size(), 64u);
    std::string f((const char*)feed.data(), feed.size());
    size_t at = f.find(rec.substr(0, 64));
    ASSERT_NE(at, std::string::npos) << "the recording is not the feed";
    size_t n = std::min(rec.size(), f.size() - at);
    EXPECT_EQ(rec.substr(0, n), f.substr(at, n)) << "the feed is not contiguous in the recording";
    Quit();
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundSession, ::testing::ValuesIn(zs::kDesktopServers),
                         [](const ::testing::TestParamInfo<zs::DesktopServer>& i) { return std::string(i.param.name); });

}  // namespace
