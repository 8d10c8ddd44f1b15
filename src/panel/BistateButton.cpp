// The two-state button: its state in a local block, the mouse tracking
// with the capture like a push button, and its painting.  A click that ends
// over the button tells the parent with BIM_CLICKED.
#include "panel/BistateButton.h"

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"

// Runs and draws a small push button whose state is two words in a movable local block, with the
// block's handle kept in the window's extra word. WM_CREATE makes the block, WM_DESTROY frees it,
// and between them the window procedure locks it just long enough to read or change it. A press
// takes the capture and sets ButtonCapture, one flag shared by the buttons; moves then switch the
// pressed bit, and the release gives the capture back and reports a click if the bit is still set.
// Painting works from a copy of the state.
WORD ButtonCapture = 0;

#define BUTTON_FACE RGB(192, 192, 192)

BOOL RegisterBistateClass(HINSTANCE inst) {
  WNDCLASS wc = {};
  wc.style = 0;
  wc.lpfnWndProc = BistateButtonProc;
  wc.cbClsExtra = 0;
  // Room for one 16-bit word, the handle of the state block.
  wc.cbWndExtra = 2;
  wc.hInstance = inst;
  wc.hIcon = 0;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.hbrBackground = 0;  // the button paints all of itself
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = BISTATE_CLASS;
  return RegisterClass(&wc) != 0;
}

void PaintBistateButton(HWND hwnd, const BistateState* state) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  const int l = rc.left, t = rc.top, r = rc.right, b = rc.bottom;
  // The whole client area, not only the update region: the frame and the
  // face always come out whole.
  HDC dc = GetDC(hwnd);
  if (!dc) return;
  HINSTANCE inst = (HINSTANCE)GetWindowWord(hwnd, GWW_HINSTANCE);
  HBITMAP face = LoadBitmap(inst ? inst : ZEL_HINSTANCE, state->bitmapId);
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ oldBitmap = 0;
  int hw = 0, bh = 0;
  // Without a bitmap hw stays 0: background and frame are still drawn, and the copy below is
  // skipped.
  if (face && mem) {
    oldBitmap = SelectObject(mem, face);
    BITMAP bm = {};
    GetObject(face, sizeof bm, &bm);
    // The bitmap holds two faces side by side, normal on the left and greyed on the right: one 48
    // pixels wide gives hw = 24, and a greyed button copies from x = 24.
    hw = bm.bmWidth / 2;
    bh = bm.bmHeight;
  }

  HBRUSH brush = CreateSolidBrush(BUTTON_FACE);
  FillRect(dc, &rc, brush);
  HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HPEN grey = CreatePen(PS_SOLID, 2, RGB(128, 128, 128));
  HGDIOBJ oldPen = SelectObject(dc, black);

  // The outer frame without its four corner pixels.
  MoveTo(dc, l + 1, t);
  // LineTo leaves out its end point, so this covers l + 1 to r - 2 and spares both corners.
  LineTo(dc, r - 1, t);
  MoveTo(dc, l + 1, b - 1);
  LineTo(dc, r - 1, b - 1);
  MoveTo(dc, l, t + 1);
  LineTo(dc, l, b - 1);
  MoveTo(dc, r - 1, t + 1);
  LineTo(dc, r - 1, b - 1);

  int d;
  bool greyed;
  // Pressed wins over disabled: with both bits set the button is drawn sunk with its normal face.
  if (state->stateBits & BIS_PRESSED) {
    // Sunk: a black inner line along the top and left.
    MoveTo(dc, l + 1, t + 1);
    LineTo(dc, r - 2, t + 1);
    MoveTo(dc, l + 1, t + 2);
    LineTo(dc, l + 1, b - 2);
    d = 1;
    greyed = false;
  } else {
    SelectObject(dc, grey);
    MoveTo(dc, l + 2, b - 2);
    LineTo(dc, r - 2, b - 2);
    MoveTo(dc, r - 2, t + 2);
    LineTo(dc, r - 2, b - 2);
    SelectObject(dc, white);
    MoveTo(dc, l + 1, t + 1);
    LineTo(dc, r - 2, t + 1);
    MoveTo(dc, l + 1, t + 2);
    LineTo(dc, l + 1, b - 2);
    d = 0;
    greyed = (state->stateBits & BIS_DISABLED) != 0;
  }

  if (face && mem && hw > 0) {
    // Signed halving that truncates toward zero, so a face larger than the
    // button is clipped about the centre.
    int x = (r - l - hw) / 2 + d + l;
    // When sunk, d moves the face one pixel right and down: a face 16 high in a button 22 high
    // starts at 3, or at 4 when pressed.
    int y = (b - t - bh) / 2 + d + t;
    BitBlt(dc, x, y, hw, bh, mem, greyed ? hw : 0, 0, SRCCOPY);
  }

  if (mem && oldBitmap) SelectObject(mem, oldBitmap);
  if (face) DeleteObject(face);
  // A pen must be out of the DC before it is deleted.
  SelectObject(dc, oldPen);
  DeleteObject(black);
  DeleteObject(white);
  DeleteObject(grey);
  DeleteObject(brush);
  if (mem) DeleteDC(mem);
  ReleaseDC(hwnd, dc);
}

namespace {

// The button's state block, or 0 when it has none.
HLOCAL StateOf(HWND hwnd) { return (HLOCAL)GetWindowWord(hwnd, 0); }

void RepaintNow(HWND hwnd) {
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
}

// Presses or releases the button as the pointer enters or leaves it.
void TrackPointer(HWND hwnd, HLOCAL h, LPARAM lParam) {
  BistateState* s = (BistateState*)LocalLock(h);
  if (!s) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  // Under capture the pointer can be left of or above the button, so the coordinates are read as
  // signed: 0xFFFF is -1, outside, not 65535.
  POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  WORD old = s->stateBits;
  if (PtInRect(&rc, pt))
    s->stateBits |= BIS_PRESSED;
  else
    s->stateBits &= ~BIS_PRESSED;
  bool changed = s->stateBits != old;
  // Unlocked first because RepaintNow has WM_PAINT handled before it returns, and that locks the
  // block again.
  LocalUnlock(h);
  if (changed) RepaintNow(hwnd);
}

}  // namespace

LRESULT BistateButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    HLOCAL h = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, sizeof(BistateState));
    if (h) {
      if (BistateState* s = (BistateState*)LocalLock(h)) {
        s->bitmapId = BISTATE_NO_FACE;
        s->stateBits = 0;
        LocalUnlock(h);
        SetWindowWord(hwnd, 0, h);
      } else {
        LocalFree(h);
      }
    }
    return 0;
  }
  HLOCAL h = StateOf(hwnd);
  // Takes the messages before WM_CREATE and after WM_DESTROY, and those of a button whose block
  // could not be made.
  if (!h) return DefWindowProc(hwnd, msg, wParam, lParam);

  switch (msg) {
    case WM_DESTROY:
      // Cleared before the free, so messages that follow find no block.
      SetWindowWord(hwnd, 0, 0);
      LocalFree(h);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      if (BistateState* s = (BistateState*)LocalLock(h)) {
        BistateState copy = *s;
        LocalUnlock(h);
        PaintBistateButton(hwnd, &copy);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_COMMAND:
      return 0;
    case WM_LBUTTONDOWN: {
      BistateState* s = (BistateState*)LocalLock(h);
      bool disabled = !s || (s->stateBits & BIS_DISABLED);
      if (s) LocalUnlock(h);
      if (disabled) return 0;
      if (!ButtonCapture) {
        SetCapture(hwnd);
        ButtonCapture = 1;
      }
      TrackPointer(hwnd, h, lParam);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (ButtonCapture) TrackPointer(hwnd, h, lParam);
      return 0;
    case WM_LBUTTONUP: {
      if (!ButtonCapture) return 0;
      ReleaseCapture();
      ButtonCapture = 0;
      BistateState* s = (BistateState*)LocalLock(h);
      if (!s) return 0;
      // The bit reflects the last press or move tracked; the position in this message is not
      // looked at.
      bool pressed = (s->stateBits & BIS_PRESSED) != 0;
      s->stateBits &= ~BIS_PRESSED;
      LocalUnlock(h);
      if (pressed) {
        RepaintNow(hwnd);
        // Sent last, with capture, flag and pressed bit already cleared, so the parent's handler
        // finds the button at rest.
        SendMessage(GetParent(hwnd), BIM_CLICKED, (WPARAM)(WORD)GetDlgCtrlID(hwnd),
                    MAKELPARAM(hwnd, 0));
      }
      return 0;
    }
    case BIM_GETSTATE: {
      BistateState* s = (BistateState*)LocalLock(h);
      if (!s) return 0;
      WORD bits = s->stateBits;
      LocalUnlock(h);
      return bits;
    }
    // Either one replaces its whole word without repainting; the new value shows at the next
    // paint.
    case BIM_SETSTATE:
    case BIM_SETBITMAP: {
      BistateState* s = (BistateState*)LocalLock(h);
      if (!s) return 0;
      if (msg == BIM_SETSTATE)
        s->stateBits = (WORD)wParam;
      else
        s->bitmapId = (WORD)wParam;
      LocalUnlock(h);
      return 0;
    }
    case BIM_ENABLE: {
      BistateState* s = (BistateState*)LocalLock(h);
      if (!s) return 0;
      if (wParam)
        s->stateBits &= ~BIS_DISABLED;
      else
        s->stateBits |= BIS_DISABLED;
      LocalUnlock(h);
      RepaintNow(hwnd);
      return 0;
    }
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}
