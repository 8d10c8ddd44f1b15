// Windows: the handle table, creation and destruction with their
// messages, the parent/child tree and z-order, the non-client sizes, the
// top-level pixel surfaces, and the extra window bytes.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/user/internal.h"
#include "platform/user/windowcore.h"

namespace {
// Indexed directly by the handle. A slot owns its Wnd from CreateWindowEx until NcDestroyAndFree
// deletes it; a null slot means that no such window lives. Slots 0 and 0xFFFF stay empty, as
// AllocHandle gives out neither.
Wnd* g_table[65536];
// Runs on instead of going back to freed slots, so a handle just given up is not handed out again
// at once and a stale copy of it finds an empty slot for a while.
HWND g_nextHandle = 1;
std::vector<HWND> g_topLevels;  // topmost first
// What a back-end leaves out: nothing to show, the caller's figures for
// the screen, and the queue's own condition to sleep on.
void NoWindow(HWND) {}
void NoWindowFlag(HWND, bool) {}
void NoDirty(HWND, RECT) {}
void NoCall() {}
void NoCursor(HCURSOR) {}
void NoScreenSize(int*, int*) {}

DisplayDriver Complete(const DisplayDriver* in) {
  DisplayDriver d = {};
  if (in) d = *in;
  if (!d.name) d.name = "none";
  if (!d.windowCreated) d.windowCreated = NoWindow;
  if (!d.windowDestroyed) d.windowDestroyed = NoWindow;
  if (!d.windowShown) d.windowShown = NoWindowFlag;
  if (!d.windowMoved) d.windowMoved = NoWindow;
  if (!d.windowTitle) d.windowTitle = NoWindow;
  if (!d.windowIconic) d.windowIconic = NoWindowFlag;
  if (!d.windowDirty) d.windowDirty = NoDirty;
  if (!d.flush) d.flush = NoCall;
  if (!d.setCursor) d.setCursor = NoCursor;
  if (!d.poll) d.poll = NoCall;
  if (!d.wait) d.wait = QueueWaitForNews;
  if (!d.wake) d.wake = NoCall;
  if (!d.captureChanged) d.captureChanged = NoWindow;
  if (!d.screenSize) d.screenSize = NoScreenSize;
  if (!d.windowActivated) d.windowActivated = NoWindowFlag;
  return d;
}

DisplayDriver g_driver = Complete(nullptr);
const HWND kDesktop = 0xFFFF;

// Tries each usable handle once, 1 to 0xFFFE, which makes 65534 tries. After 0xFFFE the counter
// would reach the desktop's handle and goes back to 1 instead. The answer is 0 when every slot is
// taken.
HWND AllocHandle() {
  for (int tries = 0; tries < 65534; tries++) {
    HWND h = g_nextHandle++;
    if (g_nextHandle == kDesktop || g_nextHandle == 0) g_nextHandle = 1;
    if (h != 0 && h != kDesktop && !g_table[h]) return h;
  }
  return 0;
}

void ScreenSize(int* w, int* h) {
  *w = 1024;
  *h = 768;
  // The driver may leave both figures untouched, as NoScreenSize does; the 1024 x 768 set before
  // the call then stands.
  g_driver.screenSize(w, h);
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

void RemoveFrom(std::vector<HWND>& v, HWND h) { v.erase(std::remove(v.begin(), v.end(), h), v.end()); }

// Makes the top-level surface match the window; keeps the old pixels in
// the top-left corner.
void ResizeSurface(Wnd* w) {
  // The surface holds what lies inside the frame and below the caption; a menu bar is not
  // subtracted and so is part of it. With a frame of 4 and a caption of 19, a 480 x 320 window
  // gets 472 x 293 pixels.
  NcMetrics m = WndNcMetrics(w->style, false);
  int sw = std::max(0, Width(w->rect) - 2 * m.frameX);
  int sh = std::max(0, Height(w->rect) - 2 * m.frameY - m.caption);
  if (w->surf && w->surf->gs.width == sw && w->surf->gs.height == sh) return;
  auto s = std::make_unique<Wnd::Surface>();
  // At least one pixel is allocated, so that data() points at something even when the window has
  // shrunk to nothing. New area shows the window colour until it is painted.
  s->pixels.assign((size_t)std::max(1, sw * sh), 0xFFFFFFu & GetSysColor(COLOR_WINDOW));
  if (w->surf) {
    const GdiSurface& o = w->surf->gs;
    // Copied row by row because the strides differ: going from 100 to 60 pixels wide, row 2 moves
    // from offset 200 to offset 120 and loses its last 40 pixels.
    for (int y = 0; y < std::min(sh, o.height); y++)
      memcpy(&s->pixels[(size_t)y * sw], &o.pixels[(size_t)y * o.stride],
             sizeof(uint32_t) * (size_t)std::min(sw, o.width));
  }
  s->gs.pixels = s->pixels.data();
  s->gs.width = sw;
  s->gs.height = sh;
  s->gs.stride = sw;
  if (w->surf) PaintRetireSurface(std::move(w->surf));
  w->surf = std::move(s);
}

// WM_SIZE goes out before WM_MOVE. The position sent is that of the client area, not of the frame:
// a window at 40 with client.left 4 reports 44, in parent client coordinates for a child and in
// screen coordinates for a top-level window.
void SendSizeMove(Wnd* w) {
  HWND h = w->h;
  int cw = Width(w->client), ch = Height(w->client);
  SendMessage(h, WM_SIZE, w->iconic ? SIZE_MINIMIZED : SIZE_RESTORED, MAKELPARAM(cw, ch));
  // A window procedure may destroy its own window while it handles a message, which frees the Wnd.
  // So the handle is kept across SendMessage and the pointer looked up again; any new code that
  // sends a message here must do the same.
  if (!(w = WndGet(h))) return;
  POINT p{w->rect.left + w->client.left, w->rect.top + w->client.top};
  SendMessage(h, WM_MOVE, 0, MAKELPARAM(p.x, p.y));
}

// Asks the window for its client area (WM_NCCALCSIZE) and keeps it in
// window coordinates.
void CalcClient(Wnd* w) {
  NCCALCSIZE_PARAMS p{};
  p.rgrc[0] = w->rect;
  p.rgrc[1] = w->rect;
  p.rgrc[2] = w->rect;
  HWND h = w->h;
  // With wParam 0 a procedure may take lParam for a plain RECT. rgrc[0] is the first member, so
  // either reading changes the same rectangle, which goes in as the window's and comes back as the
  // client's.
  SendMessage(h, WM_NCCALCSIZE, 0, (LPARAM)&p);
  if (!(w = WndGet(h))) return;
  RECT c = p.rgrc[0];
  // An answer turned inside out, as when the frame is larger than the window, becomes an empty
  // area, so that the client width and height are not negative.
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  OffsetRect(&c, -w->rect.left, -w->rect.top);
  w->client = c;
}

// First half of the teardown: WM_DESTROY goes to the window and then down through its children,
// while all of them still exist. Nothing is freed here.
void DestroyMessages(HWND h) {
  if (!WndGet(h)) return;
  SendMessage(h, WM_DESTROY, 0, 0);
  Wnd* w = WndGet(h);
  if (!w) return;
  // A copy, because a child's procedure may destroy windows and so change the parent's own list
  // during the loop.
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) {
    Wnd* cw = WndGet(c);
    // Makes DestroyWindow refuse this child if its procedure calls it from WM_DESTROY; otherwise a
    // second teardown would start inside the first.
    if (cw) cw->destroying = true;
    DestroyMessages(c);
  }
}

// Second half of the teardown, from the leaves upwards: the children are gone before their parent
// gets WM_NCDESTROY, its last message. After that message the window is taken out of everything
// that knows its handle.
void NcDestroyAndFree(HWND h) {
  Wnd* w = WndGet(h);
  if (!w) return;
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) NcDestroyAndFree(c);
  SendMessage(h, WM_NCDESTROY, 0, 0);
  w = WndGet(h);
  if (!w) return;
  // GetMenu needs the window still in the table, so the menu is fetched now and destroyed only
  // after the window has gone.
  HMENU menu = (w->parent == 0 && w->created) ? GetMenu(h) : 0;
  // Handles are used again in time. A timer left behind would deliver its WM_TIMER to whichever
  // window got this number next.
  TimersRemoveWindow(h);
  QueueRemoveWindow(h);
  InputWindowDestroyed(h);
  if (w->parent) {
    if (Wnd* p = WndGet(w->parent)) RemoveFrom(p->children, h);
  } else {
    RemoveFrom(g_topLevels, h);
    g_driver.windowDestroyed(h);
      if (w->surf) PaintRetireSurface(std::move(w->surf));
  }
  QueueSetAlive(h, false);
  w->cls->windows--;
  // The slot is emptied before the delete, so that WndGet cannot return a pointer to freed memory.
  g_table[h] = nullptr;
  delete w;
  if (menu) DestroyMenu(menu);
}
}  // namespace

// ---- Shared helpers ------------------------------------------------------

void UserSetDisplayDriver(const DisplayDriver* driver) {
  DisplayDriver d = Complete(driver);  // `driver` may be the installed table itself
  QueueSetWakeDriver(d.wake);  // returns once no other thread is inside the old one
  g_driver = d;
}
const DisplayDriver* UserDisplayDriver() { return &g_driver; }

// Null for 0, for a destroyed window and for the desktop, which has no Wnd; functions that accept
// the desktop test for kDesktop first.
Wnd* WndGet(HWND h) { return h ? g_table[h] : nullptr; }

// A window counts as its own ancestor. Only parent links are followed, so the owner of a pop-up is
// not an ancestor of it.
bool WndIsAncestor(HWND ancestor, HWND h) {
  for (Wnd* w = WndGet(h); w; w = WndGet(w->parent))
    if (w->h == ancestor) return true;
  return false;
}

// Stops at the first window without a parent. An owned dialog is therefore its own top level, not
// part of its owner's.
HWND WindowTopLevel(HWND hwnd) {
  Wnd* w = WndGet(hwnd);
  while (w && w->parent) w = WndGet(w->parent);
  return w ? w->h : 0;
}

std::vector<HWND> WindowTopLevels() {
  // The result is a copy in handle order, not z-order, so a caller may destroy windows while
  // walking through it.
  std::vector<HWND> v(g_topLevels.rbegin(), g_topLevels.rend());
  std::sort(v.begin(), v.end());  // handles grow with age
  return v;
}

NcMetrics WndNcMetrics(DWORD style, bool child) {
  NcMetrics m{0, 0, 0};
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so it needs the full comparison;
  // either bit alone means a plain border or a dialog frame. For the frame size the thick frame
  // wins over the border, and the border over the dialog frame.
  bool caption = (style & WS_CAPTION) == WS_CAPTION;
  if (style & WS_THICKFRAME) {
    m.frameX = GetSystemMetrics(SM_CXFRAME);
    m.frameY = GetSystemMetrics(SM_CYFRAME);
  } else if (caption || (style & WS_BORDER)) {
    m.frameX = GetSystemMetrics(SM_CXBORDER);
    m.frameY = GetSystemMetrics(SM_CYBORDER);
  } else if (style & WS_DLGFRAME) {
    m.frameX = GetSystemMetrics(SM_CXDLGFRAME);
    m.frameY = GetSystemMetrics(SM_CYDLGFRAME);
  }
  // The caption's lower edge line is the border's own width.
  if (caption) m.caption = GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYBORDER);
  return m;
}

int WndMenuBarHeight(const Wnd* w) {
  if (!w || w->parent || (w->style & WS_CHILD)) return 0;
  HMENU m = GetMenu(w->h);
  if (!m) return 0;
  NcMetrics nc = WndNcMetrics(w->style, false);
  return MenuBarHeight(m, Width(w->rect) - 2 * nc.frameX);
}

// Works with WndClientScreenOrigin in turns up the parent chain, because a child's rect is
// relative to its parent's client area. A child at (10,10) in a window at (100,50) whose client
// starts at (4,23) lies at (114,83).
POINT WndScreenOrigin(const Wnd* w) {
  POINT p{w->rect.left, w->rect.top};
  if (w->parent) {
    Wnd* pw = WndGet(w->parent);
    if (pw) {
      POINT o = WndClientScreenOrigin(pw);
      p.x += o.x;
      p.y += o.y;
    }
  }
  return p;
}

POINT WndClientScreenOrigin(const Wnd* w) {
  POINT p = WndScreenOrigin(w);
  p.x += w->client.left;
  p.y += w->client.top;
  return p;
}

// The distance from the window's corner to the first pixel of its surface. It must use the same
// metrics as ResizeSurface, or drawing and pixels drift apart.
POINT WindowSurfaceOffset(HWND top) {
  Wnd* w = WndGet(top);
  if (!w) return POINT{0, 0};
  NcMetrics m = WndNcMetrics(w->style, false);
  return POINT{m.frameX, m.frameY + m.caption};
}

// The way from a client origin to a position in the top-level pixels. For a top-level window whose
// client starts right below a 20-pixel menu bar the result is (0,20), since the bar lies inside
// the surface.
POINT WndClientOriginInSurface(const Wnd* w) {
  Wnd* top = WndGet(WindowTopLevel(w->h));
  POINT c = WndClientScreenOrigin(w);
  POINT off = WindowSurfaceOffset(top->h);
  return POINT{c.x - top->rect.left - off.x, c.y - top->rect.top - off.y};
}

// One hidden ancestor hides everything below it, whatever the child's own style bit says. A null
// window would come out as visible, so callers test for that first.
bool WndReallyVisible(const Wnd* w) {
  for (; w; w = WndGet(w->parent))
    if (!(w->style & WS_VISIBLE)) return false;
  return true;
}

RECT WndVisibleClientInSurface(const Wnd* w) {
  RECT r{0, 0, 0, 0};
  if (!w || !WndReallyVisible(w)) return r;
  POINT o = WndClientOriginInSurface(w);
  r = RECT{o.x, o.y, o.x + Width(w->client), o.y + Height(w->client)};
  // Each ancestor's client area cuts the rectangle down: a child 200 wide at 0 in a parent 150
  // wide keeps 150. Overlapping siblings are not taken out.
  for (Wnd* p = WndGet(w->parent); p; p = WndGet(p->parent)) {
    POINT po = WndClientOriginInSurface(p);
    RECT pr{po.x, po.y, po.x + Width(p->client), po.y + Height(p->client)};
    if (!IntersectRect(&r, &r, &pr)) return RECT{0, 0, 0, 0};
  }
  Wnd* top = WndGet(WindowTopLevel(w->h));
  RECT sr{0, 0, top->surf ? top->surf->gs.width : 0, top->surf ? top->surf->gs.height : 0};
  if (!IntersectRect(&r, &r, &sr)) return RECT{0, 0, 0, 0};
  return r;
}

// Null for children, which draw into their top-level window's pixels. The pointer should not be
// kept across a resize, since ResizeSurface puts a new surface in its place.
const GdiSurface* WindowSurface(HWND top) {
  Wnd* w = WndGet(top);
  if (!w || w->parent || !w->surf) return nullptr;
  return &w->surf->gs;
}

void WndRecalcNonClient(Wnd* w) {
  // Kept before CalcClient overwrites it: a menu bar that appears changes the client area while
  // the window's rect stays the same, and only this comparison shows that WM_SIZE and WM_MOVE are
  // due.
  RECT old = w->client;
  HWND h = w->h;
  CalcClient(w);
  if (!(w = WndGet(h))) return;
  if (!w->parent) ResizeSurface(w);
  WndSetNcPaint(w);
  if (w->created && !EqualRect(&old, &w->client)) {
    InvalidateRect(h, nullptr, TRUE);
    if (Width(old) != Width(w->client) || Height(old) != Height(w->client) ||
        old.left != w->client.left || old.top != w->client.top)
      SendSizeMove(w);
  }
}

void WindowMenuChanged(HWND hwnd) {
  Wnd* w = WndGet(hwnd);
  // While the window is being made, WM_NCCALCSIZE picks the bar up later.
  if (!w || w->parent || !w->created) return;
  WndRecalcNonClient(w);
  if ((w = WndGet(hwnd))) PaintInvalidateNC(hwnd);
}

// The result is in window coordinates, measured from the corner of the frame; all zeros means
// there is no bar.
RECT WindowMenuBarRect(HWND hwnd) {
  Wnd* w = WndGet(hwnd);
  RECT r{0, 0, 0, 0};
  if (!w || w->parent) return r;
  int mh = WndMenuBarHeight(w);
  if (mh <= 0) return r;
  NcMetrics m = WndNcMetrics(w->style, false);
  r.left = m.frameX;
  r.top = m.frameY + m.caption;
  r.right = Width(w->rect) - m.frameX;
  r.bottom = r.top + mh;
  return r;
}

// Lists each parent before its children and lower windows before higher ones. With A above B, and
// A's children c1 above c2, the order is B, A, c2, c1. A hidden window drops out together with its
// whole subtree.
void WndCollectPaintOrder(std::vector<HWND>* out) {
  struct Rec {
    static void Add(HWND h, std::vector<HWND>* out) {
      Wnd* w = WndGet(h);
      if (!w || !(w->style & WS_VISIBLE)) return;
      out->push_back(h);
      // Bottom-most child first, so that the ones on top paint last.
      for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) Add(*it, out);
    }
  };
  for (auto it = g_topLevels.rbegin(); it != g_topLevels.rend(); ++it) Rec::Add(*it, out);
}

// ---- Creation and destruction -------------------------------------------

HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int cx, int cy,
                  HWND parent, HMENU menuOrId, HINSTANCE inst, void* param) {
  return CreateWindowEx(0, className, windowName, style, x, y, cx, cy, parent, menuOrId, inst,
                        param);
}

HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int cx, int cy, HWND parent, HMENU menuOrId, HINSTANCE inst, void* param) {
  WndClass* cls = ClassFind(className);
  if (!cls) return 0;
  bool child = (style & WS_CHILD) != 0;
  // A child cannot exist without a living parent. A top-level window may do without one, but a
  // handle that is given must be valid, as it leads to the owner.
  if (child && !WndGet(parent)) return 0;
  if (!child && parent && !WndGet(parent)) return 0;
  HWND h = AllocHandle();
  if (!h) return 0;

  Wnd* w = new Wnd;
  w->h = h;
  w->cls = cls;
  w->proc = cls->wc.lpfnWndProc;
  // The window stays hidden through all the creation messages; ShowWindow at the end sets the bit
  // and sends WM_SHOWWINDOW. The procedure still sees the wish in the style of the CREATESTRUCT.
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  w->text = windowName ? windowName : "";
  w->inst = inst;
  w->extra.assign((size_t)cls->wc.cbWndExtra, 0);
  if (child) {
    w->parent = parent;
    // For a child the menu argument is the control id. Going through SHORT keeps the sign, so
    // 0xFFFF becomes -1.
    w->id = (int)(SHORT)menuOrId;
  } else {
    // The owner is the top-level window above the given one: a pop-up opened with a button as its
    // parent belongs to the dialog that holds the button.
    w->owner = WindowTopLevel(parent);
  }
  // A default x replaces y as well. Successive top-level windows start at 40, 64, 88 and so on up
  // to 208, then at 40 again.
  if (x == CW_USEDEFAULT) {
    static int cascade = 0;
    x = y = child ? 0 : 40 + 24 * (cascade++ % 8);
  }
  if (cx == CW_USEDEFAULT) {
    cx = child ? 0 : 480;
    cy = child ? 0 : 320;
  }
  if (cx < 0) cx = 0;
  if (cy < 0) cy = 0;
  w->rect = RECT{x, y, x + cx, y + cy};
  // Entered before the first message, because the procedure and the helpers find the window
  // through its handle. From here on each way out has to go through the teardown, which also takes
  // back the class count.
  g_table[h] = w;
  cls->windows++;
  QueueSetAlive(h, true);

  if (child) {
    WndGet(parent)->children.push_back(h);  // new children go to the bottom
  } else {
    g_topLevels.insert(g_topLevels.begin(), h);
    // The surface is made before the back-end hears of the window, so there are pixels to show
    // from the start.
    ResizeSurface(w);
    g_driver.windowCreated(h);
    HMENU menu = menuOrId;
    // A menu passed by the caller goes before the class's own, which is loaded only when it is
    // named by number.
    if (!menu && cls->wc.lpszMenuName && IS_INTRESOURCE(cls->wc.lpszMenuName))
      menu = LoadMenu(inst, (UINT)(uintptr_t)cls->wc.lpszMenuName);
    if (menu) SetMenu(h, menu);
    if (!(w = WndGet(h))) return 0;
  }

  CREATESTRUCT cs{};
  cs.lpCreateParams = param;
  cs.hInstance = inst;
  cs.hMenu = menuOrId;
  cs.hwndParent = parent;
  cs.x = x;
  cs.y = y;
  cs.cx = cx;
  cs.cy = cy;
  cs.style = (LONG)style;
  cs.lpszName = windowName;
  cs.lpszClass = className;

  MINMAXINFO mmi{};
  int sw, sh;
  ScreenSize(&sw, &sh);
  mmi.ptMaxSize = POINT{sw, sh};
  mmi.ptMaxTrackSize = POINT{sw, sh};
  SendMessage(h, WM_GETMINMAXINFO, 0, (LPARAM)&mmi);
  if (!WndGet(h)) return 0;
  // A refusal here frees the window without WM_DESTROY, as WM_CREATE has not been sent. A -1 from
  // WM_CREATE further down takes the full DestroyWindow path instead.
  if (!SendMessage(h, WM_NCCREATE, 0, (LPARAM)&cs)) {
    if (WndGet(h)) NcDestroyAndFree(h);
    return 0;
  }
  if (!(w = WndGet(h))) return 0;
  CalcClient(w);
  if (!(w = WndGet(h))) return 0;
  if (!w->parent) ResizeSurface(w);
  WndSetNcPaint(w);
  if (SendMessage(h, WM_CREATE, 0, (LPARAM)&cs) == -1) {
    DestroyWindow(h);
    return 0;
  }
  if (!(w = WndGet(h))) return 0;
  // Until this is set, SetWindowPos and WndRecalcNonClient send no WM_SIZE or WM_MOVE, so a
  // procedure that resizes itself in WM_CREATE gets its first pair from the call below.
  w->created = true;
  SendSizeMove(w);
  if (!WndGet(h)) return 0;
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  if (!WndGet(h)) return 0;
  return h;
}

BOOL DestroyWindow(HWND hwnd) {
  Wnd* w = WndGet(hwnd);
  if (!w || w->destroying) return FALSE;
  w->destroying = true;
  // Owned pop-ups (dialogs over this window) go first.
  if (!w->parent) {
    // Collected first and destroyed afterwards, because each DestroyWindow changes g_topLevels.
    // Pop-ups owned by these pop-ups go the same way, by recursion.
    std::vector<HWND> owned;
    for (HWND t : g_topLevels)
      if (WndGet(t) && WndGet(t)->owner == hwnd) owned.push_back(t);
    for (HWND t : owned) DestroyWindow(t);
  }
  if (!(w = WndGet(hwnd))) return TRUE;
  if (w->style & WS_VISIBLE) {
    w->style &= ~WS_VISIBLE;
    if (w->parent) {
      // A child's rect is already in its parent's client coordinates, so it can be invalidated
      // there as it is, to repaint what the child covered.
      RECT r = w->rect;
      InvalidateRect(w->parent, &r, TRUE);
    } else {
      g_driver.windowShown(hwnd, false);
    }
  }
  FocusWindowDestroyed(hwnd);
  DestroyMessages(hwnd);
  NcDestroyAndFree(hwnd);
  return TRUE;
}

void UserResetAll() {
  // A procedure may open a new window while its own is destroyed, hence several passes; the limit
  // of four keeps one that does so each time from holding the reset for ever.
  for (int pass = 0; pass < 4 && !g_topLevels.empty(); pass++) {
    std::vector<HWND> tops = g_topLevels;
    for (HWND t : tops) DestroyWindow(t);
  }
  QueueReset();
  TimersReset();
  CursorReset();
  InputResetState();
}

BOOL IsWindow(HWND hwnd) { return hwnd == kDesktop || WndGet(hwnd) != nullptr; }

// For a top-level window the answer is its owner. Code that needs the true parent must read
// w->parent.
HWND GetParent(HWND hwnd) {
  Wnd* w = WndGet(hwnd);
  if (!w) return 0;
  return w->parent ? w->parent : w->owner;
}

HWND GetDesktopWindow() { return kDesktop; }

HWND GetWindow(HWND hwnd, UINT rel) {
  Wnd* w = WndGet(hwnd);
  if (!w) return 0;
  if (rel == GW_CHILD) return w->children.empty() ? 0 : w->children.front();
  if (rel == GW_OWNER) return w->owner;
  const std::vector<HWND>* sib = &g_topLevels;
  if (w->parent) sib = &WndGet(w->parent)->children;
  if (sib->empty()) return 0;
  auto it = std::find(sib->begin(), sib->end(), hwnd);
  // The lists run from the topmost window down, so GW_HWNDNEXT is the one below and GW_HWNDPREV
  // the one above; at either end the answer is 0.
  switch (rel) {
    case GW_HWNDFIRST: return sib->front();
    case GW_HWNDLAST: return sib->back();
    case GW_HWNDNEXT: return (it == sib->end() || it + 1 == sib->end()) ? 0 : *(it + 1);
    case GW_HWNDPREV: return (it == sib->begin() || it == sib->end()) ? 0 : *(it - 1);
  }
  return 0;
}

// ---- Showing, moving, sizing ------------------------------------------------

BOOL ShowWindow(HWND hwnd, int cmd) {
  Wnd* w = WndGet(hwnd);
  if (!w) return FALSE;
  bool was = (w->style & WS_VISIBLE) != 0;
  bool show = cmd != SW_HIDE;
  bool minimize = cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE;
  bool restore = cmd == SW_RESTORE || cmd == SW_SHOWNORMAL || cmd == SW_SHOWMAXIMIZED;
  // Children are not activated. SW_MINIMIZE leaves activation alone, while SW_SHOWMINIMIZED asks
  // for it.
  bool activate = !w->parent && show && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE &&
                  cmd != SW_SHOWMINNOACTIVE && cmd != SW_MINIMIZE;
  // The message is sent only when visibility changes, and before the style bit does, so the
  // procedure still finds the old state. The return value is that old state and not a sign of
  // success.
  if (show != was) {
    SendMessage(hwnd, WM_SHOWWINDOW, show, 0);
    if (!(w = WndGet(hwnd))) return was;
    if (show) {
      w->style |= WS_VISIBLE;
      WndSetNcPaint(w);
      InvalidateRect(hwnd, nullptr, TRUE);
      if (!w->parent) g_driver.windowShown(hwnd, true);
      // Children shown with it get painted too.
      struct Rec {
        static void Inv(Wnd* p) {
          for (HWND c : p->children) {
            Wnd* cw = WndGet(c);
            if (!cw || !(cw->style & WS_VISIBLE)) continue;
            WndSetNcPaint(cw);
            InvalidateRect(c, nullptr, TRUE);
            Inv(cw);
          }
        }
      };
      Rec::Inv(w);
    } else {
      w->style &= ~WS_VISIBLE;
      if (w->parent) {
        // The parent has to repaint the area the child leaves free.
        RECT r = w->rect;
        InvalidateRect(w->parent, &r, TRUE);
      } else {
        g_driver.windowShown(hwnd, false);
      }
      w->hasUpdate = false;
      w->ncPaint = false;
      FocusWindowDestroyed(hwnd);  // hidden windows keep neither focus nor activation
    }
  }
  if (!(w = WndGet(hwnd))) return was;
  // WM_SIZE is sent only on a real change of state. The client rect is not altered by minimizing,
  // so the size sent is still the normal one. Plain SW_SHOW does not restore a minimized window.
  if (minimize && !w->iconic) {
    w->iconic = true;
    if (!w->parent) g_driver.windowIconic(hwnd, true);
    SendMessage(hwnd, WM_SIZE, SIZE_MINIMIZED,
                MAKELPARAM(Width(w->client), Height(w->client)));
  } else if (restore && w->iconic) {
    w->iconic = false;
    if (!w->parent) g_driver.windowIconic(hwnd, false);
    SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Width(w->client), Height(w->client)));
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  if (activate && WndGet(hwnd)) SetActiveWindow(hwnd);
  return was;
}

BOOL IsWindowVisible(HWND hwnd) {
  Wnd* w = WndGet(hwnd);
  return w && WndReallyVisible(w);
}

BOOL IsIconic(HWND hwnd) {
  Wnd* w = WndGet(hwnd);
  return w && w->iconic;
}

BOOL OpenIcon(HWND hwnd) {
  if (!WndGet(hwnd)) return FALSE;
  ShowWindow(hwnd, SW_RESTORE);
  return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  Wnd* w = WndGet(hwnd);
  if (!w) return FALSE;
  RECT old = w->rect;
  RECT nr = old;
  if (!(flags & SWP_NOMOVE)) OffsetRect(&nr, x - old.left, y - old.top);
  if (!(flags & SWP_NOSIZE)) {
    nr.right = nr.left + std::max(0, cx);
    nr.bottom = nr.top + std::max(0, cy);
  }
  if (!(flags & SWP_NOZORDER) && after == HWND_TOP) {
    std::vector<HWND>& sib = w->parent ? WndGet(w->parent)->children : g_topLevels;
    // The front of the list is the top. Taking the handle out first keeps it from standing in the
    // list twice.
    RemoveFrom(sib, hwnd);
    sib.insert(sib.begin(), hwnd);
    if (w->parent && (w->style & WS_VISIBLE)) InvalidateRect(hwnd, nullptr, TRUE);
  }
  bool moved = nr.left != old.left || nr.top != old.top;
  bool sized = Width(nr) != Width(old) || Height(nr) != Height(old);
  if (moved || sized) {
    // Read before the messages below, whose handlers could change it.
    bool vis = WndReallyVisible(w);
    w->rect = nr;
    // The client rect is kept relative to the window, so a mere move leaves it valid and needs no
    // WM_NCCALCSIZE.
    if (sized) {
      RECT oldClient = w->client;
      CalcClient(w);
      if (!(w = WndGet(hwnd))) return TRUE;
      if (!w->parent) ResizeSurface(w);
      WndSetNcPaint(w);
      (void)oldClient;
    }
    if (!w->parent) g_driver.windowMoved(hwnd);
    if (vis && !(flags & SWP_NOREDRAW)) {
      // A moved child uncovers part of its parent, so both are repainted. A top-level window that
      // only moves keeps its surface and needs no painting.
      if (w->parent) {
        InvalidateRect(w->parent, &old, TRUE);
        WndSetNcPaint(w);
        InvalidateRect(hwnd, nullptr, TRUE);
      } else if (sized) {
        InvalidateRect(hwnd, nullptr, TRUE);
      }
    } else if (sized && vis) {
      // Without redraw the new pixels still must be made some time.
      InvalidateRect(hwnd, nullptr, TRUE);
    }
    if (w->created) {
      if (sized) {
        SendMessage(hwnd, WM_SIZE, w->iconic ? SIZE_MINIMIZED : SIZE_RESTORED,
                    MAKELPARAM(Width(w->client), Height(w->client)));
        if (!(w = WndGet(hwnd))) return TRUE;
      }
      if (moved) {
        POINT p{w->rect.left + w->client.left, w->rect.top + w->client.top};
        SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(p.x, p.y));
        if (!(w = WndGet(hwnd))) return TRUE;
      }
    }
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint) {
  return SetWindowPos(hwnd, 0, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// ---- Rectangles and coordinates ---------------------------------------------

BOOL GetClientRect(HWND hwnd, RECT* r) {
  if (!r) return FALSE;
  if (hwnd == kDesktop) {
    int sw, sh;
    ScreenSize(&sw, &sh);
    *r = RECT{0, 0, sw, sh};
    return TRUE;
  }
  Wnd* w = WndGet(hwnd);
  if (!w) return FALSE;
  *r = RECT{0, 0, Width(w->client), Height(w->client)};
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* r) {
  if (!r) return FALSE;
  if (hwnd == kDesktop) return GetClientRect(hwnd, r);
  Wnd* w = WndGet(hwnd);
  if (!w) return FALSE;
  POINT o = WndScreenOrigin(w);
  *r = RECT{o.x, o.y, o.x + Width(w->rect), o.y + Height(w->rect)};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* p) {
  if (!p) return FALSE;
  if (hwnd == kDesktop) return TRUE;
  Wnd* w = WndGet(hwnd);
  if (!w) return FALSE;
  POINT o = WndClientScreenOrigin(w);
  p->x += o.x;
  p->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* p) {
  if (!p) return FALSE;
  if (hwnd == kDesktop) return TRUE;
  Wnd* w = WndGet(hwnd);
  if (!w) return FALSE;
  POINT o = WndClientScreenOrigin(w);
  p->x -= o.x;
  p->y -= o.y;
  return TRUE;
}

BOOL AdjustWindowRect(RECT* r, DWORD style, BOOL menu) {
  if (!r) return FALSE;
  bool child = (style & WS_CHILD) != 0;
  NcMetrics m = WndNcMetrics(style, child);
  r->left -= m.frameX;
  r->right += m.frameX;
  // Counts the menu as one row of SM_CYMENU. With a frame of 4, a caption of 19 and a menu of 18,
  // {0,0,200,100} becomes {-4,-41,204,104}.
  r->top -= m.frameY + m.caption + (menu && !child ? GetSystemMetrics(SM_CYMENU) : 0);
  r->bottom += m.frameY;
  return TRUE;
}

namespace {
}  // namespace

HWND WndChildAt(HWND parent, POINT screen, bool skipHidden) {
  Wnd* p = WndGet(parent);
  if (!p) return 0;
  // The list starts with the topmost child, so the first hit is the one the user sees where
  // siblings overlap.
  for (HWND c : p->children) {
    Wnd* w = WndGet(c);
    if (!w || (skipHidden && !(w->style & WS_VISIBLE))) continue;
    RECT r;
    GetWindowRect(c, &r);
    if (PtInRect(&r, screen)) return c;
  }
  return 0;
}

// Goes down one level at a time until the point lies on a frame or over no visible child. `top`
// must be a living window, as it is not tested.
HWND WndDeepestAt(HWND top, POINT screen) {
  HWND h = top;
  for (;;) {
    Wnd* hw = WndGet(h);
    POINT co = WndClientScreenOrigin(hw);
    RECT cr{co.x, co.y, co.x + Width(hw->client), co.y + Height(hw->client)};
    if (!PtInRect(&cr, screen)) return h;
    HWND c = WndChildAt(h, screen, true);
    if (!c) return h;
    h = c;
  }
}

HWND WindowFromPoint(POINT screen) {
  for (HWND t : g_topLevels) {
    Wnd* w = WndGet(t);
    // A minimized window keeps its old rect and would otherwise catch clicks meant for what lies
    // behind it.
    if (!w || !(w->style & WS_VISIBLE) || w->iconic) continue;
    RECT r;
    GetWindowRect(t, &r);
    if (!PtInRect(&r, screen)) continue;
    return WndDeepestAt(t, screen);
  }
  return 0;
}

// Looks one level down only and finds hidden children too. A point in the client area but over no
// child gives the parent, one outside it 0.
HWND ChildWindowFromPoint(HWND parent, POINT client) {
  Wnd* p = WndGet(parent);
  if (!p) return 0;
  RECT cr{0, 0, Width(p->client), Height(p->client)};
  if (!PtInRect(&cr, client)) return 0;
  POINT s = client;
  ClientToScreen(parent, &s);
  HWND c = WndChildAt(parent, s, false);
  return c ? c : parent;
}

// ---- Text ------------------------------------------------------------------

BOOL SetWindowText(HWND hwnd, LPCSTR text) {
  if (!WndGet(hwnd)) return FALSE;
  return (BOOL)SendMessage(hwnd, WM_SETTEXT, 0, (LPARAM)(text ? text : ""));
}

int GetWindowText(HWND hwnd, LPSTR out, int size) {
  if (!out || size <= 0) return 0;
  // The caller gets a valid empty string even when the procedure does not answer WM_GETTEXT.
  out[0] = 0;
  if (!WndGet(hwnd)) return 0;
  return (int)SendMessage(hwnd, WM_GETTEXT, (WPARAM)size, (LPARAM)out);
}

int GetWindowTextLength(HWND hwnd) {
  if (!WndGet(hwnd)) return 0;
  return (int)SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0);
}

// The default handling of the text messages (DefWindowProc).
LRESULT WndDefText(Wnd* w, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SETTEXT:
      w->text = lParam ? (const char*)lParam : "";
      if (!w->parent) g_driver.windowTitle(w->h);
      return TRUE;
    case WM_GETTEXT: {
      char* out = (char*)lParam;
      int size = (int)wParam;
      if (!out || size <= 0) return 0;
      // One byte is kept for the terminator: "Hello" into a buffer of 4 gives "Hel" and the answer
      // 3.
      int n = std::min((int)w->text.size(), size - 1);
      memcpy(out, w->text.data(), (size_t)n);
      out[n] = 0;
      return n;
    }
    case WM_GETTEXTLENGTH:
      return (LRESULT)w->text.size();
  }
  return 0;
}

// ---- Enabling and control ids ----------------------------------------------

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Wnd* w = WndGet(hwnd);
  if (!w) return FALSE;
  bool wasDisabled = (w->style & WS_DISABLED) != 0;
  if (enable && wasDisabled) {
    w->style &= ~WS_DISABLED;
    SendMessage(hwnd, WM_ENABLE, TRUE, 0);
  } else if (!enable && !wasDisabled) {
    w->style |= WS_DISABLED;
    HWND f = GetFocus();
    // The focus is taken away when it sits in the window or anywhere below it, so that keys do not
    // go on reaching a disabled window. The style bit is already set by then.
    if (f && (f == hwnd || WndIsAncestor(hwnd, f))) SetFocus(0);
    SendMessage(hwnd, WM_ENABLE, FALSE, 0);
  }
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Wnd* w = WndGet(hwnd);
  return w && !(w->style & WS_DISABLED);
}

HWND GetDlgItem(HWND dialog, int id) {
  Wnd* w = WndGet(dialog);
  if (!w) return 0;
  for (HWND c : w->children) {
    Wnd* cw = WndGet(c);
    // Only the low 16 bits count, so 65535 finds a control with the id -1. Of several with the
    // same id the topmost is returned.
    if (cw && (SHORT)cw->id == (SHORT)id) return c;
  }
  return 0;
}

int GetDlgCtrlID(HWND hwnd) {
  Wnd* w = WndGet(hwnd);
  return w ? w->id : 0;
}

// ---- Extra window bytes -----------------------------------------------------

namespace {
template <typename T>
bool ReadExtra(Wnd* w, int offset, T* v) {
  // The whole value must fit: with 8 extra bytes a 4-byte value may start at 4 but not at 6.
  // Copying with memcpy lets it start at odd offsets too.
  if (!w || offset < 0 || (size_t)offset + sizeof(T) > w->extra.size()) return false;
  memcpy(v, &w->extra[(size_t)offset], sizeof(T));
  return true;
}
template <typename T>
bool WriteExtra(Wnd* w, int offset, T v) {
  if (!w || offset < 0 || (size_t)offset + sizeof(T) > w->extra.size()) return false;
  memcpy(&w->extra[(size_t)offset], &v, sizeof(T));
  return true;
}
}  // namespace

WORD GetWindowWord(HWND hwnd, int offset) {
  Wnd* w = WndGet(hwnd);
  if (!w) return 0;
  switch (offset) {
    case GWW_ID: return (WORD)w->id;
    case GWW_HINSTANCE: return w->inst;
    case GWW_HWNDPARENT: return w->parent ? w->parent : w->owner;
  }
  WORD v = 0;
  ReadExtra(w, offset, &v);
  return v;
}

WORD SetWindowWord(HWND hwnd, int offset, WORD value) {
  Wnd* w = WndGet(hwnd);
  if (!w) return 0;
  // Read before the write, as the old value is the answer. A 0 can thus mean either that 0 was
  // stored or that the call failed.
  WORD old = GetWindowWord(hwnd, offset);
  switch (offset) {
    case GWW_ID: w->id = (int)(SHORT)value; return old;
    case GWW_HINSTANCE: w->inst = value; return old;
    case GWW_HWNDPARENT:
      // Only the owner of a top-level window can be changed this way; a child keeps its parent.
      if (w->parent) return 0;
      w->owner = value;
      return old;
  }
  if (!WriteExtra(w, offset, value)) return 0;
  return old;
}

LONG GetWindowLong(HWND hwnd, int offset) {
  Wnd* w = WndGet(hwnd);
  if (!w) return 0;
  switch (offset) {
    case GWL_STYLE: return (LONG)w->style;
    case GWL_EXSTYLE: return (LONG)w->exStyle;
    case GWL_WNDPROC: return (LONG)(intptr_t)w->proc;  // use GetWindowLongPtr for the whole pointer
  }
  LONG v = 0;
  ReadExtra(w, offset, &v);
  return v;
}

LONG SetWindowLong(HWND hwnd, int offset, LONG value) {
  Wnd* w = WndGet(hwnd);
  if (!w) return 0;
  LONG old = GetWindowLong(hwnd, offset);
  switch (offset) {
    case GWL_STYLE: {
      // Visibility changes go through ShowWindow; the bit itself stays.
      DWORD keep = w->style & WS_VISIBLE;
      w->style = ((DWORD)value & ~WS_VISIBLE) | keep;
      return old;
    }
    case GWL_EXSTYLE: w->exStyle = (DWORD)value; return old;
    case GWL_WNDPROC: return 0;  // a procedure does not fit in 32 bits here
  }
  if (!WriteExtra(w, offset, value)) return 0;
  return old;
}

LPARAM GetWindowLongPtr(HWND hwnd, int offset) {
  Wnd* w = WndGet(hwnd);
  if (!w) return 0;
  if (offset == GWL_WNDPROC) return (LPARAM)w->proc;
  // The other named fields are 32 bits wide and shared with GetWindowLong. From offset 0 on, a
  // full LPARAM is read, so the class must reserve sizeof(LPARAM) bytes for each.
  if (offset < 0) return GetWindowLong(hwnd, offset);
  LPARAM v = 0;
  ReadExtra(w, offset, &v);
  return v;
}

LPARAM SetWindowLongPtr(HWND hwnd, int offset, LPARAM value) {
  Wnd* w = WndGet(hwnd);
  if (!w) return 0;
  if (offset == GWL_WNDPROC) {
    LPARAM old = (LPARAM)w->proc;
    // A null procedure is ignored, since the next message would call it; the current one is still
    // returned.
    if (value) w->proc = (WNDPROC)value;
    return old;
  }
  if (offset < 0) return SetWindowLong(hwnd, offset, (LONG)value);
  LPARAM old = 0;
  ReadExtra(w, offset, &old);
  if (!WriteExtra(w, offset, value)) return 0;
  return old;
}
