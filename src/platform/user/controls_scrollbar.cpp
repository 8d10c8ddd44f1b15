// The SCROLLBAR class and SetScrollPos/SetScrollRange: arrows, page areas
// and a thumb that can be dragged.  The bar only reports (WM_HSCROLL or
// WM_VSCROLL to its parent); the parent moves the thumb with SetScrollPos.
#include <map>

#include "platform/user/controls.h"

namespace {

// Turns mouse, key and wheel input on a bar into scroll messages for its parent, and paints the
// bar from the stored range and position. ScrollProc passes input to handlers that find the part
// under the pointer with HitTest, keep it in the control's record and send the result through
// Report. Painting and hit testing both work from Measure and ThumbAt, so what is drawn is what
// can be hit. The range functions at the end also serve a window's own SB_HORZ and SB_VERT bars,
// whose values live in a map and are merely stored here, not painted.
enum Part { P_NONE, P_LINEUP, P_LINEDOWN, P_PAGEUP, P_PAGEDOWN, P_THUMB };

struct ScrollData : ControlState {
  int min = 0, max = 100, pos = 0;
  Part pressed = P_NONE;  // the part held down by the mouse
  bool inPart = false;    // the mouse is still over it
  int dragOffset = 0;     // mouse offset inside the thumb when the drag began
  int dragPos = 0;        // position shown while the thumb is dragged
  // Set by a key that scrolled, so that the next WM_KEYUP sends one SB_ENDSCROLL and the release
  // of an unrelated key sends none.
  bool keyScroll = false;
};

std::map<std::pair<HWND, int>, ScrollInfoData> g_windowBars;  // SB_HORZ, SB_VERT

const UINT kRepeatTimer = 0x5342;

// Declared ahead because Data and ScrollProc need it, while its definition at the end needs
// ScrollProc.
extern const ControlClass kScrollBar;

// Null for any window that is not a scroll bar, as SetScrollPos(SB_CTL)
// may be given one.
ScrollData* Data(HWND h) { return ControlData<ScrollData>(kScrollBar, h); }

bool Vertical(HWND h) { return (GetWindowLong(h, GWL_STYLE) & SBS_VERT) != 0; }

struct Geometry {
  bool vert;
  int len;      // length along the bar
  int arrow;    // size of each arrow box along the bar
  int trackLo;  // first pixel of the track
  int trackHi;  // one past the last
  int thumb;    // thumb size (0: no thumb)
};

// A vertical bar 16 wide and 100 long gives arrows of 16, a track from 16 up to 84 and a thumb of
// 16.
Geometry Measure(HWND h) {
  RECT rc;
  GetClientRect(h, &rc);
  Geometry g;
  g.vert = Vertical(h);
  int thick = g.vert ? rc.right - rc.left : rc.bottom - rc.top;
  g.len = g.vert ? rc.bottom - rc.top : rc.right - rc.left;
  g.arrow = thick;
  // On a short bar the arrows share the length: 16 wide and 20 long gives two arrows of 10 and an
  // empty track.
  if (2 * g.arrow > g.len) g.arrow = g.len / 2;
  g.trackLo = g.arrow;
  g.trackHi = g.len - g.arrow;
  g.thumb = thick;
  // The thumb needs two spare pixels to move in. At 16 wide, a length of 50 leaves a track of 18
  // and keeps it; 49 does not.
  if (g.trackHi - g.trackLo < g.thumb + 2) g.thumb = 0;
  return g;
}

// Scales a position to the thumb's first pixel. With the track 16 to 84 and a thumb of 16 the span
// is 52, so position 50 of 0..100 lies at 16 + 26 = 42, and 100 at 68, where the thumb just
// touches the far arrow. An empty range or no room gives the track start, which also avoids
// dividing by zero.
int ThumbAt(const Geometry& g, const ScrollData& d, int pos) {
  int span = g.trackHi - g.trackLo - g.thumb;
  if (d.max <= d.min || span <= 0) return g.trackLo;
  long long off = (long long)(pos - d.min) * span / (d.max - d.min);
  return g.trackLo + (int)off;
}

// The inverse of ThumbAt, rounded to the nearest position by adding half the span. With a span of
// 52 and a range of 0..100, a thumb 26 pixels into the track gives (2600 + 26) / 52 = 50. Pixels
// beyond the track are clamped, so the result stays inside the range.
int PosFromThumb(const Geometry& g, const ScrollData& d, int thumbStart) {
  int span = g.trackHi - g.trackLo - g.thumb;
  if (d.max <= d.min || span <= 0) return d.min;
  int off = thumbStart - g.trackLo;
  if (off < 0) off = 0;
  if (off > span) off = span;
  return d.min + (int)(((long long)off * (d.max - d.min) + span / 2) / span);
}

// While the thumb is held the drag position wins, so a SetScrollPos from the parent during the
// drag does not pull the drawn thumb from under the mouse.
int ShownPos(const ScrollData& d) { return d.pressed == P_THUMB ? d.dragPos : d.pos; }

// Looks just at the coordinate along the bar, so a pointer that has slid off sideways, or past an
// end, still counts as over a part. P_NONE comes back for a window without a record.
Part HitTest(HWND h, POINT p) {
  ScrollData* d = Data(h);
  if (!d) return P_NONE;
  Geometry g = Measure(h);
  int at = g.vert ? p.y : p.x;
  if (at < g.trackLo) return P_LINEUP;
  if (at >= g.trackHi) return P_LINEDOWN;
  // With no thumb the two halves of the track serve as the page areas; PaintPressedPage splits at
  // the same middle.
  if (g.thumb == 0) return at < (g.trackLo + g.trackHi) / 2 ? P_PAGEUP : P_PAGEDOWN;
  int t = ThumbAt(g, *d, ShownPos(*d));
  if (at < t) return P_PAGEUP;
  if (at >= t + g.thumb) return P_PAGEDOWN;
  return P_THUMB;
}

// Takes the full thickness from rc and the stretch from lo up to, not including, hi along the bar.
RECT Span(const Geometry& g, const RECT& rc, int lo, int hi) {
  RECT r = rc;
  if (g.vert) {
    r.top = lo;
    r.bottom = hi;
  } else {
    r.left = lo;
    r.right = hi;
  }
  return r;
}

void DrawArrow(HDC dc, const RECT& box, int dir, bool enabled, bool down) {
  // dir: 0 up, 1 down, 2 left, 3 right.
  int cx = (box.left + box.right) / 2 + (down ? 1 : 0);
  // A pressed arrow shifts one pixel right and down, with its box.
  int cy = (box.top + box.bottom) / 2 + (down ? 1 : 0);
  int size = ((box.right - box.left) < (box.bottom - box.top) ? (box.right - box.left)
                                                              : (box.bottom - box.top)) / 4;
  if (size < 2) size = 2;
  COLORREF c = enabled ? CLR_DARK : CLR_SHADOW;
  for (int i = 0; i < size; i++) {
    int half = i;
    switch (dir) {
      case 0: UiHLine(dc, cx - half, cx + half + 1, cy - size / 2 + i, c); break;
      case 1: UiHLine(dc, cx - half, cx + half + 1, cy + size / 2 - i, c); break;
      case 2: UiVLine(dc, cx - size / 2 + i, cy - half, cy + half + 1, c); break;
      case 3: UiVLine(dc, cx + size / 2 - i, cy - half, cy + half + 1, c); break;
    }
  }
}

// Boxes big enough get the deeper bevel.
void DrawBox(HDC dc, const RECT& r, bool down) {
  bool big = r.right - r.left > 10 && r.bottom - r.top > 10;
  UiButtonBox(dc, r, down, big ? 2 : 1);
}

// The page area between the thumb and the arrow, drawn dark while held.
void PaintPressedPage(HDC dc, const Geometry& g, const RECT& rc, const ScrollData& d) {
  if (!d.inPart || (d.pressed != P_PAGEUP && d.pressed != P_PAGEDOWN)) return;
  int mid = (g.trackLo + g.trackHi) / 2;
  RECT pr;
  if (d.pressed == P_PAGEUP)
    pr = Span(g, rc, g.trackLo, g.thumb ? ThumbAt(g, d, ShownPos(d)) : mid);
  else
    pr = Span(g, rc, g.thumb ? ThumbAt(g, d, ShownPos(d)) + g.thumb : mid, g.trackHi);
  // Shrinks the fill across the bar, not along it, so the outline painted before it stays visible
  // at the sides.
  InflateRect(&pr, g.vert ? -1 : 0, g.vert ? 0 : -1);
  UiFill(dc, pr, CLR_DARK);
}

// Paints from back to front: track, outline, held page area, arrows, then the thumb on top.
void Paint(HWND h, HDC dc, ControlState* st) {
  ScrollData* d = static_cast<ScrollData*>(st);
  RECT rc;
  GetClientRect(h, &rc);
  Geometry g = Measure(h);
  // An empty range looks like a disabled bar, with grey arrows and no thumb. OnButtonDown refuses
  // presses in that state too.
  bool enabled = IsWindowEnabled(h) && d->max > d->min;
  HBRUSH track = ControlColor(h, dc, CTLCOLOR_SCROLLBAR);
  RECT tr = Span(g, rc, g.trackLo, g.trackHi);
  FillRect(dc, &tr, track);
  // A light dither over the track, so the raised thumb stands out.
  for (int y = tr.top; y < tr.bottom; y++)
    for (int x = tr.left + ((y + tr.left) & 1); x < tr.right; x += 2) SetPixel(dc, x, y, CLR_LIGHT);
  UiFrame(dc, rc, CLR_DARK);
  PaintPressedPage(dc, g, rc, *d);
  RECT a1 = Span(g, rc, 0, g.arrow), a2 = Span(g, rc, g.len - g.arrow, g.len);
  bool d1 = d->pressed == P_LINEUP && d->inPart, d2 = d->pressed == P_LINEDOWN && d->inPart;
  DrawBox(dc, a1, d1);
  DrawBox(dc, a2, d2);
  DrawArrow(dc, a1, g.vert ? 0 : 2, enabled, d1);
  DrawArrow(dc, a2, g.vert ? 1 : 3, enabled, d2);
  if (g.thumb && enabled) {
    int t = ThumbAt(g, *d, ShownPos(*d));
    RECT th = Span(g, rc, t, t + g.thumb);
    DrawBox(dc, th, false);
    if (d->focus) {
      RECT f = th;
      InflateRect(&f, -3, -3);
      UiFocusRect(dc, f);
    }
  }
}

// SendMessage returns after the parent has handled the report, so a position it sets in answer is
// already stored when the caller redraws. The position travels in 16 bits of lp.
void Report(HWND h, int code, int pos) {
  HWND parent = GetParent(h);
  if (!parent) return;
  SendMessage(parent, Vertical(h) ? WM_VSCROLL : WM_HSCROLL, (WPARAM)code,
              MAKELPARAM((WORD)(SHORT)pos, h));
}

int CodeOf(Part p) {
  switch (p) {
    case P_LINEUP: return SB_LINEUP;
    case P_LINEDOWN: return SB_LINEDOWN;
    case P_PAGEUP: return SB_PAGEUP;
    case P_PAGEDOWN: return SB_PAGEDOWN;
    default: return -1;
  }
}

// Runs on each timer tick and asks for the live cursor, because the thumb can move under a mouse
// that stands still. Once a paged thumb reaches the pointer, HitTest no longer gives the held part
// and the reports pause; they resume if the pointer is over that part again.
void Repeat(HWND h) {
  ScrollData* d = Data(h);
  if (!d || d->pressed == P_NONE || d->pressed == P_THUMB) return;
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(h, &p);
  Part now = HitTest(h, p);
  d->inPart = (now == d->pressed);
  if (d->inPart) Report(h, CodeOf(d->pressed), 0);
  ControlRedraw(h);
}

LRESULT OnButtonDown(HWND h, ScrollData* d, LPARAM lp) {
  if (d->max <= d->min) return 0;
  if ((GetWindowLong(h, GWL_STYLE) & WS_TABSTOP) && GetFocus() != h) SetFocus(h);
  POINT p = ControlPoint(lp);
  Part part = HitTest(h, p);
  if (part == P_NONE) return 0;
  d->pressed = part;
  d->inPart = true;
  // Capture brings moves and the release here even when the mouse leaves the bar.
  SetCapture(h);
  if (part == P_THUMB) {
    Geometry g = Measure(h);
    d->dragPos = d->pos;
    // A thumb starting at 42 and pressed at 47 gives an offset of 5. DragThumb subtracts it, so
    // the thumb does not jump to the pointer.
    d->dragOffset = (g.vert ? p.y : p.x) - ThumbAt(g, *d, d->pos);
  } else {
    Report(h, CodeOf(part), 0);
    // The first step has been reported already; the repeat waits 400 ms, so a short click scrolls
    // once.
    SetTimer(h, kRepeatTimer, 400, nullptr);
  }
  ControlRedraw(h);
  return 0;
}

void DragThumb(HWND h, ScrollData* d, POINT p) {
  Geometry g = Measure(h);
  RECT rc;
  GetClientRect(h, &rc);
  // Far off the bar sideways, the thumb snaps back, as it always has.
  int side = g.vert ? p.x : p.y;
  int thick = g.vert ? rc.right : rc.bottom;
  int np;
  // For a vertical bar 16 wide the limits are x below -48 or above 64.
  if (side < -thick * 3 || side > thick * 4)
    np = d->pos;
  else
    np = PosFromThumb(g, *d, (g.vert ? p.y : p.x) - d->dragOffset);
  // Several pixels can map to one position, so a report goes out only when the position really
  // changes. d->pos is left alone, as it is the place to snap back to.
  if (np != d->dragPos) {
    d->dragPos = np;
    Report(h, SB_THUMBTRACK, np);
    ControlRedraw(h);
  }
}

LRESULT OnMouseMove(HWND h, ScrollData* d, LPARAM lp) {
  if (d->pressed == P_NONE) return 0;
  POINT p = ControlPoint(lp);
  if (d->pressed == P_THUMB) {
    DragThumb(h, d, p);
  } else {
    // A move just updates the pressed look; the timer does the repeating.
    bool in = HitTest(h, p) == d->pressed;
    if (in != d->inPart) {
      d->inPart = in;
      ControlRedraw(h);
    }
  }
  return 0;
}

LRESULT OnButtonUp(HWND h, ScrollData* d) {
  if (d->pressed == P_NONE) return 0;
  Part part = d->pressed;
  // Cleared before the reports, so ShownPos goes back to d->pos. The parent has to store the
  // position sent with SB_THUMBPOSITION, or the thumb is drawn at its old place.
  d->pressed = P_NONE;
  KillTimer(h, kRepeatTimer);
  ReleaseCapture();
  if (part == P_THUMB) Report(h, SB_THUMBPOSITION, d->dragPos);
  Report(h, SB_ENDSCROLL, 0);
  ControlRedraw(h);
  return 0;
}

LRESULT OnKeyDown(HWND h, ScrollData* d, WPARAM wp, LPARAM lp) {
  if (!IsWindowEnabled(h)) return 0;
  int code = -1;
  bool vert = Vertical(h);
  switch (wp) {
    case VK_UP: code = vert ? SB_LINEUP : -1; break;
    case VK_DOWN: code = vert ? SB_LINEDOWN : -1; break;
    case VK_LEFT: code = vert ? -1 : SB_LINELEFT; break;
    case VK_RIGHT: code = vert ? -1 : SB_LINERIGHT; break;
    case VK_PRIOR: code = SB_PAGEUP; break;
    case VK_NEXT: code = SB_PAGEDOWN; break;
    case VK_HOME: code = SB_TOP; break;
    case VK_END: code = SB_BOTTOM; break;
  }
  // Arrow keys across the bar's direction, and keys not listed, get the default handling.
  if (code < 0) return DefWindowProc(h, WM_KEYDOWN, wp, lp);
  d->keyScroll = true;
  Report(h, code, 0);
  return 0;
}

// A notch is a line: away from the user up (or left), towards the user
// down (or right), as the arrow keys.
LRESULT OnWheel(HWND h, WPARAM wp) {
  if (!IsWindowEnabled(h)) return 0;
  int delta = GET_WHEEL_DELTA_WPARAM(wp);
  int lines = delta / WHEEL_DELTA;
  // A turn smaller than a full notch still moves one line: 240 gives 2 lines, 40 gives 1.
  if (lines == 0) lines = delta > 0 ? 1 : -1;
  // The parent may destroy the bar while handling a report, so the window is checked before each
  // one.
  for (int i = 0; i < (lines < 0 ? -lines : lines) && IsWindow(h); i++)
    Report(h, lines > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
  if (IsWindow(h)) Report(h, SB_ENDSCROLL, 0);
  return 0;
}

LRESULT ScrollProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  ScrollData* d = Data(h);
  if (!d) return ControlDefProc(kScrollBar, h, msg, wp, lp);
  switch (msg) {
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
    // With CS_DBLCLKS the second of two quick clicks arrives as a double click; it has to count as
    // a press or fast clicking would lose steps.
    case WM_LBUTTONDBLCLK: return OnButtonDown(h, d, lp);
    case WM_MOUSEMOVE: return OnMouseMove(h, d, lp);
    case WM_LBUTTONUP: return OnButtonUp(h, d);
    case WM_TIMER:
      if (wp != kRepeatTimer) break;
      // Setting the same timer again replaces the 400 ms delay with 50 ms for the following ticks.
      SetTimer(h, kRepeatTimer, 50, nullptr);
      Repeat(h);
      return 0;
    case WM_KEYDOWN: return OnKeyDown(h, d, wp, lp);
    case WM_MOUSEWHEEL: return OnWheel(h, wp);
    case WM_KEYUP:
      if (!d->keyScroll) break;
      d->keyScroll = false;
      Report(h, SB_ENDSCROLL, 0);
      return 0;
  }
  return ControlDefProc(kScrollBar, h, msg, wp, lp);
}

// Scroll bars keep no font of their own.
const ControlClass kScrollBar = {"SCROLLBAR", CS_GLOBALCLASS | CS_DBLCLKS, IDC_ARROW, ScrollProc,
                                 ControlMake<ScrollData>, Paint, CTL_NOFONT};

}  // namespace

void RegisterScrollBarClass() { RegisterControl(kScrollBar); }

// Finds where a bar's values are kept: in the control's record, through *ctl, for SB_CTL, or in
// the returned map entry for a window's own bar. At most one of the two is set, and both are null
// for a bad bar or window.
static ScrollInfoData* BarOf(HWND hwnd, int bar, ScrollData** ctl) {
  *ctl = nullptr;
  if (bar == SB_CTL) {
    *ctl = Data(hwnd);
    return nullptr;
  }
  if (bar != SB_HORZ && bar != SB_VERT) return nullptr;
  if (!IsWindow(hwnd)) return nullptr;
  // The lookup creates a missing entry, even for a getter. Map entries do not move, so the pointer
  // stays good while others are added.
  return &g_windowBars[{hwnd, bar}];
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  ScrollData* c;
  ScrollInfoData* w = BarOf(hwnd, bar, &c);
  int *pmin, *pmax, *ppos;
  if (c) {
    pmin = &c->min, pmax = &c->max, ppos = &c->pos;
  } else if (w) {
    pmin = &w->min, pmax = &w->max, ppos = &w->pos;
  } else {
    return 0;
  }
  int old = *ppos;
  // The range may be given with its ends reversed, so they are sorted before clamping: 130 in
  // 0..100 is stored as 100.
  int lo = *pmin < *pmax ? *pmin : *pmax, hi = *pmin < *pmax ? *pmax : *pmin;
  if (pos < lo) pos = lo;
  if (pos > hi) pos = hi;
  *ppos = pos;
  if (c && redraw && old != pos) InvalidateRect(hwnd, nullptr, FALSE);
  return old;
}

int GetScrollPos(HWND hwnd, int bar) {
  ScrollData* c;
  ScrollInfoData* w = BarOf(hwnd, bar, &c);
  if (c) return c->pos;
  return w ? w->pos : 0;
}

void SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw) {
  ScrollData* c;
  ScrollInfoData* w = BarOf(hwnd, bar, &c);
  if (c) {
    c->min = min;
    c->max = max;
    int lo = min < max ? min : max, hi = min < max ? max : min;
    // A narrower range pulls the position in: 80 becomes 50 when the range turns to 0..50. The
    // parent is not told.
    if (c->pos < lo) c->pos = lo;
    if (c->pos > hi) c->pos = hi;
    if (redraw) InvalidateRect(hwnd, nullptr, FALSE);
  } else if (w) {
    w->min = min;
    w->max = max;
    if (w->pos < min) w->pos = min;
    if (w->pos > max) w->pos = max;
  }
}

// Either pointer may be null. A bar that cannot be found reads as 0..0.
void GetScrollRange(HWND hwnd, int bar, int* min, int* max) {
  ScrollData* c;
  ScrollInfoData* w = BarOf(hwnd, bar, &c);
  int lo = 0, hi = 0;
  if (c) {
    lo = c->min;
    hi = c->max;
  } else if (w) {
    lo = w->min;
    hi = w->max;
  }
  if (min) *min = lo;
  if (max) *max = hi;
}
