// Global and local memory handles: lock counts, blocks that never move
// while locked, resizing that keeps the contents, fault injection and the
// room the machine really has.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/kernel/kernel.h"

namespace {

struct Sizes {
  const char* name;
  size_t small;
  size_t large;
};

// Both the heap path and the mapping path of the allocator.
class GlobalMemory : public ::testing::TestWithParam<Sizes> {};

TEST_P(GlobalMemory, LockCountsAndKeepsTheAddress) {
  size_t n = GetParam().small;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
  ASSERT_NE(h, 0);
  EXPECT_EQ(GlobalSize(h), n);
  EXPECT_EQ(GlobalFlags(h) & 0xFF, 0u);
  BYTE* a = (BYTE*)GlobalLock(h);
  BYTE* b = (BYTE*)GlobalLock(h);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(GlobalFlags(h) & 0xFF, 2u);
  EXPECT_EQ(GlobalHandle(a), h);
  a[0] = 1;
  a[n - 1] = 2;
  EXPECT_TRUE(GlobalUnlock(h));   // still locked once
  EXPECT_FALSE(GlobalUnlock(h));  // now free to move
  EXPECT_FALSE(GlobalUnlock(h));  // unlocking an unlocked block changes nothing
  EXPECT_EQ(GlobalFlags(h) & 0xFF, 0u);
  EXPECT_EQ(GlobalFree(h), 0);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalFree(h), h);
}

TEST_P(GlobalMemory, ResizeKeepsContentsAndZeroesWhatIsNew) {
  size_t n = GetParam().small;
  size_t big = GetParam().large;
  HGLOBAL h = GlobalAlloc(GHND, n);
  ASSERT_NE(h, 0);
  BYTE* p = (BYTE*)GlobalLock(h);
  for (size_t i = 0; i < n; i++) ASSERT_EQ(p[i], 0) << i;
  for (size_t i = 0; i < n; i++) p[i] = (BYTE)(i * 7 + 1);
  GlobalUnlock(h);
  // Shrink then grow again: bytes that were cut must not come back.
  ASSERT_EQ(GlobalReAlloc(h, n / 2, GMEM_MOVEABLE), h);
  ASSERT_EQ(GlobalReAlloc(h, big, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
  EXPECT_EQ(GlobalSize(h), big);
  p = (BYTE*)GlobalLock(h);
  for (size_t i = 0; i < n / 2; i++) ASSERT_EQ(p[i], (BYTE)(i * 7 + 1)) << i;
  for (size_t i = n / 2; i < big; i += 997) ASSERT_EQ(p[i], 0) << i;
  EXPECT_EQ(p[big - 1], 0);
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST_P(GlobalMemory, LockedBlockNeverMoves) {
  size_t n = GetParam().small;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
  BYTE* p = (BYTE*)GlobalLock(h);
  memset(p, 0x5A, n);
  // Shrinking a locked block works in place.
  ASSERT_EQ(GlobalReAlloc(h, n / 4, GMEM_MOVEABLE), h);
  EXPECT_EQ(GlobalSize(h), n / 4);
  EXPECT_EQ(GlobalLock(h), p);
  GlobalUnlock(h);
  // Growing succeeds only where the block can stay where it is.
  HGLOBAL r = GlobalReAlloc(h, GetParam().large * 4, GMEM_MOVEABLE);
  BYTE* q = (BYTE*)GlobalLock(h);
  EXPECT_EQ(q, p);
  EXPECT_EQ(GlobalSize(h), r ? GetParam().large * 4 : n / 4);
  EXPECT_EQ(q[n / 4 - 1], 0x5A);
  GlobalUnlock(h);
  GlobalUnlock(h);
  GlobalFree(h);
}

INSTANTIATE_TEST_SUITE_P(Paths, GlobalMemory,
                         ::testing::Values(Sizes{"Heap", 1000, 5000},
                                           Sizes{"Mapped", 3 << 20, 9 << 20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Memory, EmptyBlockLocksToAValidPointer) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(h, 0);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_NE(GlobalLock(h), nullptr);
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST(Memory, ModifyChangesFlagsOnly) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 64);
  EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MODIFY | GMEM_DISCARDABLE), h);
  EXPECT_EQ(GlobalSize(h), 64u);
  EXPECT_TRUE(GlobalFlags(h) & GMEM_DISCARDABLE);
  GlobalFree(h);
}

TEST(Memory, LocalHandlesAreTheirOwnTable) {
  HLOCAL l = LocalAlloc(LHND, 40);
  ASSERT_NE(l, 0);
  BYTE* p = (BYTE*)LocalLock(l);
  for (int i = 0; i < 40; i++) ASSERT_EQ(p[i], 0);
  p[39] = 9;
  EXPECT_FALSE(LocalUnlock(l));
  ASSERT_EQ(LocalReAlloc(l, 80, LMEM_MOVEABLE | LMEM_ZEROINIT), l);
  p = (BYTE*)LocalLock(l);
  EXPECT_EQ(p[39], 9);
  EXPECT_EQ(p[79], 0);
  LocalUnlock(l);
  EXPECT_EQ(LocalSize(l), 80u);
  EXPECT_EQ(LocalFree(l), 0);
  EXPECT_EQ(LocalLock(l), nullptr);
}

TEST(Memory, FreedHandlesAreNotHandedOutAgainAtOnce) {
  HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 8);
  GlobalFree(a);
  HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 8);
  EXPECT_NE(a, b);  // a stale handle does not name the new block
  GlobalFree(b);
}

TEST(Memory, FaultInjectionFailsTheNthAllocationOnly) {
  KernelFailAllocation(2);
  HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 16);
  EXPECT_NE(a, 0);
  EXPECT_EQ(GlobalReAlloc(a, 32, GMEM_MOVEABLE), 0);  // the second counts and fails
  EXPECT_EQ(GlobalSize(a), 16u);                     // the block is as it was
  HLOCAL l = LocalAlloc(LHND, 16);
  EXPECT_NE(l, 0);  // off again
  KernelFailAllocation(1);
  KernelFailAllocation(0);
  HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 16);
  EXPECT_NE(b, 0);
  GlobalFree(a);
  GlobalFree(b);
  LocalFree(l);
}

TEST(Memory, BadHandlesAreRefused) {
  EXPECT_EQ(GlobalLock(0), nullptr);
  EXPECT_EQ(GlobalLock(65535), nullptr);
  EXPECT_EQ(GlobalReAlloc(0, 10, GMEM_MOVEABLE), 0);
  EXPECT_FALSE(GlobalUnlock(0));
  EXPECT_EQ(GlobalHandle(nullptr), 0);
  int local;
  EXPECT_EQ(GlobalHandle(&local), 0);
}

TEST(Memory, CompactReportsWhatTheMachineHas) {
  size_t room = GlobalCompact(0);
  EXPECT_GT(room, (size_t)1 << 20);
  FILE* f = fopen("/proc/meminfo", "r");
  ASSERT_NE(f, nullptr);
  char line[256];
  size_t avail = 0;
  while (fgets(line, sizeof line, f))
    if (sscanf(line, "MemAvailable: %zu kB", &avail) == 1) break;
  fclose(f);
  if (avail) {
    EXPECT_LE(room, avail * 1024 + ((size_t)64 << 20));
  }
}

// In a child process, so the limit does not stay on the test program.
TEST(Memory, CompactStaysWithinTheAddressSpaceLimit) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit rl;
    getrlimit(RLIMIT_AS, &rl);
    FILE* f = fopen("/proc/self/statm", "r");
    size_t pages = 0;
    if (!f || fscanf(f, "%zu", &pages) != 1) _exit(3);
    fclose(f);
    size_t vm = pages * (size_t)sysconf(_SC_PAGESIZE);
    rl.rlim_cur = vm + ((size_t)100 << 20);
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(4);
    size_t room = GlobalCompact(0);
    if (room > ((size_t)100 << 20)) _exit(1);
    // And what it says is there can really be had.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, room / 2);
    _exit(h ? 0 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Memory, BlocksAboveFourGigabytes) {
  const size_t big = ((size_t)4 << 30) + 4096 * 3;
  if (GlobalCompact(big) < big + ((size_t)1 << 30)) GTEST_SKIP() << "not enough memory here";
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, big);
  ASSERT_NE(h, 0);
  EXPECT_EQ(GlobalSize(h), big);
  BYTE* p = (BYTE*)GlobalLock(h);
  ASSERT_NE(p, nullptr);
  p[0] = 1;
  p[big - 1] = 2;  // only two pages are ever touched
  EXPECT_EQ(p[big - 1], 2);
  GlobalUnlock(h);
  GlobalFree(h);
}

}  // namespace
