// Timers on the virtual clock: periods in whole 10 ms ticks, no piling
// up of undelivered ticks, timer procedures, thread timers, and timers
// that go with their window.
#include <gtest/gtest.h>

#include "platform/kernel/clock.h"
#include "platform/kernel/kernel.h"
#include "recorder.h"
#include "support/harness.h"

namespace {

class TimerTest : public zt::UiTest {
 protected:
  void SetUp() override {
    zt::UiTest::SetUp();
    ResetRec();
    RegisterRecClass();
    w = MakeTop("T", 0, 0, 50, 50);
    zt::RunUntilIdle();
    Log().clear();
  }
  void TearDown() override {
    ResetRec();
    zt::UiTest::TearDown();
  }
  size_t Ticks(UINT id) {
    size_t n = 0;
    for (auto& r : LogOf(w, WM_TIMER))
      if (r.wParam == id) n++;
    return n;
  }
  HWND w = 0;
};

TEST_F(TimerTest, PeriodsRunInWholeTicksOnTheVirtualClock) {
  struct Case {
    UINT periodMs;
    uint32_t runMs;
    size_t ticks;
  } cases[] = {{100, 1000, 10}, {1, 100, 10}, {10, 95, 9}, {15, 100, 5}, {250, 200, 0}};
  for (const Case& c : cases) {
    Log().clear();
    ASSERT_TRUE(SetTimer(w, 1, c.periodMs, nullptr));
    zt::AdvanceMs(c.runMs);
    EXPECT_EQ(Ticks(1), c.ticks) << c.periodMs << " ms for " << c.runMs << " ms";
    EXPECT_TRUE(KillTimer(w, 1));
  }
  EXPECT_FALSE(KillTimer(w, 1));
  Log().clear();
  zt::AdvanceMs(1000);
  EXPECT_EQ(Ticks(1), 0u);
}

TEST_F(TimerTest, UndeliveredTicksDoNotPileUp) {
  SetTimer(w, 3, 10, nullptr);
  ClockAdvanceTo(ClockNowUs() + 1000000);  // a second passes without the loop
  zt::RunUntilIdle();
  EXPECT_EQ(Ticks(3), 1u);
  zt::AdvanceMs(10);
  EXPECT_EQ(Ticks(3), 2u);
}

TEST_F(TimerTest, GetTickCountIsVirtualTime) {
  DWORD t0 = GetTickCount();
  zt::AdvanceMs(1234);
  EXPECT_EQ(GetTickCount() - t0, 1234u);
  EXPECT_EQ(zt::NowMs(), 1234u);
}

std::vector<std::pair<HWND, UINT>> g_procCalls;
void TimerProcFn(HWND h, UINT msg, UINT id, DWORD) {
  EXPECT_EQ(msg, (UINT)WM_TIMER);
  g_procCalls.push_back({h, id});
}

TEST_F(TimerTest, TimerProceduresAndThreadTimers) {
  g_procCalls.clear();
  SetTimer(w, 5, 20, TimerProcFn);
  UINT threadId = SetTimer(0, 0, 30, TimerProcFn);
  ASSERT_NE(threadId, 0u);
  EXPECT_EQ(SetTimer(0, 0, 30, nullptr), 0u);  // a thread timer needs a procedure
  zt::AdvanceMs(60);
  size_t forW = 0, forThread = 0;
  for (auto& [h, id] : g_procCalls) {
    if (h == w && id == 5) forW++;
    if (h == 0 && id == threadId) forThread++;
  }
  EXPECT_EQ(forW, 3u);
  EXPECT_EQ(forThread, 2u);
  EXPECT_TRUE(LogOf(w, WM_TIMER).empty());  // the procedure took them, not the window
  KillTimer(0, threadId);
}

TEST_F(TimerTest, TimersGoWithTheirWindow) {
  SetTimer(w, 1, 10, nullptr);
  DestroyWindow(w);
  EXPECT_EQ(ClockNextDueUs(), UINT64_MAX);
  EXPECT_EQ(SetTimer(w, 1, 10, nullptr), 0u);  // no such window any more
}

}  // namespace
