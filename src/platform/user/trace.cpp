// The message trace (ZELWAVE_TRACE=msg): one line per message a window
// procedure receives and per input event a back-end hands over, for the
// next person who chases a click that went nowhere.  Off, it costs one
// test of a flag per message.
#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/user/windowcore.h"

namespace {

bool g_read = false, g_on = false;
FILE* g_out = nullptr;

void Read() {
  g_read = true;
  const char* v = getenv("ZELWAVE_TRACE");
  g_on = false;
  if (v) {
    // A list of words; "msg" is the one there is.
    std::string list = std::string(",") + v + ",";
    g_on = list.find(",msg,") != std::string::npos;
  }
  if (g_out && g_out != stderr) fclose(g_out);
  g_out = nullptr;
  if (!g_on) return;
  const char* file = getenv("ZELWAVE_TRACE_FILE");
  if (file && *file) g_out = fopen(file, "ae");
  if (!g_out) g_out = stderr;
  // A line at a time: what led up to a hang or a crash must be there.
  setvbuf(g_out, nullptr, _IOLBF, 0);
}

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + t.tv_nsec / 1e9;
}

const char* Name(UINT msg) {
  switch (msg) {
#define N(m) \
  case m:    \
    return #m
    N(WM_NULL); N(WM_CREATE); N(WM_DESTROY); N(WM_MOVE); N(WM_SIZE); N(WM_ACTIVATE);
    N(WM_SETFOCUS); N(WM_KILLFOCUS); N(WM_ENABLE); N(WM_SETREDRAW); N(WM_SETTEXT);
    N(WM_GETTEXT); N(WM_GETTEXTLENGTH); N(WM_PAINT); N(WM_CLOSE); N(WM_QUERYENDSESSION);
    N(WM_QUIT); N(WM_ERASEBKGND); N(WM_SYSCOLORCHANGE); N(WM_ENDSESSION); N(WM_SHOWWINDOW);
    N(WM_CTLCOLOR); N(WM_ACTIVATEAPP); N(WM_SETCURSOR); N(WM_MOUSEACTIVATE);
    N(WM_GETMINMAXINFO); N(WM_DRAWITEM); N(WM_MEASUREITEM); N(WM_SETFONT); N(WM_GETFONT);
    N(WM_QUERYDRAGICON); N(WM_NCCREATE); N(WM_NCDESTROY); N(WM_NCCALCSIZE); N(WM_NCHITTEST);
    N(WM_NCPAINT); N(WM_NCACTIVATE); N(WM_GETDLGCODE); N(WM_NCMOUSEMOVE); N(WM_NCLBUTTONDOWN);
    N(WM_NCLBUTTONUP); N(WM_KEYDOWN); N(WM_KEYUP); N(WM_CHAR); N(WM_SYSKEYDOWN); N(WM_SYSKEYUP);
    N(WM_SYSCHAR); N(WM_INITDIALOG); N(WM_COMMAND); N(WM_SYSCOMMAND); N(WM_TIMER);
    N(WM_HSCROLL); N(WM_VSCROLL); N(WM_INITMENU); N(WM_INITMENUPOPUP); N(WM_MENUSELECT);
    N(WM_MENUCHAR); N(WM_ENTERIDLE); N(WM_MOUSEMOVE); N(WM_LBUTTONDOWN); N(WM_LBUTTONUP);
    N(WM_LBUTTONDBLCLK); N(WM_RBUTTONDOWN); N(WM_RBUTTONUP); N(WM_RBUTTONDBLCLK);
    N(WM_MBUTTONDOWN); N(WM_MBUTTONUP); N(WM_MOUSEWHEEL); N(WM_DROPFILES);
#undef N
  }
  return nullptr;
}

}  // namespace

bool TraceMessages() {
  if (!g_read) Read();
  return g_on;
}

void TraceReload() { Read(); }

void TraceMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int depth) {
  if (!TraceMessages()) return;
  char cls[64] = "";
  GetClassName(hwnd, cls, sizeof cls);
  const char* name = Name(msg);
  char number[16];
  if (!name) {
    snprintf(number, sizeof number, msg >= WM_USER ? "WM_USER+%u" : "0x%04X",
             msg >= WM_USER ? msg - WM_USER : msg);
    name = number;
  }
  fprintf(g_out, "%.3f msg %*s%s hwnd %u (%s) wp 0x%lX lp 0x%lX\n", Now(), depth * 2, "", name,
          (unsigned)hwnd, cls, (unsigned long)wParam, (unsigned long)lParam);
}

void TraceInput(const char* format, ...) {
  if (!TraceMessages()) return;
  fprintf(g_out, "%.3f input ", Now());
  va_list ap;
  va_start(ap, format);
  vfprintf(g_out, format, ap);
  va_end(ap);
  fputc('\n', g_out);
}
