// The recording window class of recorder.h.
#include "recorder.h"

#include <algorithm>

namespace {
std::vector<Recorded> g_log;
RecHook g_hook;

LRESULT RecProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Recorded before the hook runs, so a message the hook takes is logged as well. Messages sent
  // while this one is being handled land after it, which keeps the log in order of arrival.
  g_log.push_back(Recorded{hwnd, msg, wParam, lParam});
  if (g_hook) {
    // Starts at 0, so a hook that returns true without writing a result answers 0.
    LRESULT r = 0;
    if (g_hook(hwnd, msg, wParam, lParam, &r)) return r;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}
}  // namespace

std::vector<Recorded>& Log() { return g_log; }

// Returns copies, so a result stays valid after the log is cleared or grows; a reference from
// Log() shows every later change.
std::vector<Recorded> LogOf(HWND hwnd, UINT msg) {
  std::vector<Recorded> out;
  for (auto& r : g_log)
    if ((!hwnd || r.hwnd == hwnd) && (!msg || r.msg == msg)) out.push_back(r);
  return out;
}

std::vector<UINT> LogMsgs(HWND hwnd, const std::vector<UINT>& only) {
  std::vector<UINT> out;
  for (auto& r : g_log) {
    if (hwnd && r.hwnd != hwnd) continue;
    // `only` is a filter and not an order: the result keeps the log's order and its repeats.
    if (!only.empty() && std::find(only.begin(), only.end(), r.msg) == only.end()) continue;
    out.push_back(r.msg);
  }
  return out;
}

void SetRecHook(RecHook hook) { g_hook = std::move(hook); }

void RegisterRecClass(UINT style, HBRUSH background) {
  // Registering a name that is already taken fails, so the old class goes first; otherwise a new
  // style or background would not take effect.
  UnregisterClass("ZtRec", ZEL_HINSTANCE);
  WNDCLASS wc{};
  wc.style = style;
  wc.lpfnWndProc = RecProc;
  wc.cbWndExtra = 8;
  wc.hInstance = ZEL_HINSTANCE;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.hbrBackground = background;
  wc.lpszClassName = "ZtRec";
  RegisterClass(&wc);
}

void ResetRec() {
  // Clears messages and hook but leaves the class registered. Hooks often capture a test's locals
  // by reference, so they must be dropped before those locals are used again from a late message.
  g_log.clear();
  g_hook = nullptr;
}

HWND MakeTop(const char* title, int x, int y, int cx, int cy, DWORD style, bool show) {
  // A style of 0 picks this default. It lacks WS_VISIBLE, so the window stays hidden until the
  // ShowWindow below.
  if (!style) style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  HWND h = CreateWindow("ZtRec", title, style, x, y, cx, cy, 0, 0, ZEL_HINSTANCE, nullptr);
  if (h && show) ShowWindow(h, SW_SHOW);
  return h;
}

HWND MakeChild(HWND parent, int id, int x, int y, int cx, int cy, DWORD style) {
  return CreateWindow("ZtRec", "", WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, parent,
                      (HMENU)id, ZEL_HINSTANCE, nullptr);
}
