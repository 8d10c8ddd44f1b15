// The demo window class of demo.h: a fixed picture plus a marker at the
// last click, so that tests can check painting, input and screenshots.
#include "demo.h"

namespace zt {
namespace {
// Shared by all demo windows. Nothing here empties it; a test can do so through the reference
// DemoEvents hands out.
std::vector<DemoEvent> g_events;
int g_paints = 0;
// Half the marker's side: a click at (50, 40) fills x 44 to 55 and y 34 to 45, as FillRect leaves
// out the right and bottom edges.
const int kMark = 6;

LRESULT DemoProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      // Read back as a SHORT this is -1, which WM_PAINT takes as "no marker". The y word needs no
      // such value because only x is tested.
      SetWindowWord(hwnd, 0, 0xFFFF);  // no click yet
      return 0;
    case WM_PAINT: {
      g_paints++;
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
      FrameRect(dc, &r, black);
      DeleteObject(black);
      // The cast brings back the sign that the unsigned window word loses.
      SHORT mx = (SHORT)GetWindowWord(hwnd, 0), my = (SHORT)GetWindowWord(hwnd, 2);
      if (mx != -1) {
        RECT m{mx - kMark, my - kMark, mx + kMark, my + kMark};
        HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
        FillRect(dc, &m, blue);
        DeleteObject(blue);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_LBUTTONDBLCLK: {
      g_events.push_back(DemoEvent{msg, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), wParam});
      if (msg == WM_LBUTTONDOWN) {
        SetWindowWord(hwnd, 0, (WORD)GET_X_LPARAM(lParam));
        SetWindowWord(hwnd, 2, (WORD)GET_Y_LPARAM(lParam));
        // TRUE erases the background, which removes the marker at its former place.
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    }
    case WM_DESTROY:
      return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}
}  // namespace

HWND CreateDemoWindow(const char* title, int x, int y, int cx, int cy, bool withMenu) {
  WNDCLASS wc{};
  if (!GetClassInfo(ZEL_HINSTANCE, "ZtDemo", &wc)) {
    // Without CS_DBLCLKS no WM_LBUTTONDBLCLK would arrive; the redraw styles repaint the whole
    // frame when the size changes.
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = DemoProc;
    // Two words per window: the last click's x at offset 0, y at offset 2.
    wc.cbWndExtra = 4;
    wc.hInstance = ZEL_HINSTANCE;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = "ZtDemo";
    if (!RegisterClass(&wc)) return 0;
  }
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT r{0, 0, cx, cy};
  // Grows the rectangle outward from the client area, so left and top can turn negative; the
  // differences below give the outer size.
  AdjustWindowRect(&r, style, withMenu);
  HMENU menu = 0;
  if (withMenu) {
    menu = CreateMenu();
    AppendMenu(menu, MF_STRING, 100, "&File");
    AppendMenu(menu, MF_STRING, 101, "&Help");
  }
  HWND h = CreateWindow("ZtDemo", title, style, x, y, r.right - r.left, r.bottom - r.top, 0, menu,
                        ZEL_HINSTANCE, nullptr);
  // A window owns its menu only once it exists.
  if (!h && menu) DestroyMenu(menu);
  if (h) {
    ShowWindow(h, SW_SHOWNORMAL);
    UpdateWindow(h);
  }
  return h;
}

std::vector<DemoEvent>& DemoEvents() { return g_events; }
int DemoPaintCount() { return g_paints; }

}  // namespace zt
