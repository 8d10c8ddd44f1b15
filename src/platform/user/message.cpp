// The message queue and loop: SendMessage calls straight through,
// PostMessage queues from any thread and wakes the waiting loop,
// GetMessage/PeekMessage make WM_PAINT and WM_TIMER only when nothing is
// queued, and an idle loop lets virtual time jump to the next due event.
#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/kernel.h"
#include "platform/user/internal.h"
#include "platform/user/session.h"
#include "platform/user/windowcore.h"

namespace {
struct QMsg {
  MSG m;
  bool input;
  uint16_t mods;  // key state with this input message (GetKeyState follows it)
};

std::mutex g_mu;
std::condition_variable g_cv;
std::deque<QMsg> g_queue;
bool g_quit = false;
int g_quitCode = 0;
bool g_wake = false;
// Every post, input and quit counts; a wait returns when the count moved
// since the queue was last looked at, so messages that a filtered loop
// leaves alone never make it spin.
uint64_t g_serial = 0;
uint64_t g_seenSerial = 0;
std::atomic<uint8_t> g_alive[65536];
ModalIdleHook g_idleHook = nullptr;
// Shut-down has begun: posts are refused from then on (under g_mu).
bool g_closed = false;

// The back-end's wake as other threads may call it.  Changing the
// driver waits for a wake under way, so a back-end that has been
// replaced is never entered from another thread while it stops.
std::mutex g_wakeMu;
void NoWake() {}
void (*g_driverWake)() = NoWake;

void WakeDriver() {
  std::lock_guard<std::mutex> lk(g_wakeMu);
  g_driverWake();
}

// How each part that runs a posting thread stops it (GUI thread only).
std::vector<void (*)()> g_threadStops;

bool InRange(UINT msg, UINT first, UINT last) {
  if (first == 0 && last == 0) return true;
  return msg >= first && msg <= last;
}

int g_depth = 0;  // sends inside sends, for the trace

LRESULT CallProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!proc) return 0;
  if (TraceMessages()) TraceMessage(hwnd, msg, wParam, lParam, g_depth);
  // No exception may leave a window procedure: it would unwind through
  // the caller's frames and the platform's own.
  g_depth++;
  try {
    LRESULT r = proc(hwnd, msg, wParam, lParam);
    g_depth--;
    return r;
  } catch (...) {
    g_depth--;
    return 0;
  }
}
}  // namespace

// Key state snapshots travel with input messages (input.cpp).
void InputApplySnapshot(const MSG& m, uint16_t mods);
uint16_t InputSnapshot();

void QueueSetAlive(HWND h, bool alive) { g_alive[h].store(alive ? 1 : 0); }

void QueueWakeUp() {
  {
    std::lock_guard<std::mutex> lk(g_mu);
    g_wake = true;
  }
  g_cv.notify_all();
  WakeDriver();
}

void QueueSetWakeDriver(void (*wake)()) {
  std::lock_guard<std::mutex> lk(g_wakeMu);
  g_driverWake = wake ? wake : NoWake;
}

void QueueRemoveWindow(HWND h) {
  std::lock_guard<std::mutex> lk(g_mu);
  g_queue.erase(std::remove_if(g_queue.begin(), g_queue.end(),
                               [h](const QMsg& q) { return q.m.hwnd == h; }),
                g_queue.end());
}

void QueueReset() {
  std::lock_guard<std::mutex> lk(g_mu);
  g_queue.clear();
  g_quit = false;
  g_quitCode = 0;
  g_wake = false;
}

// Input messages from the back-end or the harness.  Consecutive mouse
// moves to one window merge into the last, as the system always did.
void QueuePostInput(const MSG& m, bool front) {
  std::lock_guard<std::mutex> lk(g_mu);
  if (!front && m.message == WM_MOUSEMOVE && !g_queue.empty()) {
    QMsg& last = g_queue.back();
    if (last.input && last.m.message == WM_MOUSEMOVE && last.m.hwnd == m.hwnd) {
      last.m = m;
      last.mods = InputSnapshot();
      g_serial++;
      return;
    }
  }
  QMsg q{m, true, InputSnapshot()};
  g_serial++;
  if (front)
    g_queue.push_front(q);
  else
    g_queue.push_back(q);
}

// Whether something came since the queue was last looked at.
bool QueueHasNews() {
  std::lock_guard<std::mutex> lk(g_mu);
  return g_serial != g_seenSerial || g_wake;
}

// ---- Sending and posting ------------------------------------------------

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Wnd* w = WndGet(hwnd);
  if (!w) return 0;
  return CallProc(w->proc, hwnd, msg, wParam, lParam);
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return CallProc(proc, hwnd, msg, wParam, lParam);
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  {
    std::lock_guard<std::mutex> lk(g_mu);
    if (g_closed) return FALSE;
    if (hwnd && !g_alive[hwnd].load()) return FALSE;
    MSG m{hwnd, msg, wParam, lParam, 0, POINT{0, 0}};
    g_queue.push_back(QMsg{m, false, 0});
    g_serial++;
  }
  g_cv.notify_all();
  WakeDriver();
  return TRUE;
}

// ---- Threads that post ----------------------------------------------------

void UserAddThreadStop(void (*stop)()) {
  if (!stop || std::find(g_threadStops.begin(), g_threadStops.end(), stop) != g_threadStops.end())
    return;
  g_threadStops.push_back(stop);
}

void UserStopThreads() {
  {
    std::lock_guard<std::mutex> lk(g_mu);
    g_closed = true;
  }
  SessionEndSignalsRemove();
  // Newest first: a part started later may stand on an earlier one.
  for (auto it = g_threadStops.rbegin(); it != g_threadStops.rend(); ++it) (*it)();
}

void UserOpenQueue() {
  std::lock_guard<std::mutex> lk(g_mu);
  g_closed = false;
}

void PostQuitMessage(int code) {
  {
    std::lock_guard<std::mutex> lk(g_mu);
    g_quit = true;
    g_quitCode = code;
    g_serial++;
  }
  g_cv.notify_all();
}

FARPROC MakeProcInstance(FARPROC proc, HINSTANCE) { return proc; }
void FreeProcInstance(FARPROC) {}

// ---- Retrieving ---------------------------------------------------------

namespace {
bool TakeQueued(MSG* out, HWND filter, UINT first, UINT last, bool remove) {
  QMsg q;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    g_seenSerial = g_serial;
    auto it = g_queue.begin();
    for (; it != g_queue.end(); ++it)
      if ((!filter || it->m.hwnd == filter) && InRange(it->m.message, first, last)) break;
    if (it == g_queue.end()) {
      if (g_quit && !filter && InRange(WM_QUIT, first, last)) {
        *out = MSG{0, WM_QUIT, (WPARAM)g_quitCode, 0, GetTickCount(), POINT{0, 0}};
        if (remove) g_quit = false;
        return true;
      }
      return false;
    }
    q = *it;
    if (remove) g_queue.erase(it);
  }
  *out = q.m;
  // A key goes to the window that has the focus when it is taken, not the
  // one that had it when it arrived: a Tab that moves the focus takes the
  // keys typed behind it along.
  if (q.input && !filter && out->message >= WM_KEYDOWN && out->message <= WM_SYSCHAR) {
    HWND f = GetFocus();
    if (!f) f = GetActiveWindow();
    if (f) out->hwnd = f;
  }
  if (!out->time) out->time = GetTickCount();
  if (!q.input) GetCursorPos(&out->pt);
  if (remove && q.input) InputApplySnapshot(q.m, q.mods);
  return true;
}

bool TakePaint(MSG* out, HWND filter, UINT first, UINT last) {
  if (!InRange(WM_PAINT, first, last)) return false;
  for (int guard = 0; guard < 10000; guard++) {
    HWND h = PaintNextWindow(filter);
    if (!h) return false;
    Wnd* w = WndGet(h);
    if (w->hasUpdate) {
      *out = MSG{h, WM_PAINT, 0, 0, GetTickCount(), POINT{0, 0}};
      GetCursorPos(&out->pt);
      return true;
    }
    // Only the frame or the menu bar needs drawing: that needs no message.
    w->ncPaint = false;
    SendMessage(h, WM_NCPAINT, 1, 0);
  }
  return false;
}
}  // namespace

BOOL PeekMessage(MSG* msg, HWND filter, UINT first, UINT last, UINT remove) {
  if (!msg) return FALSE;
  UserDisplayDriver()->poll();
  if (!ClockIsVirtual()) ClockFireDue();
  bool rm = (remove & PM_REMOVE) != 0;
  SessionEndPoll(rm && !filter && first == 0 && last == 0);
  if (TakeQueued(msg, filter, first, last, rm) || TakePaint(msg, filter, first, last) ||
      TimerTake(filter, first, last, rm, msg)) {
    return TRUE;
  }
  return FALSE;
}

// Waits for something to do: virtual time jumps to the next due event;
// otherwise the back-end (or a condition) sleeps until input, a post
// from another thread or the next due time.
void QueueIdleWait() {
  const DisplayDriver* d = UserDisplayDriver();
  d->flush();
  if (QueueHasNews()) {
    std::lock_guard<std::mutex> lk(g_mu);
    g_wake = false;
    return;
  }
  uint64_t next = ClockNextDueUs();
  int timeout = -1;
  if (ClockIsVirtual()) {
    if (next != UINT64_MAX) {
      if (next > ClockNowUs())
        ClockAdvanceTo(next);
      else
        ClockFireDue();
      return;
    }
  } else if (next != UINT64_MAX) {
    uint64_t now = ClockNowUs();
    if (next <= now) {
      ClockFireDue();
      return;
    }
    uint64_t ms = (next - now + 999) / 1000;
    timeout = (int)std::min<uint64_t>(ms, INT_MAX);
  }
  d->wait(timeout);
}

void QueueWaitForNews(int timeoutMs) {
  std::unique_lock<std::mutex> lk(g_mu);
  auto ready = [] { return g_serial != g_seenSerial || g_wake; };
  if (timeoutMs < 0)
    g_cv.wait(lk, ready);
  else
    g_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), ready);
  g_wake = false;
}

BOOL GetMessage(MSG* msg, HWND filter, UINT first, UINT last) {
  if (!msg) return FALSE;
  for (;;) {
    if (PeekMessage(msg, filter, first, last, PM_REMOVE)) return msg->message != WM_QUIT;
    QueueIdleWait();
  }
}

BOOL WaitMessage() {
  UserDisplayDriver()->poll();
  // What is queued already was seen by the caller's last look; only
  // something new (or the next due event) ends the wait.
  QueueIdleWait();
  return TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
  int ch = (int)((msg->lParam >> 16) & 0xFF);
  if (!ch) return FALSE;
  bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  if (ctrl && ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))) ch &= 0x1F;
  UINT charMsg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  MSG m{msg->hwnd, charMsg, (WPARAM)ch, msg->lParam, msg->time, msg->pt};
  // The character comes next, before any later key.
  std::lock_guard<std::mutex> lk(g_mu);
  g_queue.push_front(QMsg{m, false, 0});
  g_serial++;
  return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    TIMERPROC proc = (TIMERPROC)msg->lParam;
    try {
      proc(msg->hwnd, WM_TIMER, (UINT)msg->wParam, GetTickCount());
    } catch (...) {
    }
    return 0;
  }
  return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// ---- Modal loops ------------------------------------------------------------

void SetModalIdleHook(ModalIdleHook hook) { g_idleHook = hook; }

bool CallModalIdleHook(HWND modalWindow) { return g_idleHook && g_idleHook(modalWindow); }

bool RunModalLoop(HWND modal, const bool* done, bool (*filter)(MSG* msg, void* ctx), void* ctx) {
  static bool never = false;
  if (!done) done = &never;
  while (!*done) {
    // The session ends without waiting: no answer is awaited any more.
    if (SessionEndForced()) return false;
    MSG m;
    if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        PostQuitMessage((int)m.wParam);  // the outer loop must see it too
        return false;
      }
      if (filter && filter(&m, ctx)) continue;
      TranslateMessage(&m);
      DispatchMessage(&m);
      continue;
    }
    if (*done) break;
    if (SessionEndForced()) return false;
    if (CallModalIdleHook(modal)) continue;
    if (*done) break;
    QueueIdleWait();
  }
  return true;
}
