// A window into a running server for the tests that start it as a real
// process: reads back what the user would see (caption, menu texts, the
// open dialog, the change mark, the selection), gives it input through the
// same path a display's events take, and reports as it happens when the
// window is shown, a command arrives, a dialog waits, and the library calls
// the server's Release or the object's DoVerb.
//
// It exists only when the process that started us handed over a socket in
// ZELWAVE_TEST_PROBE (as a container hands over its own in ZELWAVE_OLE_FD):
// nothing else can reach it.  One text line per command; the answer is one
// line starting "= ", a report one starting "! ".
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "document/Document.h"
#include "core/EditState.h"
#include "core/Title.h"
#include "oleserver/OleServer.h"
#include "platform/kernel/kernel.h"
#include "platform/olesvr/ole.h"
#include "platform/user/automation.h"
#include "platform/user/user.h"

namespace {

#define PROBE_COMMAND (WM_USER + 0x7E0)
const char kProbeClass[] = "ZelTestProbe";

int g_fd = -1;
bool g_lost = false;       // the test has gone: nothing more is written
int g_stop[2] = {-1, -1};  // the GUI thread tells the reader to end
std::thread g_reader;
std::mutex g_linesMu;  // guards g_lines, filled by the reader
std::deque<std::string> g_lines;
HWND g_window = 0;
HWND g_lastModal = 0;
WNDPROC g_mainProc = nullptr;
HWND g_subclassed = 0;
long g_paints = 0;
OLESTATUS (*g_srvRelease)(LPOLESERVER) = nullptr;
OLESTATUS (*g_doVerb)(LPOLEOBJECT, UINT, BOOL, BOOL) = nullptr;

// GUI thread only.  The descriptor stays open until the reader has been
// joined, so the reader never reads a number that was reused.
void Line(const std::string& text) {
  if (g_fd < 0 || g_lost) return;
  std::string l = text;
  for (char& c : l)
    if (c == '\n' || c == '\r') c = ' ';
  l += '\n';
  size_t done = 0;
  while (done < l.size()) {
    ssize_t n = send(g_fd, l.data() + done, l.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      g_lost = true;
      return;
    }
    done += (size_t)n;
  }
}

std::string TextOf(HWND h) {
  char buf[1024] = "";
  GetWindowText(h, buf, sizeof buf);
  return buf;
}

// A modal window as "caption|child text|child text...".
std::string Describe(HWND modal) {
  std::string s = TextOf(modal);
  for (HWND c = GetWindow(modal, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    std::string t = TextOf(c);
    if (!t.empty()) s += "|" + t;
  }
  return s;
}

// Reports each modal window once, when its loop first waits for input.
bool ModalHook(HWND modal) {
  if (modal != g_lastModal) {
    g_lastModal = modal;
    Line("! modal " + Describe(modal));
  }
  return false;
}

LRESULT MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC next = g_mainProc;
  if (msg == WM_PAINT) g_paints++;
  if (msg == WM_SHOWWINDOW) Line(std::string("! show ") + (wParam ? "1" : "0"));
  if (msg == WM_COMMAND)
    Line("! command " + std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(lParam)));
  if (msg == WM_DESTROY) {
    SetWindowLongPtr(hwnd, GWL_WNDPROC, (LPARAM)next);
    g_subclassed = 0;
  }
  return CallWindowProc(next, hwnd, msg, wParam, lParam);
}

OLESTATUS ReleaseReported(LPOLESERVER s) {
  BOOL revoking = ServerHandle == 0;
  OLESTATUS rc = g_srvRelease(s);
  Line(std::string("! srvrelease ") + (revoking ? "revoking" : "registered"));
  return rc;
}

OLESTATUS DoVerbReported(LPOLEOBJECT o, UINT verb, BOOL show, BOOL focus) {
  OLESTATUS rc = g_doVerb(o, verb, show, focus);
  Line("! doverb " + std::to_string(verb) + " " + std::to_string(rc) + " busy " +
       std::to_string((TransportFlags & TF_BUSY) ? 1 : 0));
  return rc;
}

HWND ViewWindow() {
  HWND panel = EditState.hwndPanel;
  return panel ? AutoFindChild(panel, "classWaveform") : 0;
}

void Mouse(HWND hwnd, POINT pt, UINT event) { AutoMouse(hwnd, pt.x, pt.y, event); }

std::string Run(const std::string& line) {
  char word[32] = "";
  long a = 0, b = 0;
  int n = sscanf(line.c_str(), "%31s %ld %ld", word, &a, &b);
  std::string cmd = n >= 1 ? word : "";
  if (cmd == "caption") return MainWindow ? TextOf(MainWindow) : "(none)";
  if (cmd == "visible") return MainWindow && IsWindowVisible(MainWindow) ? "1" : "0";
  if (cmd == "dirty") return DocumentDirty ? "1" : "0";
  if (cmd == "mode") return std::to_string(LaunchMode);
  if (cmd == "length") return std::to_string(EditState.hData ? EditState.dataLength : 0);  // bytes of sound held
  if (cmd == "drop" && line.size() > 5) {  // a file from the desktop, dropped on the waveform
    if (!MainWindow) return "no window";
    RECT r;
    GetClientRect(MainWindow, &r);
    return AutoDropFiles(MainWindow, r.right / 2, r.bottom / 2, {line.substr(5)}) ? "ok" : "refused";
  }
  if (cmd == "capture") return GetCapture() ? "1" : "0";  // a drag in progress
  if (cmd == "paints") return std::to_string(g_paints);   // the main window painted so often
  if (cmd == "repaint") {  // the window paints itself now
    if (MainWindow) {
      InvalidateRect(MainWindow, NULL, FALSE);
      UpdateWindow(MainWindow);
    }
    return "ok";
  }
  if (cmd == "waiting") return std::to_string(OleServerWaitingBytes());  // unread by the container
  if (cmd == "menu" && n >= 2) {
    char text[256];
    HMENU bar = MainWindow ? GetMenu(MainWindow) : 0;
    if (!bar || GetMenuString(bar, (UINT)a, text, sizeof text, MF_BYCOMMAND) <= 0) return "(none)";
    return text;
  }
  if (cmd == "selection") {
    DWORD s = 0, e = 0;
    if (GetSelectionBytes(EditState, &s, &e) != 0) return "error";
    return std::to_string(s) + " " + std::to_string(e);
  }
  if (cmd == "modal") {
    HWND m = g_lastModal;
    return m && IsWindow(m) && IsWindowVisible(m) ? Describe(m) : "(none)";
  }
  if (cmd == "post" && n >= 2) {
    PostMessage(MainWindow, WM_COMMAND, (WPARAM)a, 0);
    return "ok";
  }
  if (cmd == "key" && n >= 2) {
    AutoKey((UINT)a, n >= 3 ? (UINT)b : 0);
    return "ok";
  }
  if (cmd == "click" && n >= 2) {  // a control of the open dialog
    HWND m = g_lastModal && IsWindow(g_lastModal) ? g_lastModal : 0;
    HWND c = m ? GetDlgItem(m, (int)a) : 0;
    if (!c) return "no such control";
    RECT r;
    GetClientRect(c, &r);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    Mouse(c, p, WM_MOUSEMOVE);
    Mouse(c, p, WM_LBUTTONDOWN);
    Mouse(c, p, WM_LBUTTONUP);
    return "ok";
  }
  if (cmd == "viewrect") {  // the waveform's place in the window's pixels
    HWND v = ViewWindow();
    if (!v) return "no view";
    RECT r;
    GetClientRect(v, &r);
    POINT o = AutoClientOrigin(v);
    return std::to_string(o.x) + " " + std::to_string(o.y) + " " + std::to_string(r.right) + " " +
           std::to_string(r.bottom);
  }
  if (cmd == "drag" && n >= 3) {  // across the waveform, from x a to x b
    HWND v = ViewWindow();
    if (!v) return "no view";
    RECT r;
    GetClientRect(v, &r);
    int y = (r.top + r.bottom) / 2;
    Mouse(v, POINT{(int)a, y}, WM_MOUSEMOVE);
    Mouse(v, POINT{(int)a, y}, WM_LBUTTONDOWN);
    for (int i = 1; i <= 4; i++) Mouse(v, POINT{(int)(a + (b - a) * i / 4), y}, WM_MOUSEMOVE);
    Mouse(v, POINT{(int)b, y}, WM_LBUTTONUP);
    return "ok";
  }
  return "unknown command";
}

LRESULT ProbeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == PROBE_COMMAND) {
    std::string line;
    {
      std::lock_guard<std::mutex> g(g_linesMu);
      if (g_lines.empty()) return 0;
      line = std::move(g_lines.front());
      g_lines.pop_front();
    }
    Line("= " + Run(line));
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Reads command lines and posts each to the probe's window, until the
// test hangs up or the GUI thread says stop (StopTestProbe).
void Reader(int fd, int stop, HWND window) {
  std::string pending;
  char buf[512];
  for (;;) {
    pollfd f[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    if (poll(f, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (f[1].revents) return;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    pending.append(buf, (size_t)n);
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      {
        std::lock_guard<std::mutex> g(g_linesMu);
        g_lines.push_back(pending.substr(0, nl));
      }
      pending.erase(0, nl + 1);
      // One post per line; a refused one (the program is ending) leaves
      // its line to be dropped with the rest.
      PostMessage(window, PROBE_COMMAND, 0, 0);
    }
    if (pending.size() > 4096) return;  // no line is that long
  }
}

// Ends the reader (the platform's shut-down).  The socket itself stays
// open until the process ends, so that its end of the stream tells the
// test the process is gone, not just that the platform stopped.
void StopTestProbe() {
  if (g_reader.joinable()) {
    char b = 1;
    ssize_t n = write(g_stop[1], &b, 1);
    (void)n;
    g_reader.join();
  }
  for (int& fd : g_stop) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  std::lock_guard<std::mutex> g(g_linesMu);
  g_lines.clear();
}

}  // namespace

void StartTestProbe() {
  if (g_fd >= 0) return;
  const char* v = TakeHandoffVariable("ZELWAVE_TEST_PROBE");
  if (!v || !*v) return;
  char* end = nullptr;
  long fd = strtol(v, &end, 10);
  struct stat st;
  if (*end || fd < 3 || fd > 65535 || fstat((int)fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return;
  fcntl((int)fd, F_SETFD, FD_CLOEXEC);
  WNDCLASS wc{};
  wc.lpfnWndProc = ProbeProc;
  wc.hInstance = ProgramInstance;
  wc.lpszClassName = kProbeClass;
  RegisterClass(&wc);
  g_window = CreateWindow(kProbeClass, "", WS_POPUP, 0, 0, 1, 1, 0, 0, ProgramInstance, nullptr);
  if (!g_window || pipe2(g_stop, O_CLOEXEC) != 0) {
    g_stop[0] = g_stop[1] = -1;
    close((int)fd);
    return;
  }
  g_fd = (int)fd;
  g_lost = false;
  AutoSetModalHook(ModalHook);
  if (MainWindow && !g_subclassed) {
    g_mainProc = (WNDPROC)SetWindowLongPtr(MainWindow, GWL_WNDPROC, (LPARAM)MainProc);
    g_subclassed = MainWindow;
  }
  g_srvRelease = ServerMethods.Release;
  ServerMethods.Release = ReleaseReported;
  g_doVerb = ObjectMethods.DoVerb;
  ObjectMethods.DoVerb = DoVerbReported;
  try {
    g_reader = std::thread(Reader, g_fd, g_stop[0], g_window);
  } catch (...) {
    StopTestProbe();
    return;
  }
  AutoAddThreadStop(StopTestProbe);
  Line("! ready");
}
