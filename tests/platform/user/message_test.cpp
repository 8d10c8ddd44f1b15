// Messages: sending inside sending, posting from another thread, window
// and range filters, the order of posted, paint and timer messages,
// characters from keys, the quit message, nested and modal loops, and
// the harness's answer to a modal loop nobody replies to.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/kernel/clock.h"
#include "platform/user/internal.h"
#include "platform/user/windowcore.h"
#include "recorder.h"
#include "support/harness.h"

namespace {

class MessageTest : public zt::UiTest {
 protected:
  void SetUp() override {
    zt::UiTest::SetUp();
    ResetRec();
    RegisterRecClass();
    a = MakeTop("A", 0, 0, 100, 80);
    b = MakeTop("B", 200, 0, 100, 80);
    zt::RunUntilIdle();
    Log().clear();
  }
  void TearDown() override {
    ResetRec();
    zt::UiTest::TearDown();
  }
  HWND a = 0, b = 0;
};

TEST_F(MessageTest, SendInsideSendRunsAtOnceAndReturnsEachResult) {
  SetRecHook([&](HWND h, UINT msg, WPARAM wp, LPARAM, LRESULT* r) {
    if (h == a && msg == WM_USER) {
      *r = 1000 + SendMessage(b, WM_USER + 1, wp + 1, 0);
      return true;
    }
    if (h == b && msg == WM_USER + 1) {
      *r = 100 + SendMessage(a, WM_USER + 2, wp + 1, 0);
      return true;
    }
    if (h == a && msg == WM_USER + 2) {
      *r = (LRESULT)wp;
      return true;
    }
    return false;
  });
  EXPECT_EQ(SendMessage(a, WM_USER, 1, 0), 1000 + 100 + 3);
  std::vector<std::pair<HWND, UINT>> seq;
  for (auto& r : Log()) seq.push_back({r.hwnd, r.msg});
  std::vector<std::pair<HWND, UINT>> want = {{a, WM_USER}, {b, WM_USER + 1}, {a, WM_USER + 2}};
  EXPECT_EQ(seq, want);
  EXPECT_EQ(SendMessage(0x7777, WM_USER, 0, 0), 0);  // no such window
}

TEST_F(MessageTest, PostFromAnotherThreadWakesAWaitingGetMessage) {
  const int kCount = 500;
  std::thread poster([&] {
    for (int i = 0; i < kCount; i++) PostMessage(a, WM_USER + 5, (WPARAM)i, 0);
  });
  // GetMessage waits (nothing else is queued, no timer runs) until the
  // other thread's posts arrive; they come in the order they were posted.
  for (int i = 0; i < kCount; i++) {
    MSG m;
    ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
    ASSERT_EQ(m.message, (UINT)WM_USER + 5);
    ASSERT_EQ(m.hwnd, a);
    ASSERT_EQ(m.wParam, (WPARAM)i);
  }
  poster.join();
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, 0, WM_USER, WM_USER + 100, PM_REMOVE));
}

TEST_F(MessageTest, WindowFilteredLoopLeavesOtherWindowsMessagesQueued) {
  PostMessage(a, WM_USER + 1, 0, 0);
  PostMessage(b, WM_USER + 2, 0, 0);
  PostMessage(a, WM_USER + 3, 0, 0);
  PostMessage(0, WM_USER + 4, 0, 0);  // for the thread, no window
  std::vector<UINT> gotA;
  MSG m;
  while (PeekMessage(&m, a, 0, 0, PM_REMOVE)) {
    EXPECT_EQ(m.hwnd, a);
    gotA.push_back(m.message);
    DispatchMessage(&m);
  }
  EXPECT_EQ(gotA, (std::vector<UINT>{WM_USER + 1, WM_USER + 3}));
  // The others stay, in order; PM_NOREMOVE leaves them.
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, (UINT)WM_USER + 2);
  ASSERT_TRUE(PeekMessage(&m, 0, WM_USER + 4, WM_USER + 4, PM_REMOVE));  // range filter
  EXPECT_EQ(m.hwnd, 0);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, b);
  EXPECT_EQ(m.message, (UINT)WM_USER + 2);
  EXPECT_FALSE(PeekMessage(&m, 0, WM_USER, WM_USER + 100, PM_REMOVE));
}

TEST_F(MessageTest, PaintAndTimerComeOnlyWhenNothingIsQueued) {
  SetTimer(a, 1, 50, nullptr);
  ClockAdvanceTo(ClockNowUs() + 60000);  // the timer is due now
  InvalidateRect(a, nullptr, FALSE);
  PostMessage(a, WM_USER + 1, 0, 0);
  PostMessage(b, WM_USER + 2, 0, 0);
  std::vector<UINT> order;
  MSG m;
  for (int i = 0; i < 10 && PeekMessage(&m, 0, 0, 0, PM_REMOVE); i++) {
    order.push_back(m.message);
    DispatchMessage(&m);  // the default WM_PAINT validates
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_PAINT, WM_TIMER}));
  KillTimer(a, 1);
}

TEST_F(MessageTest, PaintStaysUntilTheWindowIsValidated) {
  SetRecHook([&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
    return h == a && msg == WM_PAINT;  // takes WM_PAINT but never validates
  });
  InvalidateRect(a, nullptr, FALSE);
  MSG m;
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_PAINT);
    DispatchMessage(&m);
  }
  ValidateRect(a, nullptr);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
}

TEST_F(MessageTest, TranslateMessageMakesCharactersFromKeys) {
  SetFocus(a);
  Log().clear();
  struct Case {
    UINT vk;
    UINT mods;
    int ch;  // -1: no character
  } cases[] = {{'A', 0, 'a'},       {'A', FSHIFT, 'A'},  {'7', FSHIFT, '&'},       {'C', FCONTROL, 3},
               {VK_RETURN, 0, '\r'}, {VK_LEFT, 0, -1},   {0xBE, 0, '.'},           {VK_F1, 0, -1}};
  for (const Case& c : cases) {
    Log().clear();
    zt::PressKey(c.vk, c.mods);
    auto chars = LogOf(a, WM_CHAR);
    if (c.ch < 0) {
      EXPECT_TRUE(chars.empty()) << "key " << c.vk;
      continue;
    }
    ASSERT_EQ(chars.size(), 1u) << "key " << c.vk;
    EXPECT_EQ(chars[0].wParam, (WPARAM)c.ch) << "key " << c.vk;
    // The character comes between its key's down and up.
    auto seq = LogMsgs(a, {WM_KEYDOWN, WM_CHAR, WM_KEYUP});
    auto down = std::find(seq.begin(), seq.end(), (UINT)WM_CHAR);
    ASSERT_NE(down, seq.begin());
    EXPECT_EQ(*(down - 1), (UINT)WM_KEYDOWN);
  }
}

TEST_F(MessageTest, KeyStateFollowsTheMessagesAsTheyAreTaken) {
  SetFocus(a);
  SHORT shiftDuringA = 0, shiftDuringB = 0;
  SetRecHook([&](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT*) {
    if (msg == WM_KEYDOWN && wp == 'A') shiftDuringA = GetKeyState(VK_SHIFT);
    if (msg == WM_KEYDOWN && wp == 'B') shiftDuringB = GetKeyState(VK_SHIFT);
    return false;
  });
  // All keys are queued before any is handled; each handler still sees
  // the state of the moment its key went down.
  InputKey(VK_SHIFT, true, 0);
  InputKey('A', true, 'A');
  InputKey('A', false, 'A');
  InputKey(VK_SHIFT, false, 0);
  InputKey('B', true, 'b');
  InputKey('B', false, 'b');
  zt::RunUntilIdle();
  EXPECT_TRUE(shiftDuringA & 0x8000);
  EXPECT_FALSE(shiftDuringB & 0x8000);
}

// Keys typed quickly are queued before any is handled; a key that moves
// the focus sends the ones behind it to the new focus, as typing Tab then
// Down in a dialog must.
TEST_F(MessageTest, KeysGoToTheFocusOfTheMomentTheyAreTaken) {
  SetFocus(a);
  SetRecHook([&](HWND w, UINT msg, WPARAM wp, LPARAM, LRESULT*) {
    if (w == a && msg == WM_KEYDOWN && wp == VK_TAB) SetFocus(b);
    return false;
  });
  InputKey(VK_TAB, true, '\t');
  InputKey(VK_TAB, false, '\t');
  InputKey(VK_DOWN, true, 0);
  InputKey(VK_DOWN, false, 0);
  zt::RunUntilIdle();
  EXPECT_EQ(GetFocus(), b);
  auto downs = LogOf(b, WM_KEYDOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].wParam, (WPARAM)VK_DOWN);
  for (const auto& m : LogOf(a, WM_KEYDOWN)) EXPECT_NE(m.wParam, (WPARAM)VK_DOWN);
}

TEST_F(MessageTest, QuitComesAfterWhatWasPostedBeforeIt) {
  PostMessage(a, WM_USER + 1, 0, 0);
  PostQuitMessage(7);
  MSG m;
  ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.message, (UINT)WM_USER + 1);
  EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.message, (UINT)WM_QUIT);
  EXPECT_EQ(m.wParam, (WPARAM)7);
}

TEST_F(MessageTest, PostingToAMissingOrDestroyedWindow) {
  EXPECT_FALSE(PostMessage(0x7777, WM_USER, 0, 0));
  PostMessage(b, WM_USER + 9, 0, 0);
  DestroyWindow(b);
  EXPECT_EQ(zt::RunUntilIdle(), 0);  // the message went with its window
  EXPECT_TRUE(LogOf(0, WM_USER + 9).empty());
}

TEST_F(MessageTest, NoExceptionLeavesAWindowProcedure) {
  SetRecHook([&](HWND, UINT msg, WPARAM, LPARAM, LRESULT*) -> bool {
    if (msg == WM_USER + 3) throw std::runtime_error("boom");
    return false;
  });
  EXPECT_EQ(SendMessage(a, WM_USER + 3, 0, 0), 0);
  PostMessage(a, WM_USER + 3, 0, 0);
  EXPECT_EQ(zt::RunUntilIdle(), 1);
}

TEST_F(MessageTest, NestedLoopInsideAProcedureKeepsDispatching) {
  bool done = false;
  std::vector<UINT> seenInside;
  SetRecHook([&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
    if (h == a && msg == WM_USER) {
      // A stop that waits for the device: dispatch only this window's
      // messages until the close arrives.
      MSG m;
      while (!done) {
        if (PeekMessage(&m, a, 0, 0, PM_REMOVE)) {
          seenInside.push_back(m.message);
          DispatchMessage(&m);
        } else {
          WaitMessage();
        }
      }
      return true;
    }
    if (h == a && msg == WM_USER + 2) done = true;
    return false;
  });
  PostMessage(b, WM_USER + 7, 0, 0);  // another window's: must wait for the outer loop
  PostMessage(a, WM_USER + 1, 0, 0);
  PostMessage(a, WM_USER + 2, 0, 0);
  SendMessage(a, WM_USER, 0, 0);
  EXPECT_TRUE(done);
  EXPECT_EQ(seenInside, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
  EXPECT_TRUE(LogOf(b, WM_USER + 7).empty());
  zt::RunUntilIdle();
  EXPECT_EQ(LogOf(b, WM_USER + 7).size(), 1u);
}

TEST_F(MessageTest, FilteredWaitIgnoresWhatOtherWindowsLeaveQueued) {
  // b has a paint and a message pending that a's loop never takes; the
  // loop must still sleep until a's timer instead of spinning on them.
  InvalidateRect(b, nullptr, TRUE);
  PostMessage(b, WM_USER + 1, 0, 0);
  SetTimer(a, 4, 50, nullptr);
  uint64_t start = ClockNowUs();
  bool ticked = false;
  int rounds = 0;
  MSG m;
  while (!ticked && rounds++ < 1000) {
    if (PeekMessage(&m, a, 0, 0, PM_REMOVE))
      ticked = m.message == WM_TIMER;
    else
      WaitMessage();
  }
  EXPECT_TRUE(ticked) << "the loop went round " << rounds << " times without the timer";
  EXPECT_LT(rounds, 10);
  EXPECT_EQ(ClockNowUs() - start, 50000u);
  KillTimer(a, 4);
  EXPECT_TRUE(PeekMessage(&m, b, WM_USER + 1, WM_USER + 1, PM_NOREMOVE));
}

TEST_F(MessageTest, ModalLoopAsksTheHarnessWhenIdle) {
  bool done = false;
  HWND seen = 0;
  zt::ReplyWith([&](HWND modal) {
    seen = modal;
    PostMessage(a, WM_USER + 1, 0, 0);  // the loop dispatches what the reply causes
    done = true;
  });
  EXPECT_TRUE(RunModalLoop(b, &done, nullptr, nullptr));
  EXPECT_EQ(seen, b);
  EXPECT_EQ(zt::PendingReplies(), 0u);
  EXPECT_EQ(zt::LastModalCaption(), "B");
  zt::RunUntilIdle();
  EXPECT_EQ(LogOf(a, WM_USER + 1).size(), 1u);

  // A quit inside a modal loop ends it and stays for the outer loop.
  bool never = false;
  zt::ReplyWith([](HWND) { PostQuitMessage(3); });
  EXPECT_FALSE(RunModalLoop(b, &never, nullptr, nullptr));
  zt::RunUntilIdle();
  EXPECT_TRUE(zt::QuitSeen());
  EXPECT_EQ(zt::QuitCode(), 3);
}

TEST_F(MessageTest, ModalLoopWithoutAReplyFailsTheTestAndEnds) {
  // The window ends the loop on IDCANCEL, the harness's second escape.
  bool done = false;
  SetRecHook([&](HWND h, UINT msg, WPARAM wp, LPARAM, LRESULT*) {
    if (h == b && msg == WM_COMMAND && wp == IDCANCEL) done = true;
    return false;
  });
  EXPECT_NONFATAL_FAILURE(RunModalLoop(b, &done, nullptr, nullptr),
                          "a modal window waits with no reply queued: caption \"B\"");
  EXPECT_TRUE(done);
}

}  // namespace
