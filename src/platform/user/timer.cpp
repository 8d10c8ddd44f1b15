// Window timers on the clock of clock.h.  A timer that comes due is only
// marked; WM_TIMER is made from the mark when the queue is empty, and a
// mark not yet taken does not pile up.  Periods are whole system ticks:
// the tick is 10 ms, so a 1 ms request runs every 10 ms.
#include <algorithm>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/kernel.h"
#include "platform/user/windowcore.h"

namespace {
const uint64_t kTickUs = 10000;

struct Timer {
  HWND hwnd;
  UINT id;
  uint64_t periodUs;
  uint64_t nextUs;
  bool due;
  TIMERPROC proc;
};
std::vector<Timer> g_timers;
int g_source = 0;
UINT g_nextThreadId = 1;

uint64_t NextDue(void*) {
  uint64_t best = UINT64_MAX;
  for (const Timer& t : g_timers)
    if (!t.due) best = std::min(best, t.nextUs);
  return best;
}

void Fire(void*, uint64_t nowUs) {
  for (Timer& t : g_timers) {
    if (t.due || t.nextUs > nowUs) continue;
    t.due = true;
    t.nextUs = nowUs + t.periodUs;
  }
}

void EnsureSource() {
  if (!g_source) g_source = ClockAddSource(NextDue, Fire, nullptr);
}
}  // namespace

UINT SetTimer(HWND hwnd, UINT id, UINT elapseMs, TIMERPROC proc) {
  if (hwnd && !WndGet(hwnd)) return 0;
  if (!hwnd && !proc) return 0;
  EnsureSource();
  uint64_t period = (uint64_t)elapseMs * 1000;
  // Round up to whole ticks, at least one.
  period = std::max<uint64_t>(kTickUs, (period + kTickUs - 1) / kTickUs * kTickUs);
  if (!hwnd) {
    id = g_nextThreadId++;
    if (g_nextThreadId == 0) g_nextThreadId = 1;
  }
  uint64_t now = ClockNowUs();
  for (Timer& t : g_timers) {
    if (t.hwnd == hwnd && t.id == id) {
      t.periodUs = period;
      t.nextUs = now + period;
      t.due = false;
      t.proc = proc;
      return hwnd ? (id ? id : 1) : id;
    }
  }
  g_timers.push_back(Timer{hwnd, id, period, now + period, false, proc});
  QueueWakeUp();  // a sleeping loop must learn of the new due time
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT id) {
  for (size_t i = 0; i < g_timers.size(); i++) {
    if (g_timers[i].hwnd == hwnd && g_timers[i].id == id) {
      g_timers.erase(g_timers.begin() + (long)i);
      return TRUE;
    }
  }
  return FALSE;
}

void TimersRemoveWindow(HWND h) {
  g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(),
                                [h](const Timer& t) { return t.hwnd == h; }),
                 g_timers.end());
}

void TimersReset() { g_timers.clear(); }

bool TimerTake(HWND filter, UINT first, UINT last, bool remove, MSG* msg) {
  if (!(first == 0 && last == 0) && !(WM_TIMER >= first && WM_TIMER <= last)) return false;
  for (Timer& t : g_timers) {
    if (!t.due || (filter && t.hwnd != filter)) continue;
    *msg = MSG{t.hwnd, WM_TIMER, (WPARAM)t.id, (LPARAM)t.proc, GetTickCount(), POINT{0, 0}};
    GetCursorPos(&msg->pt);
    if (remove) {
      t.due = false;
      uint64_t now = ClockNowUs();
      if (t.nextUs <= now) t.nextUs = now + t.periodUs;
    }
    return true;
  }
  return false;
}
