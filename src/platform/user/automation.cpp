// The automation calls, on top of the window core and the menus: each is
// what a person's mouse, keyboard or eyes would do through the display.
#include "platform/user/automation.h"

#include <strings.h>

#include <algorithm>

#include "platform/gdi/gdi.h"
#include "platform/user/internal.h"
#include "platform/user/menu.h"
#include "platform/user/windowcore.h"

// A window is tested before its own children, and its whole subtree before its next sibling. A
// null `className` matches nothing, so the walk ends in 0.
HWND AutoFindChild(HWND parent, LPCSTR className) {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char name[64] = "";
    GetClassName(c, name, sizeof name);
    if (className && strcasecmp(name, className) == 0) return c;
    if (HWND d = AutoFindChild(c, className)) return d;
  }
  return 0;
}

// A bad handle also gives (0, 0), so the result alone does not tell failure from an origin at the
// corner.
POINT AutoClientOrigin(HWND hwnd) {
  Wnd* w = WndGet(hwnd);
  return w ? WndClientOriginInSurface(w) : POINT{0, 0};
}

namespace {

// Where surface (0,0) of a top-level window lies on the screen.
POINT SurfaceOnScreen(HWND top) {
  // Subtracting this point turns screen coordinates into surface ones; menu placement and
  // AutoMouseAtScreen both rely on that.
  RECT r;
  GetWindowRect(top, &r);
  POINT off = WindowSurfaceOffset(top);
  return POINT{r.left + off.x, r.top + off.y};
}

}  // namespace

bool AutoWindowPixels(HWND top, bool withMenus, std::vector<uint32_t>* pixels, int* width,
                      int* height) {
  if (!pixels || !width || !height || !WindowSurface(top)) return false;
  HWND pops[8];
  int n = withMenus ? MenuOpenPopups(pops, 8) : 0;
  WindowPaintTreeNow(top);
  for (int i = 0; i < n; i++) WindowPaintTreeNow(pops[i]);
  struct Piece {
    const GdiSurface* s;
    int x, y;
  };
  std::vector<Piece> pieces;
  // Looked up only after the painting above, so no surface pointer is held across it, and tested
  // again for that reason.
  const GdiSurface* main = WindowSurface(top);
  if (!main || main->width <= 0 || main->height <= 0) return false;
  pieces.push_back({main, 0, 0});
  POINT base = SurfaceOnScreen(top);
  for (int i = 0; i < n; i++) {
    const GdiSurface* s = WindowSurface(pops[i]);
    POINT o = SurfaceOnScreen(pops[i]);
    if (s) pieces.push_back({s, o.x - base.x, o.y - base.y});
  }
  // The bounds grow from the window's own corner. With a 400x300 window and a 100x300 menu at
  // (-10, 20), left is -10, right 400 and bottom 320: the image is 410x320 and the window starts
  // in column 10.
  int left = 0, topEdge = 0, right = 0, bottom = 0;
  for (const Piece& p : pieces) {
    left = std::min(left, p.x);
    topEdge = std::min(topEdge, p.y);
    right = std::max(right, p.x + p.s->width);
    bottom = std::max(bottom, p.y + p.s->height);
  }
  int w = right - left, h = bottom - topEdge;
  pixels->assign((size_t)w * h, 0xFFFFFFFFu);
  // Later pieces overwrite earlier ones, so the window must stay first for menus to cover it.
  // Source rows lie `stride` apart, output rows `w`.
  for (const Piece& p : pieces)
    for (int y = 0; y < p.s->height; y++)
      for (int x = 0; x < p.s->width; x++)
        (*pixels)[(size_t)(p.y - topEdge + y) * w + (p.x - left + x)] =
            p.s->pixels[(size_t)y * p.s->stride + x];
  *width = w;
  *height = h;
  return true;
}

bool AutoSaveWindowPng(HWND top, bool withMenus, LPCSTR path) {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  if (!path || !AutoWindowPixels(top, withMenus, &pixels, &w, &h)) return false;
  return GdiWritePng(path, pixels.data(), w, h, w);
}

// With the client origin at (4, 42), point (10, 5) reaches the top-level window as (14, 47).
void AutoMouse(HWND hwnd, int x, int y, UINT event) {
  Wnd* w = WndGet(hwnd);
  if (!w) return;
  POINT o = WndClientOriginInSurface(w);
  InputMouse(WindowTopLevel(hwnd), o.x + x, o.y + y, event);
}

void AutoMouseAtScreen(HWND top, int x, int y, UINT event) {
  POINT base = SurfaceOnScreen(top);
  InputMouse(top, x - base.x, y - base.y, event);
}

// Modifiers go down before the key and come up after it, in reverse order, because
// TranslateAccelerator reads their state while matching. Only Shift affects the character chosen
// here.
void AutoKey(UINT vk, UINT mods) {
  if (mods & FSHIFT) InputKey(VK_SHIFT, true, 0);
  if (mods & FCONTROL) InputKey(VK_CONTROL, true, 0);
  if (mods & FALT) InputKey(VK_MENU, true, 0);
  char ch = InputCharForKey(vk, (mods & FSHIFT) != 0);
  InputKey(vk, true, ch);
  InputKey(vk, false, ch);
  if (mods & FALT) InputKey(VK_MENU, false, 0);
  if (mods & FCONTROL) InputKey(VK_CONTROL, false, 0);
  if (mods & FSHIFT) InputKey(VK_SHIFT, false, 0);
}

bool AutoDropFiles(HWND top, int x, int y, const std::vector<std::string>& paths) {
  return InputDropFiles(top, x, y, paths);
}

bool AutoMenuIsTracking() { return MenuIsTracking(); }

// The result is in screen coordinates, so a click inside it goes through AutoMouseAtScreen, not
// AutoMouse.
bool AutoMenuBarItemRect(HWND hwnd, int pos, RECT* out) {
  return MenuBarItemScreenRect(hwnd, pos, out);
}

void AutoSetModalHook(AutoModalHook hook) { SetModalIdleHook(hook); }

void AutoAddThreadStop(void (*stop)()) { UserAddThreadStop(stop); }
