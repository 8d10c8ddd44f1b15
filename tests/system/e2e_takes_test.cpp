// The real program on a real X server, on the sound back-end it picks
// itself, recording CD-quality stereo (the sink's own format, where a
// shared-memory PulseAudio passes its blocks through in pieces) take
// after take, with the tone started at Record as a user starts a player
// and then clicks: each take holds the tone from its start, whole, for as
// long as it ran.
#include <gtest/gtest.h>

#include <chrono>

#include "support/soundserver.h"
#include "support/staircase_feed.h"
#include "system/e2e_harness.h"

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

// The player's buffer: deep enough that a loaded machine never lets it
// run dry (its sink would skip, under every reader of the monitor).
const int kFeedLatencyMs = 250;

struct CdTakes : ::testing::TestWithParam<zs::DesktopServer> {
  TempDir dir;
  zs::SoundServer server{GetParam().kind};
  std::unique_ptr<Xvfb> xvfb;
  std::unique_ptr<XClient> x;
  Input in;
  Program program;
  XWin main;
  DialogMap map;
  std::string work;

  void SetUp() override {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    std::string missing = server.Missing();
    if (!missing.empty()) GTEST_SKIP() << server.Name() << " cannot be started here: " << missing;
    ASSERT_TRUE(OnPath("xdotool"));
    std::string exe = InstallProgram(dir.path);
    ASSERT_FALSE(exe.empty()) << "build/zelwave has not been built";
    work = dir.path + "/work";
    server.UseSharedMemory(GetParam().shm);
    ASSERT_TRUE(server.Start({"s16le", 44100, 2}, {"s16le", 44100, 2})) << server.Error();
    ASSERT_TRUE(server.KeepSourceRunning()) << "the feed's monitor brings nothing";
    xvfb = std::make_unique<Xvfb>();
    ASSERT_TRUE(xvfb->Start());
    x = std::make_unique<XClient>(xvfb->display);
    ASSERT_TRUE(x->Ok());
    in.display = xvfb->display;
  }

  // The program, fresh in its folder (a second take in one program would
  // first ask whether to save the first), set to 44,100 Hz 16-bit stereo.
  void StartProgram() {
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    mkdir(work.c_str(), 0755);
    WriteText(dir.path + "/zelwave.INI",
              "[Zelwave]\nFORMAT=1\nCHANNELS=2\nSAMPLERATE=44100\nAVGBYTES=176400\nALIGN=4\nBITS=16\n");
    std::vector<std::string> env = {"DISPLAY=" + xvfb->display, "SDL_VIDEODRIVER=x11", "ZELWAVE_DISPLAY=sdl",
                                    "ZELWAVE_AUDIO=",  // the program's own choice
                                    "ZELWAVE_SCALE=1", "ZELWAVE_REGISTRY=" + dir.path + "/registry",
                                    "XDG_CONFIG_HOME=" + dir.path + "/config", "HOME=" + dir.path};
    for (const std::string& e : server.ClientEnv())
      if (e.rfind("HOME=", 0) != 0) env.push_back(e);
    ASSERT_TRUE(program.Start(dir.path + "/zelwave", {}, env, work));
    XPixels shot;
    ASSERT_TRUE(WaitFor([&] {
      for (const XWin& w : x->Windows()) {
        if (w.title.rfind("Zelwave - ", 0) != 0 || !x->Grab(w.id, &shot)) continue;
        map = MainMap(shot);
        if (map.top > 0) {
          main = w;
          return true;
        }
      }
      return false;
    }, 20)) << "the program's window did not appear; " << (program.Drain(), program.stderrText);
  }

  bool PlayEnabled() {
    XPixels p;
    x->Grab(main.id, &p);
    return Count(p, map.X(14) + 6, map.Y(69) + 4, map.X(54) - 6, map.Y(79) - 4,
                 [](uint32_t c) { return c == 0x000000; }) > 10;
  }

  std::vector<uint8_t> Recorded() {
    std::string rec = work + "/~000000~.REC";
    EXPECT_TRUE(WaitFor([&] { return FileSize(rec) > 0 && PlayEnabled(); }, 20)) << "the recording was not loaded";
    std::string last;
    WaitFor([&] {
      std::string now = ReadText(rec);
      bool same = now == last && !now.empty();
      last = now;
      return same;
    }, 5);
    return std::vector<uint8_t>(last.begin(), last.end());
  }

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
};

TEST_P(CdTakes, FiveTakesInARowWithTheToneStartedAtRecordAreWhole) {
  std::vector<uint8_t> feed = zs::FeedBytes(6.0);
  for (int take = 1; take <= 5; take++) {
    SCOPED_TRACE(testing::Message() << "take " << take);
    StartProgram();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(in.Focus(main.id));
    // The player first, then Record, as a user does it.
    ASSERT_TRUE(server.PlayFeed(feed, kFeedLatencyMs));
    Clock::time_point a = Clock::now();
    ASSERT_TRUE(in.Key("ctrl+r"));
    Clock::time_point b = Clock::now();
    Clock::time_point started = a + (b - a) / 2;
    WaitFor([&] { return std::chrono::duration<double>(Clock::now() - started).count() >= 4.0; }, 5);
    Clock::time_point c = Clock::now();
    ASSERT_TRUE(in.Key("Escape"));
    Clock::time_point d = Clock::now();
    double ran = std::chrono::duration<double>(c + (d - c) / 2 - started).count();
    std::vector<uint8_t> rec = Recorded();
    server.StopFeed();
    double got = rec.size() / 176400.0;
    EXPECT_NEAR(got, ran, 0.050) << "recorded " << got << " s of a " << ran << " s take";
    zs::Reading r = zs::ReadTake(WAVE_FORMAT_PCM, 44100, 16, 2, rec);
    EXPECT_TRUE(r.ok) << r.why;
    // The tone started at Record: the take holds it from its first step,
    // after at most the moments the player took to start.
    if (r.ok) {
      EXPECT_LT(r.silenceSec, 0.3 + kFeedLatencyMs / 1000.0) << "the tone came late";
      if (r.silenceSec > 0) {
        EXPECT_EQ(r.firstStep, 0) << "the tone's start is missing";
      }
      // The key reaches the program a little after it is sent: the take
      // may begin a little into the tone, never far.
      EXPECT_LT(r.startAt, zs::kLeadSec + 0.050) << "the take began well inside the tone: its start is lost";
    }
    Quit();
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, CdTakes, ::testing::ValuesIn(zs::kDesktopServers),
                         [](const ::testing::TestParamInfo<zs::DesktopServer>& i) { return std::string(i.param.name); });

}  // namespace
