// The view's window class and procedure: the BackBuffer made at first
// showing, painting (the BackBuffer, then the selection or the caret), the
// picture of an empty view, the cursor, and selecting with the mouse.
#include <algorithm>

#include "platform/gdi/gdi.h"
#include "platform/user/user.h"
#include "resources/ResourceIds.h"
#include "view/ViewRecord.h"
#include "view/WaveformView.h"

namespace {
HINSTANCE ClassInstance = 0;
HBRUSH ClassBrush = 0;
}  // namespace

BOOL RegisterWaveformClass(HINSTANCE inst) {
  HBRUSH brush = CreateSolidBrush(VIEW_BACKGROUND);
  WNDCLASS wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = WaveformViewProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 4;
  wc.hInstance = inst;
  wc.hIcon = 0;
  wc.hCursor = LoadCursor(inst, IDC_VIEW_CURSOR);
  wc.hbrBackground = brush;
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = WAVEFORM_CLASS;
  if (!RegisterClass(&wc)) {
    DeleteObject(brush);
    return FALSE;
  }
  ClassInstance = inst;
  ClassBrush = brush;
  return TRUE;
}

BOOL UnregisterWaveformClass(HINSTANCE inst) {
  if (!UnregisterClass(WAVEFORM_CLASS, inst ? inst : ClassInstance)) return FALSE;
  if (ClassBrush) DeleteObject(ClassBrush);
  ClassBrush = 0;
  ClassInstance = 0;
  return TRUE;
}

namespace {

bool Usable(const WaveformView* v) {
  return v->DrawingStyle >= 0 && v->data != 0 && v->enabled == 1;
}

// Repaints the full-height band between two columns now.
void RepaintBand(const WaveformView* v, int a, int b) {
  RECT r = {a < b ? a : b, 0, a < b ? b : a, v->height};
  InvalidateRect(v->window, &r, TRUE);
  UpdateWindow(v->window);
}

void PaintEmptyView(HWND hwnd, HDC hdc, const WaveformView* v) {
  HINSTANCE inst = (HINSTANCE)GetWindowWord(hwnd, GWW_HINSTANCE);
  HBITMAP picture = LoadBitmap(inst ? inst : ZEL_HINSTANCE, IDB_EMPTY_VIEW);
  if (!picture) {
    HBRUSH brush = CreateSolidBrush(VIEW_BACKGROUND);
    RECT r = {0, 0, v->width, v->height};
    FillRect(hdc, &r, brush);
    DeleteObject(brush);
    return;
  }
  BITMAP bm = {};
  GetObject(picture, sizeof(bm), &bm);
  RECT client;
  GetClientRect(hwnd, &client);
  HDC mem = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(mem, picture);
  StretchBlt(hdc, 0, 0, client.right, client.bottom, mem, 0, 0, bm.bmWidth, bm.bmHeight,
             SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(picture);
}

void Paint(HWND hwnd, WaveformView* v) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  if (v->DrawingStyle < 0) {
    PaintEmptyView(hwnd, hdc, v);
  } else {
    if (v->BackBuffer) {
      HDC mem = CreateCompatibleDC(hdc);
      HGDIOBJ old = SelectObject(mem, v->BackBuffer);
      const RECT& u = ps.rcPaint;
      BitBlt(hdc, u.left, u.top, u.right - u.left, u.bottom - u.top, mem, u.left, u.top, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
    }
    // The paint DC is clipped to the update region, so a partial repaint
    // inverts only inside it.
    RECT r;
    if (v->selAnchor != v->selEnd) {
      r = {v->selAnchor < v->selEnd ? v->selAnchor : v->selEnd, 0,
           v->selAnchor < v->selEnd ? v->selEnd : v->selAnchor, v->height};
    } else {
      int x = CaretColumn(v->width, v->dataLength, v->position);
      r = {x, 0, x + 1, v->height};
    }
    FlipViewRect(hdc, &r);
  }
  EndPaint(hwnd, &ps);
}

void MakeBackBuffer(HWND hwnd, WaveformView* v) {
  if (v->BackBuffer) return;
  RECT client;
  GetClientRect(hwnd, &client);
  HDC hdc = GetDC(hwnd);
  v->BackBuffer = CreateCompatibleBitmap(hdc, client.right, client.bottom);
  ClearBackBuffer(hdc, v);
  ReleaseDC(hwnd, hdc);
}

// A size change after the first showing: the BackBuffer is made again at
// the new client size and the data drawn into it anew, so that what is
// drawn, the selection and the caret all use the one width.
void ResizeBackBuffer(HWND hwnd, WaveformView* v) {
  if (!v->BackBuffer) return;
  BITMAP bm = {};
  GetObject(v->BackBuffer, sizeof bm, &bm);
  if (bm.bmWidth == v->width && bm.bmHeight == v->height) return;
  HDC hdc = GetDC(hwnd);
  HBITMAP fresh = CreateCompatibleBitmap(hdc, v->width, v->height);
  if (fresh) {
    DeleteObject(v->BackBuffer);
    v->BackBuffer = fresh;
    ClearBackBuffer(hdc, v);
    if (v->DrawingStyle >= 0 && v->data && v->drawnLength) RenderWaveform(hdc, v, 0, v->drawnLength);
  }
  ReleaseDC(hwnd, hdc);
}

void ButtonDown(ViewHandle h, WaveformView* v, int x, WPARAM keys) {
  if (Dragging || !Usable(v)) return;
  SetCapture(v->window);
  Dragging = 1;
  if (v->selAnchor != v->selEnd && (keys & MK_SHIFT)) {
    int old = v->selEnd;
    v->selEnd = (SHORT)x;
    NotifyParent(v, WVN_SELCHANGE);
    RepaintBand(v, old, x);
    return;
  }
  int lo = v->selAnchor < v->selEnd ? v->selAnchor : v->selEnd;
  int hi = v->selAnchor < v->selEnd ? v->selEnd : v->selAnchor;
  // The parent hears of the change before the selection goes.
  if (lo != hi) NotifyParent(v, WVN_SELCHANGE);
  v->selAnchor = v->selEnd = (SHORT)x;
  SetViewPosition(h, SelectionStartByte(v->width, v->dataLength, x));
  RepaintBand(v, lo, hi);
}

void MoveOrUp(ViewHandle h, WaveformView* v, int x, bool up) {
  if (!Dragging || !Usable(v)) return;
  if (x < 0) x = 0;
  if (x > v->width) x = v->width;
  int old = v->selEnd;
  v->selEnd = (SHORT)x;
  RepaintBand(v, old, x);
  if (up) {
    ReleaseCapture();
    Dragging = 0;
    int lo = v->selAnchor < v->selEnd ? v->selAnchor : v->selEnd;
    SetViewPosition(h, ReleasePosition(v->width, v->dataLength, lo));
  }
  NotifyParent(v, WVN_SELCHANGE);
}

// The first byte drawn in `column`, or the end of the data past the last.
DWORD ColumnStart(const WaveformView* v, int column) {
  if (column <= 0 || v->width <= 0) return 0;
  if (column >= v->width) return v->dataLength;
  DWORD p = ReleasePosition(v->width, v->dataLength, column);
  while (p < v->dataLength && CaretColumn(v->width, v->dataLength, p) < column) p++;
  return p;
}

void Wheel(ViewHandle h, WaveformView* v, int delta) {
  if (v->dataLength == 0 || v->width <= 0 || delta == 0) return;
  int columns = delta / WHEEL_DELTA;
  if (columns == 0) columns = delta > 0 ? 1 : -1;
  int now = CaretColumn(v->width, v->dataLength, v->position);
  int to = std::max(0, std::min((int)v->width, now - columns));
  if (to != now) SetViewPosition(h, ColumnStart(v, to));
}

}  // namespace

LRESULT WaveformViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    // Sent while the window is made, before it holds its record's handle.
    case WM_NCCREATE:
    case WM_NCCALCSIZE:
    case WM_CREATE:
    case WM_GETMINMAXINFO:
    case WM_MOVE:
    case WM_ACTIVATEAPP:
      return DefWindowProc(hwnd, msg, wParam, lParam);
    default:
      break;
  }
  ViewHandle h = (ViewHandle)GetWindowWord(hwnd, 0);
  WaveformView* v = ReachView(h);
  if (!v) return DefWindowProc(hwnd, msg, wParam, lParam);

  LRESULT result = 0;
  switch (msg) {
    case WM_SIZE:
      v->width = (SHORT)LOWORD(lParam);
      v->height = (SHORT)HIWORD(lParam);
      ResizeBackBuffer(hwnd, v);
      break;
    case WM_SHOWWINDOW:
      MakeBackBuffer(hwnd, v);
      break;
    case WM_PAINT:
      Paint(hwnd, v);
      break;
    case WM_SETCURSOR:
      if (v->enabled) {
        result = DefWindowProc(hwnd, msg, wParam, lParam);
      } else {
        SetCursor((HCURSOR)GetClassWord(v->parent, GCW_HCURSOR));
        result = 1;
      }
      break;
    case WM_LBUTTONDOWN:
      ButtonDown(h, v, GET_X_LPARAM(lParam), wParam);
      break;
    case WM_MOUSEMOVE:
      MoveOrUp(h, v, GET_X_LPARAM(lParam), false);
      break;
    case WM_LBUTTONUP:
      MoveOrUp(h, v, GET_X_LPARAM(lParam), true);
      break;
    case WM_MOUSEWHEEL:
      // A notch moves the position by a column: away from the user to the
      // left.  Not while a device plays or records (the view is disabled)
      // nor during a drag.
      if (v->enabled && !Dragging) Wheel(h, v, GET_WHEEL_DELTA_WPARAM(wParam));
      break;
    case WM_DESTROY:
      if (v->BackBuffer) DeleteObject(v->BackBuffer);
      v->BackBuffer = 0;
      // A drag cannot outlive its window, or the next view would ignore the
      // mouse; the capture may already have gone with the window.
      if (Dragging && (GetCapture() == hwnd || GetCapture() == 0)) {
        if (GetCapture() == hwnd) ReleaseCapture();
        Dragging = 0;
      }
      break;
    default:
      result = DefWindowProc(hwnd, msg, wParam, lParam);
      break;
  }
  ReleaseView(h);
  return result;
}
