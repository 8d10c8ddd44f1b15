// Installing a display back-end: whatever entries it leaves out are filled
// with defaults once, so the window core calls every entry blindly; the
// entries it gives are the ones called.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/user/windowcore.h"
#include "recorder.h"
#include "support/harness.h"

namespace {

std::atomic<int> g_shown{0};
std::atomic<int> g_moved{0};
void CountShown(HWND, bool) { g_shown++; }
void CountMoved(HWND) { g_moved++; }
void HalfScreen(int* w, int* h) {
  *w = 512;
  *h = 384;
}

// Every entry of the installed table, in the struct's order.
std::vector<const void*> Entries(const DisplayDriver* d) {
  return {(const void*)d->windowCreated, (const void*)d->windowDestroyed,
          (const void*)d->windowShown,   (const void*)d->windowMoved,
          (const void*)d->windowTitle,   (const void*)d->windowIconic,
          (const void*)d->windowDirty,   (const void*)d->flush,
          (const void*)d->setCursor,     (const void*)d->poll,
          (const void*)d->wait,          (const void*)d->wake,
          (const void*)d->captureChanged, (const void*)d->screenSize,
          (const void*)d->windowActivated};
}

class DisplayDriverTest : public zt::UiTest {
 protected:
  DisplayDriver saved{};
  void SetUp() override {
    zt::UiTest::SetUp();
    RegisterRecClass();
    saved = *UserDisplayDriver();
    g_shown = g_moved = 0;
  }
  void TearDown() override {
    UserSetDisplayDriver(&saved);
    ResetRec();
    zt::UiTest::TearDown();
  }
};

TEST_F(DisplayDriverTest, EveryEntryIsFilledWhateverTheBackEndLeavesOut) {
  const DisplayDriver partial = {.name = "partial", .windowShown = CountShown,
                                 .windowMoved = CountMoved, .screenSize = HalfScreen};
  const DisplayDriver* cases[] = {nullptr, &partial, UserDisplayDriver()};
  for (const DisplayDriver* in : cases) {
    DisplayDriver copy = in ? *in : DisplayDriver{};
    UserSetDisplayDriver(in ? &copy : nullptr);
    const DisplayDriver* d = UserDisplayDriver();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, in ? in->name : "none");
    std::vector<const void*> entries = Entries(d);
    for (size_t i = 0; i < entries.size(); i++)
      EXPECT_NE(entries[i], nullptr) << "entry " << i << " of " << d->name;
    // The table installed again is the same table (it is copied first).
    UserSetDisplayDriver(d);
    EXPECT_EQ(Entries(UserDisplayDriver()), entries) << d->name;
  }
}

TEST_F(DisplayDriverTest, TheEntriesGivenAreCalledAndTheRestDoNothing) {
  const DisplayDriver partial = {.name = "partial", .windowShown = CountShown,
                                 .windowMoved = CountMoved, .screenSize = HalfScreen};
  UserSetDisplayDriver(&partial);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 512);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 384);
  // A whole life of a top-level window goes through the defaults for the
  // rest: created, titled, dirtied, captured, activated, iconic, destroyed.
  HWND top = MakeTop("T", 10, 10, 120, 90, 0, false);
  ASSERT_NE(top, 0);
  ShowWindow(top, SW_SHOW);
  SetWindowPos(top, 0, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SetWindowText(top, "Titled");
  InvalidateRect(top, nullptr, TRUE);
  SetCapture(top);
  ReleaseCapture();
  SetActiveWindow(top);
  SetCursor(LoadCursor(0, IDC_WAIT));
  ShowWindow(top, SW_MINIMIZE);
  ShowWindow(top, SW_RESTORE);
  zt::RunUntilIdle();
  DestroyWindow(top);
  EXPECT_GE(g_shown.load(), 2) << "shown and hidden";
  EXPECT_GE(g_moved.load(), 1);
  // With no screen size of its own, the caller's figures stand.
  UserSetDisplayDriver(nullptr);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
}

// A back-end without a wait of its own sleeps on the queue, and a post
// from another thread ends that sleep with the message there to take.
TEST_F(DisplayDriverTest, TheDefaultWaitReturnsWithThePostThatWokeIt) {
  UserSetDisplayDriver(nullptr);
  HWND top = MakeTop("T", 10, 10, 120, 90);
  zt::RunUntilIdle();
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  std::atomic<bool> go{false};
  std::thread poster([&] {
    while (!go.load()) std::this_thread::yield();
    PostMessage(top, WM_USER + 5, 0, 0);
  });
  go = true;
  UserDisplayDriver()->wait(-1);
  EXPECT_TRUE(PeekMessage(&m, top, WM_USER + 5, WM_USER + 5, PM_REMOVE));
  poster.join();
  DestroyWindow(top);
}

}  // namespace
