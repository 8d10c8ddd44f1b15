// The session's end from SIGTERM, SIGHUP and SIGINT.  The handler does
// only what a handler may: it counts the signal in an atomic and writes a
// byte to a pipe.  A watcher thread waits on the pipe and wakes the
// message loop; the loop itself, on the GUI thread, turns the count into
// WM_QUERYENDSESSION and WM_ENDSESSION, the way a message sent from
// elsewhere is delivered inside GetMessage or PeekMessage.
#include "platform/user/session.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/user/internal.h"
#include "platform/user/windowcore.h"

namespace {

const int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
const int kSignalCount = (int)(sizeof kSignals / sizeof kSignals[0]);

std::atomic<unsigned> g_raised{0};  // signals counted by the handler
static_assert(std::atomic<unsigned>::is_always_lock_free, "the handler needs a lock-free count");
// Made once and kept while the process lives: a handler running on any
// thread as the handlers are removed must never write into a descriptor
// closed (and perhaps reused) under it.
std::atomic<int> g_pipeWrite{-1};
int g_pipeRead = -1;
std::atomic<bool> g_watchStop{false};
std::thread g_watcher;
bool g_installed = false;
struct sigaction g_old[kSignalCount];

// GUI thread only.
unsigned g_seen = 0;  // the count the loop has acted on
enum Phase { kIdle, kAsking, kEnding };
Phase g_phase = kIdle;
bool g_forced = false;

extern "C" void OnSessionSignal(int) {
  int saved = errno;
  g_raised.fetch_add(1, std::memory_order_relaxed);
  int fd = g_pipeWrite.load();
  if (fd >= 0) {
    char b = 1;
    ssize_t n = write(fd, &b, 1);  // a full pipe already wakes the watcher
    (void)n;
  }
  errno = saved;
}

void Watch(int fd) {
  char buf[64];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (g_watchStop.load()) return;  // the handlers are gone
    if (n > 0) {
      QueueWakeUp();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

// Asks every top-level window, oldest first, and tells them the outcome.
// A window destroyed by an earlier one's answer is skipped.
void EndSession() {
  g_phase = kAsking;
  std::vector<HWND> asked;
  bool agreed = true;
  std::vector<HWND> tops = WindowTopLevels();
  for (HWND h : tops) {
    if (!IsWindow(h)) continue;
    asked.push_back(h);
    if (!SendMessage(h, WM_QUERYENDSESSION, 0, 0)) agreed = false;
    if (!agreed || g_forced) break;
  }
  if (g_forced) agreed = true;
  g_phase = agreed ? kEnding : kIdle;
  const std::vector<HWND>& told = agreed ? WindowTopLevels() : asked;
  for (HWND h : told)
    if (IsWindow(h)) SendMessage(h, WM_ENDSESSION, agreed ? TRUE : FALSE, 0);
  // Nobody was there to end the program: the loop ends by itself, as a
  // program without windows is ended by the system.
  if (agreed && tops.empty()) PostQuitMessage(0);
}

}  // namespace

bool SessionEndSignalsInstall() {
  if (g_installed) return true;
  if (g_pipeRead < 0) {
    int p[2];
    if (pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // Only the write end is non-blocking: the watcher sleeps on its read.
    fcntl(p[0], F_SETFL, fcntl(p[0], F_GETFL) & ~O_NONBLOCK);
    g_pipeRead = p[0];
    g_pipeWrite.store(p[1]);
  }
  g_watchStop.store(false);
  try {
    g_watcher = std::thread(Watch, g_pipeRead);
  } catch (...) {
    return false;
  }
  g_seen = g_raised.load();
  g_phase = kIdle;
  g_forced = false;
  struct sigaction sa = {};
  sa.sa_handler = OnSessionSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < kSignalCount; i++) sigaction(kSignals[i], &sa, &g_old[i]);
  g_installed = true;
  return true;
}

void SessionEndSignalsRemove() {
  if (!g_installed) return;
  for (int i = 0; i < kSignalCount; i++) sigaction(kSignals[i], &g_old[i], nullptr);
  g_installed = false;
  g_watchStop.store(true);
  char b = 0;
  ssize_t n = write(g_pipeWrite.load(), &b, 1);  // full: the watcher wakes anyway
  (void)n;
  if (g_watcher.joinable()) g_watcher.join();
  // Bytes of signals that came meanwhile go with the wake-up, so the
  // next watcher does not see them as new.
  char drain[64];
  int fl = fcntl(g_pipeRead, F_GETFL);
  fcntl(g_pipeRead, F_SETFL, fl | O_NONBLOCK);
  while (read(g_pipeRead, drain, sizeof drain) > 0) {
  }
  fcntl(g_pipeRead, F_SETFL, fl);
  g_seen = g_raised.load();
  g_phase = kIdle;
  g_forced = false;
}

bool SessionEndForced() { return g_forced; }

void SessionEndPoll(bool mayDeliver) {
  if (!g_installed) return;
  unsigned now = g_raised.load(std::memory_order_relaxed);
  if (now == g_seen) return;
  if (g_phase != kIdle) {
    // The question is open, or the end is under way: no more waiting.
    g_seen = now;
    g_forced = true;
    return;
  }
  // Only the program's own loops deliver (no window or range filter), so
  // that a loop waiting for one device's messages is not entered.
  if (!mayDeliver) return;
  // Signals that came together before the loop looked are one request.
  g_seen = now;
  EndSession();
}
