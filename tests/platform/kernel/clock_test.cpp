// The virtual clock: sources fire in time order while it advances, never
// backwards, and one that removes itself or another while firing is safe.
#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/kernel.h"

namespace {

struct Ticker {
  const char* name;
  uint64_t due;
  uint64_t period;  // 0: once
  int* removeId = nullptr;  // a source to remove when this fires
  std::vector<std::pair<std::string, uint64_t>>* log;
};

uint64_t NextDue(void* ctx) { return ((Ticker*)ctx)->due; }
void Fire(void* ctx, uint64_t now) {
  Ticker* t = (Ticker*)ctx;
  t->log->push_back({t->name, now});
  t->due = t->period ? t->due + t->period : UINT64_MAX;
  if (t->removeId) ClockRemoveSource(*t->removeId);
}

class VirtualClock : public ::testing::Test {
 protected:
  void SetUp() override { ClockSetVirtual(true); }
  void TearDown() override {
    for (int id : ids) ClockRemoveSource(id);
    ClockSetVirtual(false);
  }
  int Add(Ticker* t) {
    int id = ClockAddSource(NextDue, Fire, t);
    ids.push_back(id);
    return id;
  }
  std::vector<int> ids;
  std::vector<std::pair<std::string, uint64_t>> log;
};

TEST_F(VirtualClock, AdvanceFiresDueSourcesInTimeOrder) {
  Ticker a{"a", 3000, 4000, nullptr, &log};
  Ticker b{"b", 1000, 0, nullptr, &log};
  Add(&a);
  Add(&b);
  EXPECT_EQ(ClockNowUs(), 0u);
  EXPECT_EQ(ClockNextDueUs(), 1000u);
  EXPECT_FALSE(ClockFireDue());
  ClockAdvanceTo(12000);
  std::vector<std::pair<std::string, uint64_t>> expect = {
      {"b", 1000}, {"a", 3000}, {"a", 7000}, {"a", 11000}};
  EXPECT_EQ(log, expect);
  EXPECT_EQ(ClockNowUs(), 12000u);
  EXPECT_EQ(GetTickCount(), 12u);
  ClockAdvanceTo(5000);  // never backwards
  EXPECT_EQ(ClockNowUs(), 12000u);
  EXPECT_EQ(ClockNextDueUs(), 15000u);
}

TEST_F(VirtualClock, SourcesRemovedWhileFiringDoNotFire) {
  int victimId = 0;
  Ticker killer{"killer", 2000, 0, &victimId, &log};
  Ticker victim{"victim", 2000, 0, nullptr, &log};
  Add(&killer);  // fires first among sources due at the same time
  victimId = Add(&victim);
  ClockAdvanceTo(3000);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].first, "killer");
  EXPECT_EQ(ClockNextDueUs(), UINT64_MAX);
}

TEST_F(VirtualClock, SwitchingOnStartsAtZero) {
  ClockAdvanceTo(5000);
  ClockSetVirtual(true);
  EXPECT_EQ(ClockNowUs(), 0u);
  EXPECT_TRUE(ClockIsVirtual());
}

TEST(RealClock, MovesForward) {
  ClockSetVirtual(false);
  EXPECT_FALSE(ClockIsVirtual());
  uint64_t a = ClockNowUs();
  uint64_t b = ClockNowUs();
  EXPECT_LE(a, b);
  uint64_t before = ClockNowUs();
  ClockAdvanceTo(before + 10000000);  // ignored on the real clock
  EXPECT_LT(ClockNowUs(), before + 10000000);
}

}  // namespace
