// DefWindowProc: what a window gets for every message its own procedure
// leaves alone: the client area from the frame, hit testing, the border
// and the menu bar, the class background, the class cursor, closing,
// the system keys and the system commands.
#include "platform/user/internal.h"
#include "platform/user/windowcore.h"

LRESULT WndDefText(Wnd* w, UINT msg, WPARAM wParam, LPARAM lParam);

namespace {
int Width(const RECT& r) { return r.right - r.left; }

// Client rectangle of a window rectangle (both in the parent's terms).
RECT ClientFromWindow(Wnd* w, RECT r) {
  bool child = w->parent != 0;
  NcMetrics m = WndNcMetrics(w->style, child);
  r.left += m.frameX;
  r.right -= m.frameX;
  r.top += m.frameY + m.caption;
  r.bottom -= m.frameY;
  if (!child) {
    HMENU menu = GetMenu(w->h);
    if (menu) r.top += MenuBarHeight(menu, Width(w->rect) - 2 * m.frameX);
  }
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

LRESULT HitTest(Wnd* w, POINT screen) {
  RECT wr;
  GetWindowRect(w->h, &wr);
  if (!PtInRect(&wr, screen)) return HTNOWHERE;
  POINT c = screen;
  ScreenToClient(w->h, &c);
  RECT cr;
  GetClientRect(w->h, &cr);
  if (PtInRect(&cr, c)) return HTCLIENT;
  if (!w->parent) {
    RECT bar = WindowMenuBarRect(w->h);
    POINT p{screen.x - wr.left, screen.y - wr.top};
    if (PtInRect(&bar, p)) return HTMENU;
    NcMetrics m = WndNcMetrics(w->style, false);
    if (m.caption && p.y >= m.frameY && p.y < m.frameY + m.caption) return HTCAPTION;
  }
  return HTBORDER;
}

void PaintFrame(Wnd* w) {
  HWND h = w->h;
  if (w->parent) {
    if (!(w->style & WS_BORDER) && (w->style & WS_CAPTION) != WS_CAPTION) return;
    NcMetrics m = WndNcMetrics(w->style, true);
    if (m.frameX <= 0 && m.frameY <= 0) return;
    HDC dc = GetWindowDC(h);
    if (!dc) return;
    RECT r{0, 0, Width(w->rect), w->rect.bottom - w->rect.top};
    HBRUSH b = CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
    for (int i = 0; i < m.frameX && r.right - r.left > 0 && r.bottom - r.top > 0; i++) {
      FrameRect(dc, &r, b);
      InflateRect(&r, -1, -1);
    }
    DeleteObject(b);
    ReleaseDC(h, dc);
    return;
  }
  RECT bar = WindowMenuBarRect(h);
  if (bar.bottom > bar.top) {
    HDC dc = GetWindowDC(h);
    if (!dc) return;
    MenuBarPaint(h, dc, bar);
    ReleaseDC(h, dc);
  }
}

// Fills the update area with the class brush, or (COLOR_x + 1) in its place.
LRESULT EraseBackground(Wnd* w, HDC hdc) {
  HBRUSH b = w->cls->wc.hbrBackground;
  if (!b) return 0;
  RECT r;
  GetClientRect(w->h, &r);
  if (b <= COLOR_BTNHIGHLIGHT + 1) {
    HBRUSH sys = CreateSolidBrush(GetSysColor(b - 1));
    FillRect(hdc, &r, sys);
    DeleteObject(sys);
  } else {
    FillRect(hdc, &r, b);
  }
  return 1;
}

LRESULT SetCursorDefault(Wnd* w, WPARAM wParam, LPARAM lParam) {
  int hit = (SHORT)LOWORD(lParam);
  // The parent may choose the cursor for all of its children.
  if (w->parent && SendMessage(w->parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
  if (!WndGet((HWND)wParam) && wParam) return FALSE;
  // Asked on behalf of a child: leave the child its own class cursor.
  if (wParam && (HWND)wParam != w->h) return FALSE;
  if (hit == HTCLIENT) {
    HCURSOR c = w->cls->wc.hCursor;
    if (c) {
      SetCursor(c);
      return TRUE;
    }
    return FALSE;
  }
  if (hit == HTERROR) {
    if (HIWORD(lParam) == WM_LBUTTONDOWN) MessageBeep(0);
  }
  SetCursor(LoadCursor(0, IDC_ARROW));
  return TRUE;
}
}  // namespace

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Wnd* w = WndGet(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_NCCALCSIZE: {
      NCCALCSIZE_PARAMS* p = (NCCALCSIZE_PARAMS*)lParam;
      if (p) p->rgrc[0] = ClientFromWindow(w, p->rgrc[0]);
      return 0;
    }
    case WM_NCHITTEST:
      return HitTest(w, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_NCPAINT:
      PaintFrame(w);
      return 0;
    case WM_NCACTIVATE:
      return TRUE;
    case WM_ERASEBKGND:
      return EraseBackground(w, (HDC)wParam);
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      return WndDefText(w, msg, wParam, lParam);
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_SETCURSOR:
      return SetCursorDefault(w, wParam, lParam);
    case WM_MOUSEACTIVATE:
      return 1;  // activate
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && !w->iconic) SetFocus(hwnd);
      return 0;
    case WM_CTLCOLOR:
      return 0;  // the controls then use the system colours
    case WM_MOUSEWHEEL:
      // A window that does not scroll lets the one it lies in do so.
      if (w->parent) return SendMessage(w->parent, msg, wParam, lParam);
      return 0;
    case WM_NCLBUTTONDOWN:
      if (wParam == HTMENU) {
        RECT wr;
        GetWindowRect(hwnd, &wr);
        MenuBarTrackMouse(hwnd, POINT{GET_X_LPARAM(lParam) - wr.left, GET_Y_LPARAM(lParam) - wr.top});
      }
      return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessage(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        case SC_KEYMENU: {
          HWND top = WindowTopLevel(hwnd);
          MenuBarKey(top, lParam ? 0 : VK_MENU, (UINT)lParam);
          break;
        }
      }
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && (lParam & (1 << 29))) {
        HWND top = WindowTopLevel(hwnd);
        SendMessage(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      } else if (wParam == VK_F10) {
        MenuBarKey(WindowTopLevel(hwnd), VK_F10, 0);
      }
      return 0;
    case WM_SYSKEYUP:
      // Alt pressed and released alone enters the menu bar.
      if (wParam == VK_MENU && (lParam & (1 << 25))) MenuBarKey(WindowTopLevel(hwnd), VK_MENU, 0);
      return 0;
    case WM_SYSCHAR: {
      HWND top = WindowTopLevel(hwnd);
      if (wParam == VK_SPACE) return 0;  // the system menu is the desktop's
      if (!MenuBarKey(top, 0, (UINT)wParam)) MessageBeep(0);
      return 0;
    }
  }
  return 0;
}
