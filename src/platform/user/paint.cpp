// Painting: update areas (one bounding rectangle per window), the
// WM_PAINT/WM_ERASEBKGND/WM_NCPAINT sequence, DCs over a window's client
// area or whole window drawn into its top-level surface, the system
// colours and the system metrics.
#include <algorithm>
#include <map>
#include <memory>

#include "platform/user/internal.h"
#include "platform/user/windowcore.h"

namespace {
int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Made by MakeDc and dropped by CloseDc. The top-level window is kept by handle, not pointer, so
// CloseDc can find out whether it still exists.
struct OpenDc {
  HWND top;
  RECT clip;  // surface coordinates, for showing what changed
};
std::map<HDC, OpenDc> g_dcs;
// Surfaces replaced while some DC was open. A DC holds a pointer into its surface, so these stay
// allocated until g_dcs is empty.
std::vector<std::unique_ptr<Wnd::Surface>> g_retired;
// A hint that may be true with nothing left to paint. Code that sets hasUpdate or ncPaint must
// raise it too, because PaintNextWindow gives up at once while it is false.
bool g_maybeDirty = false;

GdiSurface g_screenSurface{nullptr, 0, 0, 0};
uint32_t g_screenPixel = 0;

void FreeRetiredIfIdle() {
  if (g_dcs.empty()) g_retired.clear();
}

// Cuts r to the client area and merges it into the one bounding rectangle, so gaps get repainted
// too: (0,0,10,10) joined with (90,90,100,100) becomes (0,0,100,100). The erase flag is only
// switched on here, so a later call without erase does not cancel an earlier request.
void AddUpdate(Wnd* w, RECT r, bool erase) {
  RECT cr{0, 0, Width(w->client), Height(w->client)};
  if (!IntersectRect(&r, &r, &cr)) return;
  if (w->hasUpdate)
    UnionRect(&w->update, &w->update, &r);
  else
    w->update = r;
  w->hasUpdate = true;
  if (erase) w->erase = true;
  g_maybeDirty = true;
}

// Invalidates `r` (client coordinates of w) and, unless w clips its
// children, the parts of its children under it.
void Invalidate(Wnd* w, RECT r, bool erase) {
  if (!WndReallyVisible(w)) return;
  AddUpdate(w, r, erase);
  if (w->style & WS_CLIPCHILDREN) return;
  for (HWND c : w->children) {
    Wnd* cw = WndGet(c);
    if (!cw || !(cw->style & WS_VISIBLE)) continue;
    RECT in;
    if (!IntersectRect(&in, &r, &cw->rect)) continue;
    // From the parent's client coordinates to the child's: with rect.left 50 and client.left 2, x
    // = 60 becomes 8. A part over the left or top frame comes out negative.
    OffsetRect(&in, -cw->rect.left - cw->client.left, -cw->rect.top - cw->client.top);
    RECT cr{0, 0, Width(cw->client), Height(cw->client)};
    RECT inner;
    // If cutting to the child's client area loses anything, the area reaches into the child's
    // frame, which WM_PAINT's update rectangle cannot express; ncPaint records that separately.
    bool touchesFrame = !IntersectRect(&inner, &in, &cr) || !EqualRect(&inner, &in);
    if (touchesFrame) {
      cw->ncPaint = true;
      g_maybeDirty = true;
    }
    Invalidate(cw, in, erase);
  }
}

// Leaves out of the DC what the window's children (and siblings above
// it) cover, as its clip styles ask.
void ExcludeCovered(Wnd* w, HDC hdc) {
  POINT co = WndClientOriginInSurface(w);
  if (w->style & WS_CLIPCHILDREN) {
    for (HWND c : w->children) {
      Wnd* cw = WndGet(c);
      if (!cw || !(cw->style & WS_VISIBLE)) continue;
      // Child rectangles are in w's client coordinates, and the DC's origin is w's client origin,
      // so they need no shift.
      ExcludeClipRect(hdc, cw->rect.left, cw->rect.top, cw->rect.right, cw->rect.bottom);
    }
  }
  if ((w->style & WS_CLIPSIBLINGS) && w->parent) {
    Wnd* p = WndGet(w->parent);
    POINT po = WndClientOriginInSurface(p);
    for (HWND s : p->children) {
      // The list runs from the topmost sibling down, so reaching w itself ends the search.
      if (s == w->h) break;  // only those above it
      Wnd* sw = WndGet(s);
      if (!sw || !(sw->style & WS_VISIBLE)) continue;
      RECT r = sw->rect;
      // Shifts the sibling from the parent's client coordinates to w's. With the parent's client
      // origin at x = 10 and w's at x = 60 on the surface, a sibling edge at 55 becomes 5.
      OffsetRect(&r, po.x - co.x, po.y - co.y);
      ExcludeClipRect(hdc, r.left, r.top, r.right, r.bottom);
    }
  }
}

// Both origin and clip are in coordinates of the top-level window's surface, which all its
// descendants share. An empty clip still gives a usable DC that draws nothing; 0 comes back when
// there is no surface.
HDC MakeDc(Wnd* w, POINT origin, RECT clip) {
  HWND top = WindowTopLevel(w->h);
  Wnd* tw = WndGet(top);
  if (!tw || !tw->surf) return 0;
  RECT sr{0, 0, tw->surf->gs.width, tw->surf->gs.height};
  if (!IntersectRect(&clip, &clip, &sr)) clip = RECT{0, 0, 0, 0};
  HDC hdc = GdiCreateSurfaceDC(&tw->surf->gs, origin, clip);
  if (hdc) g_dcs[hdc] = OpenDc{top, clip};
  return hdc;
}

void CloseDc(HDC hdc) {
  auto it = g_dcs.find(hdc);
  if (it == g_dcs.end()) return;
  OpenDc d = it->second;
  g_dcs.erase(it);
  // The DC must go before FreeRetiredIfIdle below, which may free the surface it points into.
  GdiReleaseSurfaceDC(hdc);
  // What was really drawn is not tracked, so the whole clip rectangle is reported as changed. The
  // window may have been destroyed while the DC was open, hence the lookup.
  if (WndGet(d.top) && Width(d.clip) > 0 && Height(d.clip) > 0) WndDirty(d.top, d.clip);
  FreeRetiredIfIdle();
}

void DoEraseIfNeeded(Wnd* w, HDC hdc, PAINTSTRUCT* ps) {
  if (!w->erase) {
    if (ps) ps->fErase = FALSE;
    return;
  }
  // Cleared before the send, so a handler that calls GetUpdateRect with erase set does not get a
  // second WM_ERASEBKGND for the same request.
  w->erase = false;
  LRESULT done = SendMessage(w->h, WM_ERASEBKGND, hdc, 0);
  if (ps) ps->fErase = done ? FALSE : TRUE;  // TRUE: the window must erase it itself
}
}  // namespace

void PaintRetireSurface(std::unique_ptr<Wnd::Surface> old) {
  if (!old) return;
  // Returning here destroys the surface, since `old` owns it.
  if (g_dcs.empty()) return;  // nothing draws into it any more
  g_retired.push_back(std::move(old));
}

void WndDirty(HWND top, RECT surfaceRect) { UserDisplayDriver()->windowDirty(top, surfaceRect); }

void WndSetNcPaint(Wnd* w) {
  w->ncPaint = true;
  g_maybeDirty = true;
}

void PaintInvalidateNC(HWND h) {
  Wnd* w = WndGet(h);
  if (!w || !WndReallyVisible(w)) return;
  w->ncPaint = true;
  g_maybeDirty = true;
}

HWND PaintNextWindow(HWND filter) {
  if (!g_maybeDirty) return 0;
  if (filter) {
    Wnd* w = WndGet(filter);
    // Tests the filter window alone, not its children, and leaves g_maybeDirty set because other
    // windows may still be waiting.
    if (w && WndReallyVisible(w) && (w->hasUpdate || w->ncPaint)) return filter;
    return 0;
  }
  std::vector<HWND> order;
  WndCollectPaintOrder(&order);
  for (HWND h : order) {
    Wnd* w = WndGet(h);
    if (w && (w->hasUpdate || w->ncPaint)) return h;
  }
  // Lowered only after a full unfiltered scan found nothing.
  g_maybeDirty = false;
  return 0;
}

void WindowPaintTreeNow(HWND top) {
  // Handlers can invalidate more windows, so passes repeat until one finds no work. The limit
  // stops a window that invalidates itself in every WM_PAINT from looping forever.
  for (int pass = 0; pass < 64; pass++) {
    std::vector<HWND> order;
    WndCollectPaintOrder(&order);
    bool any = false;
    for (HWND h : order) {
      if (WindowTopLevel(h) != top) continue;
      // Looked up again because an earlier handler in this pass may have destroyed the window.
      Wnd* w = WndGet(h);
      if (!w || !(w->hasUpdate || w->ncPaint)) continue;
      any = true;
      if (w->hasUpdate) {
        SendMessage(h, WM_PAINT, 0, 0);
      } else {
        w->ncPaint = false;
        SendMessage(h, WM_NCPAINT, 1, 0);
      }
    }
    if (!any) return;
  }
}

// ---- Update areas -----------------------------------------------------------

BOOL InvalidateRect(HWND hwnd, const RECT* r, BOOL erase) {
  if (!hwnd) {
    for (HWND t : WindowTopLevels()) InvalidateRect(t, nullptr, erase);
    return TRUE;
  }
  Wnd* w = WndGet(hwnd);
  if (!w) return FALSE;
  RECT all{0, 0, Width(w->client), Height(w->client)};
  Invalidate(w, r ? *r : all, erase != 0);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* r) {
  Wnd* w = WndGet(hwnd);
  if (!w) return FALSE;
  if (!w->hasUpdate) return TRUE;
  if (!r) {
    w->hasUpdate = false;
    w->erase = false;
    return TRUE;
  }
  RECT u = w->update;
  // A bounding rectangle can only shrink where r covers a whole side.
  if (r->left <= u.left && r->right >= u.right) {
    if (r->top <= u.top && r->bottom >= u.bottom) {
      w->hasUpdate = false;
      w->erase = false;
      return TRUE;
    }
    // With update (0,0,100,100), validating (0,0,100,40) leaves (0,40,100,100). A middle band such
    // as (0,30,100,60) changes nothing, since the rest has no smaller bounding rectangle.
    if (r->top <= u.top && r->bottom > u.top) u.top = r->bottom;
    if (r->bottom >= u.bottom && r->top < u.bottom) u.bottom = r->top;
  } else if (r->top <= u.top && r->bottom >= u.bottom) {
    if (r->left <= u.left && r->right > u.left) u.left = r->right;
    if (r->right >= u.right && r->left < u.right) u.right = r->left;
  }
  if (IsRectEmpty(&u)) {
    w->hasUpdate = false;
    w->erase = false;
  } else {
    w->update = u;
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* r, BOOL erase) {
  Wnd* w = WndGet(hwnd);
  if (!w) return FALSE;
  if (!w->hasUpdate) {
    if (r) SetRectEmpty(r);
    return FALSE;
  }
  if (r) *r = w->update;
  // Sends the erase message now, clipped to the update area. The area itself stays pending;
  // BeginPaint or ValidateRect clears it.
  if (erase && w->erase) {
    HDC hdc = GetDC(hwnd);
    if (hdc) {
      IntersectClipRect(hdc, w->update.left, w->update.top, w->update.right, w->update.bottom);
      DoEraseIfNeeded(w, hdc, nullptr);
      ReleaseDC(hwnd, hdc);
    }
  }
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  Wnd* w = WndGet(hwnd);
  if (!w) return FALSE;
  if (!WndReallyVisible(w)) return TRUE;
  // Sends straight to the window procedure, past the queue, and does not visit children. A pending
  // frame is left to BeginPaint when there is an update area as well.
  if (w->hasUpdate) {
    SendMessage(hwnd, WM_PAINT, 0, 0);
  } else if (w->ncPaint) {
    w->ncPaint = false;
    SendMessage(hwnd, WM_NCPAINT, 1, 0);
  }
  return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  Wnd* w = WndGet(hwnd);
  if (!w || !ps) return 0;
  *ps = PAINTSTRUCT{};
  if (w->ncPaint) {
    w->ncPaint = false;
    SendMessage(hwnd, WM_NCPAINT, 1, 0);
    // The WM_NCPAINT handler may have destroyed the window, so the old pointer cannot be used.
    if (!(w = WndGet(hwnd))) return 0;
  }
  RECT upd = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
  bool erase = w->erase;
  // Cleared before the erase message and the painting, so anything invalidated from here on counts
  // as new and brings another WM_PAINT.
  w->hasUpdate = false;
  POINT o = WndClientOriginInSurface(w);
  RECT clip = upd;
  OffsetRect(&clip, o.x, o.y);
  RECT vis = WndVisibleClientInSurface(w);
  if (!IntersectRect(&clip, &clip, &vis)) clip = RECT{0, 0, 0, 0};
  HDC hdc = MakeDc(w, o, clip);
  if (!hdc) {
    // The update area is already gone, so its erase request is dropped with it.
    w->erase = false;
    return 0;
  }
  ExcludeCovered(w, hdc);
  ps->hdc = hdc;
  // The update rectangle in client coordinates, not reduced to the visible part; the DC's clip
  // takes care of that.
  ps->rcPaint = upd;
  w->erase = erase;
  DoEraseIfNeeded(w, hdc, ps);
  return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps || !ps->hdc) return FALSE;
  // The DC alone identifies the paint; hwnd is not consulted.
  CloseDc(ps->hdc);
  return TRUE;
}

HDC GetDC(HWND hwnd) {
  if (!hwnd || hwnd == GetDesktopWindow()) {
    // The screen: measurement only; what is drawn there goes nowhere.
    g_screenSurface = GdiSurface{&g_screenPixel, 1, 1, 1};
    // This DC is not entered in g_dcs, so it does not hold back retired surfaces, and ReleaseDC
    // has a separate branch for it.
    return GdiCreateSurfaceDC(&g_screenSurface, POINT{0, 0}, RECT{0, 0, 0, 0});
  }
  Wnd* w = WndGet(hwnd);
  if (!w) return 0;
  POINT o = WndClientOriginInSurface(w);
  RECT clip;
  // A CS_PARENTDC window may draw anywhere in its parent's visible client area, though the origin
  // stays its own. For the same reason ExcludeCovered is skipped below.
  if ((w->cls->wc.style & CS_PARENTDC) && w->parent && WndReallyVisible(w))
    clip = WndVisibleClientInSurface(WndGet(w->parent));
  else
    clip = WndVisibleClientInSurface(w);
  HDC hdc = MakeDc(w, o, clip);
  if (hdc && !(w->cls->wc.style & CS_PARENTDC)) ExcludeCovered(w, hdc);
  return hdc;
}

HDC GetWindowDC(HWND hwnd) {
  Wnd* w = WndGet(hwnd);
  if (!w) return 0;
  HWND top = WindowTopLevel(hwnd);
  Wnd* tw = WndGet(top);
  POINT off = WindowSurfaceOffset(top);
  POINT so = WndScreenOrigin(w);
  // Screen position to surface position: with the top-level window at x = 100, a surface offset of
  // 4 and this window at 150, the origin is 46. Parts that fall outside the surface are cut off by
  // MakeDc.
  POINT o{so.x - tw->rect.left - off.x, so.y - tw->rect.top - off.y};
  RECT clip{o.x, o.y, o.x + Width(w->rect), o.y + Height(w->rect)};
  if (!WndReallyVisible(w)) clip = RECT{0, 0, 0, 0};
  // A child's frame must not be drawn beyond the visible client area of its parent.
  if (w->parent) {
    RECT pv = WndVisibleClientInSurface(WndGet(w->parent));
    if (!IntersectRect(&clip, &clip, &pv)) clip = RECT{0, 0, 0, 0};
  }
  return MakeDc(w, o, clip);
}

int ReleaseDC(HWND hwnd, HDC hdc) {
  if (!hdc) return 0;
  // Registered DCs are closed whatever hwnd says; hwnd matters only for telling a screen DC from
  // an unknown handle.
  if (g_dcs.count(hdc)) {
    CloseDc(hdc);
    return 1;
  }
  if (!hwnd || hwnd == GetDesktopWindow()) {
    GdiReleaseSurfaceDC(hdc);
    return 1;
  }
  return 0;
}

// ---- System colours and metrics ---------------------------------------------

DWORD GetSysColor(int index) {
  switch (index) {
    case COLOR_SCROLLBAR: return RGB(192, 192, 192);
    case COLOR_BACKGROUND: return RGB(0, 128, 128);
    case COLOR_ACTIVECAPTION: return RGB(0, 0, 128);
    case COLOR_INACTIVECAPTION: return RGB(255, 255, 255);
    case COLOR_MENU: return RGB(255, 255, 255);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(0, 0, 0);
    case COLOR_MENUTEXT: return RGB(0, 0, 0);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_CAPTIONTEXT: return RGB(255, 255, 255);
    case COLOR_ACTIVEBORDER: return RGB(192, 192, 192);
    case COLOR_INACTIVEBORDER: return RGB(192, 192, 192);
    case COLOR_APPWORKSPACE: return RGB(255, 255, 255);
    case COLOR_HIGHLIGHT: return RGB(0, 0, 128);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(192, 192, 192);
    case COLOR_BTNSHADOW: return RGB(128, 128, 128);
    case COLOR_GRAYTEXT: return RGB(128, 128, 128);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
  }
  // An index not listed gives 0, which cannot be told apart from black.
  return 0;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      // These sizes stand if the driver leaves them unchanged.
      int w = 1024, h = 768;
      UserDisplayDriver()->screenSize(&w, &h);
      return index == SM_CXSCREEN ? w : h;
    }
    case SM_CXVSCROLL: return 17;
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 20;
    case SM_CXBORDER: return 1;
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME: return 4;
    case SM_CYDLGFRAME: return 4;
    case SM_CXHTHUMB: return 17;
    case SM_CXICON: return 32;
    case SM_CYICON: return 32;
    case SM_CXCURSOR: return 32;
    case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 20;  // one row of the menu bar (menu.cpp: font line + 6)
    case SM_CXFRAME: return 4;
    case SM_CYFRAME: return 4;
  }
  return 0;
}
