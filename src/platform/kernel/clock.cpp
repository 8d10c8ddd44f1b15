// The clock under timers and wave devices: real monotonic time, or a
// virtual time that moves only when a test says so.  Sources that wait
// for time register here and are fired when they fall due.
#include "platform/kernel/clock.h"

#include <time.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/kernel/kernel.h"

namespace {

struct Source {
  int id;
  ClockNextDueFn nextDue;
  ClockFireFn fire;
  void* ctx;
};

std::vector<Source> g_sources;
std::mutex g_sourcesLock;
int g_nextId = 1;
std::atomic<bool> g_virtual{false};
std::atomic<uint64_t> g_virtualNow{0};

uint64_t RealNowUs() {
  static const uint64_t start = [] {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
  }();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u - start;
}

std::vector<Source> Snapshot() {
  std::lock_guard<std::mutex> guard(g_sourcesLock);
  return g_sources;
}

bool StillRegistered(int id) {
  std::lock_guard<std::mutex> guard(g_sourcesLock);
  for (const Source& s : g_sources)
    if (s.id == id) return true;
  return false;
}

// Fires every source due at `now`; a source removed by an earlier one's
// firing is skipped.
bool FireAt(uint64_t now) {
  bool any = false;
  for (const Source& s : Snapshot()) {
    if (!StillRegistered(s.id)) continue;
    if (s.nextDue(s.ctx) <= now) {
      s.fire(s.ctx, now);
      any = true;
    }
  }
  return any;
}

}  // namespace

bool ClockIsVirtual() { return g_virtual.load(); }

void ClockSetVirtual(bool on) {
  if (on) g_virtualNow.store(0);
  g_virtual.store(on);
}

uint64_t ClockNowUs() { return g_virtual.load() ? g_virtualNow.load() : RealNowUs(); }

int ClockAddSource(ClockNextDueFn nextDue, ClockFireFn fire, void* ctx) {
  if (!nextDue || !fire) return 0;
  std::lock_guard<std::mutex> guard(g_sourcesLock);
  int id = g_nextId++;
  g_sources.push_back(Source{id, nextDue, fire, ctx});
  return id;
}

void ClockRemoveSource(int id) {
  std::lock_guard<std::mutex> guard(g_sourcesLock);
  for (auto it = g_sources.begin(); it != g_sources.end(); ++it)
    if (it->id == id) {
      g_sources.erase(it);
      return;
    }
}

uint64_t ClockNextDueUs() {
  uint64_t best = UINT64_MAX;
  for (const Source& s : Snapshot()) {
    uint64_t due = s.nextDue(s.ctx);
    if (due < best) best = due;
  }
  return best;
}

bool ClockFireDue() { return FireAt(ClockNowUs()); }

// Moves in steps to each due time up to `us`.  A source that stays due
// after it fired gets a bounded number of rounds at one instant, so a
// faulty source cannot hold the clock still for ever.
void ClockAdvanceTo(uint64_t us) {
  if (!g_virtual.load()) return;
  int roundsHere = 0;
  uint64_t lastTime = UINT64_MAX;
  for (;;) {
    uint64_t now = g_virtualNow.load();
    if (us < now) return;
    uint64_t due = ClockNextDueUs();
    if (due > us) break;
    uint64_t at = due > now ? due : now;
    if (at == lastTime) {
      if (++roundsHere > 1000) break;
    } else {
      lastTime = at;
      roundsHere = 0;
    }
    g_virtualNow.store(at);
    FireAt(at);
  }
  if (g_virtualNow.load() < us) g_virtualNow.store(us);
}

DWORD GetTickCount() { return (DWORD)(ClockNowUs() / 1000u); }
