// The session's end from SIGTERM, SIGHUP and SIGINT, headless: the signal
// becomes WM_QUERYENDSESSION to every top-level window and WM_ENDSESSION
// with the outcome, delivered by the program's own loop only; a refusal
// keeps the program; a further signal while the question is open ends
// every modal loop and the session; the handlers go again on removal.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "platform/user/session.h"
#include "recorder.h"
#include "support/harness.h"

namespace {

class SessionEndTest : public zt::UiTest {
 protected:
  void SetUp() override {
    zt::UiTest::SetUp();
    ResetRec();
    RegisterRecClass();
    a = MakeTop("A", 0, 0, 100, 80);
    b = MakeTop("B", 200, 0, 100, 80);
    zt::RunUntilIdle();
    Log().clear();
    ASSERT_TRUE(SessionEndSignalsInstall());
  }
  void TearDown() override {
    SessionEndSignalsRemove();
    ResetRec();
    zt::UiTest::TearDown();
  }
  // The session-end messages, in order, as (window, message, wParam).
  std::vector<std::tuple<HWND, UINT, WPARAM>> SessionMessages() {
    std::vector<std::tuple<HWND, UINT, WPARAM>> out;
    for (const Recorded& r : Log())
      if (r.msg == WM_QUERYENDSESSION || r.msg == WM_ENDSESSION)
        out.push_back({r.hwnd, r.msg, r.msg == WM_ENDSESSION ? r.wParam : 0});
    return out;
  }
  HWND a = 0, b = 0;
};

TEST_F(SessionEndTest, EachSignalAsksEveryWindowThenEndsTheSessionOnlyInTheProgramsOwnLoop) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    SessionEndSignalsRemove();
    ASSERT_TRUE(SessionEndSignalsInstall());
    Log().clear();
    ASSERT_EQ(raise(sig), 0);  // the program is still here: the signal was taken
    MSG m;
    // A loop that waits for one window's messages, or for a range, or that
    // only looks, must not be entered by the question.
    PeekMessage(&m, a, 0, 0, PM_REMOVE);
    PeekMessage(&m, 0, WM_USER, WM_USER + 10, PM_REMOVE);
    PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);
    EXPECT_TRUE(SessionMessages().empty());
    zt::RunUntilIdle();
    std::vector<std::tuple<HWND, UINT, WPARAM>> want = {{a, WM_QUERYENDSESSION, 0},
                                                        {b, WM_QUERYENDSESSION, 0},
                                                        {a, WM_ENDSESSION, TRUE},
                                                        {b, WM_ENDSESSION, TRUE}};
    EXPECT_EQ(SessionMessages(), want);
    EXPECT_FALSE(SessionEndForced());
  }
}

TEST_F(SessionEndTest, AWindowThatRefusesKeepsTheSessionAndALaterSignalAsksAgain) {
  bool refuse = true;
  SetRecHook([&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (h == a && msg == WM_QUERYENDSESSION) {
      *r = refuse ? 0 : 1;
      return true;
    }
    return false;
  });
  ASSERT_EQ(raise(SIGTERM), 0);
  zt::RunUntilIdle();
  // B is not asked once A refused; A hears that the session goes on.
  std::vector<std::tuple<HWND, UINT, WPARAM>> want = {{a, WM_QUERYENDSESSION, 0},
                                                      {a, WM_ENDSESSION, FALSE}};
  EXPECT_EQ(SessionMessages(), want);
  EXPECT_FALSE(SessionEndForced());
  EXPECT_FALSE(zt::QuitSeen());

  // Nothing more comes until the next signal, which asks again.
  Log().clear();
  zt::RunUntilIdle();
  EXPECT_TRUE(SessionMessages().empty());
  refuse = false;
  ASSERT_EQ(raise(SIGTERM), 0);
  zt::RunUntilIdle();
  want = {{a, WM_QUERYENDSESSION, 0},
          {b, WM_QUERYENDSESSION, 0},
          {a, WM_ENDSESSION, TRUE},
          {b, WM_ENDSESSION, TRUE}};
  EXPECT_EQ(SessionMessages(), want);
}

TEST_F(SessionEndTest, ASecondSignalWhileTheQuestionIsOpenEndsItsModalLoopsAndTheSession) {
  int boxAnswer = -1;
  int nestedQueries = 0;
  SetRecHook([&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (h == a && msg == WM_QUERYENDSESSION) {
      nestedQueries++;
      // The window asks its user; the session manager loses patience.
      raise(SIGTERM);
      boxAnswer = MessageBox(a, "Save changes?", "A", MB_YESNOCANCEL);
      *r = boxAnswer == IDCANCEL ? 0 : 1;
      return true;
    }
    if (h == b && msg == WM_QUERYENDSESSION) ADD_FAILURE() << "B was asked after the end was forced";
    return false;
  });
  ASSERT_EQ(raise(SIGTERM), 0);
  zt::RunUntilIdle();
  // Nobody answered the box (no reply was queued): it was cancelled, and
  // the session ended although A refused.
  EXPECT_EQ(boxAnswer, IDCANCEL);
  EXPECT_EQ(nestedQueries, 1);
  EXPECT_TRUE(zt::ModalHistory().empty());
  EXPECT_TRUE(SessionEndForced());
  std::vector<std::tuple<HWND, UINT, WPARAM>> want = {{a, WM_QUERYENDSESSION, 0},
                                                      {a, WM_ENDSESSION, TRUE},
                                                      {b, WM_ENDSESSION, TRUE}};
  EXPECT_EQ(SessionMessages(), want);
  // From now on no modal loop holds the program.
  EXPECT_EQ(MessageBox(b, "Still there?", "B", MB_OKCANCEL), IDCANCEL);
  EXPECT_TRUE(zt::ModalHistory().empty());
}

TEST_F(SessionEndTest, ASignalFromAnotherThreadWakesAWaitingGetMessage) {
  SetRecHook([&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
    if (h == b && msg == WM_ENDSESSION) PostQuitMessage(7);
    return false;
  });
  std::thread sender([] { kill(getpid(), SIGTERM); });
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  sender.join();
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(SessionMessages().size(), 4u);
}

TEST_F(SessionEndTest, WithoutWindowsTheLoopEndsByItself) {
  DestroyWindow(a);
  DestroyWindow(b);
  zt::RunUntilIdle();
  ASSERT_EQ(raise(SIGHUP), 0);
  zt::RunUntilIdle();
  EXPECT_TRUE(zt::QuitSeen());
}

TEST_F(SessionEndTest, RemovalGivesTheSignalsTheirEarlierHandlersBack) {
  SessionEndSignalsRemove();
  struct sigaction mine = {}, old = {};
  mine.sa_handler = SIG_IGN;
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(sigaction(SIGHUP, &mine, &old), 0);
  ASSERT_TRUE(SessionEndSignalsInstall());
  ASSERT_TRUE(SessionEndSignalsInstall());  // twice changes nothing
  struct sigaction now = {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_IGN);
  SessionEndSignalsRemove();
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  for (int sig : {SIGTERM, SIGINT}) {
    sigaction(sig, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << sig;
  }
  // What is raised while nothing is installed is not asked later.
  raise(SIGHUP);  // ignored
  ASSERT_TRUE(SessionEndSignalsInstall());
  zt::RunUntilIdle();
  EXPECT_TRUE(SessionMessages().empty());
  SessionEndSignalsRemove();
  sigaction(SIGHUP, &old, nullptr);
}

}  // namespace
