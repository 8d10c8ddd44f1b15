// How soon the real program ends once its window has closed, on a sound
// server whose source sends nothing (a null sink's monitor with nothing
// playing): the program's input stream, kept open between takes, must not
// hold the end back while SDL's capture thread waits for the server.
// Ctrl+Q, Alt+F4 and the window manager's close each end the process well
// within a second of the window going (within the 10 ms the test looks
// in, here; 1.8 to 1.9 s before the capture thread was nudged out of its
// wait).
#include <gtest/gtest.h>

#include <chrono>

#include "support/sanitizer.h"
#include "support/soundserver.h"
#include "system/e2e_rig.h"

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

// A sanitizer's build ends more slowly (its exit checks, its shadow
// memory given back): 0.8 to 1.3 s on loaded cores.  The fault this
// catches held the end 1.8 s or more in a plain build.
#if defined(ZEL_ASAN_BUILD) || defined(ZEL_TSAN_BUILD)
constexpr double kEndBound = 1.5;
#else
constexpr double kEndBound = 1.0;
#endif

struct QuitTime : ::testing::Test, Rig {
  zs::SoundServer server;
  Program program;
  XWin main;

  void SetUp() override {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    std::string missing = server.Missing();
    if (!missing.empty()) GTEST_SKIP() << "PulseAudio cannot be started here: " << missing;
    Prepare();
    if (Done()) return;
    ASSERT_TRUE(server.Start({"s16le", 22050, 2}, {"u8", 8000, 1})) << server.Error();
    StartDesk();
  }

  void StartProgram() {
    std::vector<std::string> env = ProgramEnv("sdl");
    for (const std::string& e : server.ClientEnv())
      if (e.rfind("HOME=", 0) != 0) env.push_back(e);
    ASSERT_TRUE(Launch(program, {}, env));
    main = WaitWindow(*x, "Zelwave - ", 20);
    ASSERT_NE(main.id, 0u) << "the program's window did not appear; "
                           << (program.Drain(), program.stderrText);
    // Its input stream is open on the server (the one that held the end).
    ASSERT_TRUE(WaitFor([&] { return server.Pactl("list short source-outputs | grep -q .") == 0; }, 10))
        << "the program opened no input stream";
  }
};

TEST_F(QuitTime, TheProcessEndsSoonAfterTheWindowCloses) {
  struct Case {
    const char* how;
    std::function<bool()> close;
  } cases[] = {
      {"Ctrl+Q", [&] { return in.Key("ctrl+q"); }},
      {"Alt+F4", [&] { return in.Key("alt+F4"); }},
      {"the window's close", [&] { return x->SendDeleteWindow(main.id); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    StartProgram();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(in.Focus(main.id));
    ASSERT_TRUE(in.WaitFocus(main.id));
    ASSERT_TRUE(c.close());
    ASSERT_TRUE(WaitGone(*x, main.id)) << "the window did not close";
    Clock::time_point gone = Clock::now();
    EXPECT_EQ(program.Wait(10), 0) << program.stderrText;
    double after = std::chrono::duration<double>(Clock::now() - gone).count();
    RecordProperty(std::string("seconds after ") + c.how, std::to_string(after));
    printf("%s: the process ended %.3f s after the window went\n", c.how, after);
    EXPECT_LT(after, kEndBound) << "the process lived on after its window closed";
  }
}

}  // namespace
