// Threads that post to the GUI thread, at shut-down: each registered stop
// runs once, newest first, and returns with its thread gone; posts after
// shut-down has begun are refused; a display driver being replaced is
// never entered again from another thread once the change returns.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/user/session.h"
#include "platform/user/windowcore.h"
#include "recorder.h"
#include "support/harness.h"

namespace {

// A posting thread of a "part", as the embedding library's reader is.
struct Poster {
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<long> accepted{0};
  std::atomic<long> refused{0};
  HWND to = 0;
  void Start(HWND w) {
    to = w;
    stop = false;
    thread = std::thread([this] {
      while (!stop.load()) {
        if (PostMessage(to, WM_USER + 9, 0, 0))
          accepted++;
        else
          refused++;
      }
    });
  }
  void Join() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

Poster g_first, g_second;
std::vector<int> g_stopOrder;
void StopFirst() {
  g_stopOrder.push_back(1);
  g_first.Join();
}
void StopSecond() {
  g_stopOrder.push_back(2);
  g_second.Join();
}

class ThreadStopTest : public zt::UiTest {
 protected:
  void SetUp() override {
    zt::UiTest::SetUp();
    RegisterRecClass();
    a = MakeTop("A", 0, 0, 100, 80);
    g_stopOrder.clear();
  }
  void TearDown() override {
    g_first.Join();
    g_second.Join();
    UserOpenQueue();
    zt::UiTest::TearDown();
  }
  HWND a = 0;
};

TEST_F(ThreadStopTest, ShutDownStopsEachPosterNewestFirstAndRefusesLaterPosts) {
  UserAddThreadStop(StopFirst);
  UserAddThreadStop(StopSecond);
  UserAddThreadStop(StopFirst);  // again: still one stop, in its first place
  g_first.Start(a);
  g_second.Start(a);
  while (g_first.accepted.load() == 0 || g_second.accepted.load() == 0) std::this_thread::yield();

  UserStopThreads();
  EXPECT_EQ(g_stopOrder, (std::vector<int>{2, 1}));
  EXPECT_FALSE(g_first.thread.joinable());
  EXPECT_FALSE(g_second.thread.joinable());

  // From another thread and from this one: refused, nothing queued.
  BOOL late = TRUE;
  std::thread([&] { late = PostMessage(a, WM_USER + 10, 0, 0); }).join();
  EXPECT_FALSE(late);
  EXPECT_FALSE(PostMessage(a, WM_USER + 11, 0, 0));
  MSG m;
  while (PeekMessage(&m, 0, WM_USER + 9, WM_USER + 9, PM_REMOVE)) {
  }
  EXPECT_FALSE(PeekMessage(&m, 0, WM_USER + 10, WM_USER + 11, PM_REMOVE));

  // A second shut-down finds nothing running: each stop returns at once.
  g_stopOrder.clear();
  UserStopThreads();
  EXPECT_EQ(g_stopOrder, (std::vector<int>{2, 1}));

  // The platform starts again: posts are taken.
  UserOpenQueue();
  EXPECT_TRUE(PostMessage(a, WM_USER + 12, 0, 0));
  EXPECT_TRUE(PeekMessage(&m, 0, WM_USER + 12, WM_USER + 12, PM_REMOVE));
}

TEST_F(ThreadStopTest, ShutDownRemovesTheSignalHandlersAndTheirWatcher) {
  struct sigaction before, installed, after;
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &before), 0);
  ASSERT_TRUE(SessionEndSignalsInstall());
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &installed), 0);
  ASSERT_NE(installed.sa_handler, before.sa_handler);
  UserStopThreads();
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler) << "the handlers outlive the shut-down";
  // A new install starts a new watcher where the old one was joined.
  UserOpenQueue();
  ASSERT_TRUE(SessionEndSignalsInstall());
  SessionEndSignalsRemove();
}

// A back-end whose wake takes its time, and notes who is inside it.
std::atomic<int> g_inWake{0};
std::atomic<int> g_lateWakes{0};
std::atomic<bool> g_replaced{false};
std::atomic<int> g_spin{0};
void SlowWake() {
  g_inWake++;
  if (g_replaced.load()) g_lateWakes++;
  for (int i = 0; i < 2000; i++) g_spin.fetch_add(1, std::memory_order_relaxed);
  g_inWake--;
}
const DisplayDriver kSlow = {.name = "slow", .wake = SlowWake};

TEST_F(ThreadStopTest, AReplacedDriverIsNotEnteredOnceTheChangeReturns) {
  // A copy: the installed table is the platform's own, filled in.
  const DisplayDriver before = *UserDisplayDriver();
  for (int round = 0; round < 50; round++) {
    g_replaced = false;
    g_lateWakes = 0;
    UserSetDisplayDriver(&kSlow);
    g_first.Start(a);
    while (g_first.accepted.load() < 20) std::this_thread::yield();
    UserSetDisplayDriver(&before);
    int inside = g_inWake.load();
    g_replaced = true;
    long seen = g_first.accepted.load();
    while (g_first.accepted.load() < seen + 20) std::this_thread::yield();
    g_first.Join();
    g_first.accepted = 0;
    ASSERT_EQ(inside, 0) << "a post was still inside the old driver's wake, round " << round;
    ASSERT_EQ(g_lateWakes.load(), 0) << "the old driver was woken after the change, round " << round;
    MSG m;
    while (PeekMessage(&m, 0, WM_USER + 9, WM_USER + 9, PM_REMOVE)) {
    }
  }
}

}  // namespace
