// The SDL display: every top-level window is a real desktop window whose
// title is the window text and whose surface shows our pixels (menu bar
// and client area); SDL's mouse and keyboard events become messages, and
// the loop sleeps in SDL until input, a timer or a post wakes it.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/backend/display_sdl_x11.h"
#include "platform/user/windowcore.h"

namespace {
struct SdlWin {
  SDL_Window* win = nullptr;
  bool dirty = false;
  RECT dirtyRect{0, 0, 0, 0};
  bool newlyShown = false;  // mapped, and the desktop has not focused it yet
  bool mappedHere = false;  // a pop-up mapped past SDL (X11MapWithoutFocus)
};

std::map<HWND, SdlWin> g_wins;
std::map<HCURSOR, SDL_Cursor*> g_cursorCache;
Uint32 g_wakeEvent = (Uint32)-1;
int g_scale = 1;
// The focus policy's state (see "Focus policy" below, its only writer).
bool g_echo = false;  // true while we apply what the desktop did (no echo back)
// Set when a window gets the keyboard, until the next event that is not a
// key going down: SDL then reports the keys still held as pressed anew.
bool g_justFocused = false;
// Files of a drop in progress (SDL tells of them one by one), and the
// window they are dropped on.
std::vector<std::string> g_dropped;
Uint32 g_dropWindow = 0;

HWND FindHwnd(Uint32 windowId);

// Hands the files dropped so far to the window they were dropped on, at
// the pointer's place there.
void DeliverDrop() {
  std::vector<std::string> files;
  files.swap(g_dropped);
  HWND h = FindHwnd(g_dropWindow);
  g_dropWindow = 0;
  if (!h || files.empty()) return;
  int gx = 0, gy = 0, wx = 0, wy = 0;
  SDL_GetGlobalMouseState(&gx, &gy);
  SDL_GetWindowPosition(g_wins[h].win, &wx, &wy);
  InputDropFiles(h, (gx - wx) / g_scale, (gy - wy) / g_scale, files);
}

HWND FindHwnd(Uint32 windowId) {
  for (auto& [h, w] : g_wins)
    if (w.win && SDL_GetWindowID(w.win) == windowId) return h;
  return 0;
}

void Geometry(HWND top, int* x, int* y, int* w, int* h) {
  RECT r;
  GetWindowRect(top, &r);
  POINT off = WindowSurfaceOffset(top);
  const GdiSurface* s = WindowSurface(top);
  *x = (r.left + off.x) * g_scale;
  *y = (r.top + off.y) * g_scale;
  *w = std::max(1, s ? s->width : 1) * g_scale;
  *h = std::max(1, s ? s->height : 1) * g_scale;
}

// A window's text as the desktop takes it, UTF-8: our texts are UTF-8
// where their bytes form it (file names) and Windows-1252 otherwise, as
// the text drawing reads them.
std::string DesktopText(const char* text) {
  static const uint16_t cp1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                      0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  std::string out;
  const unsigned char* s = (const unsigned char*)text;
  size_t len = strlen(text);
  for (size_t i = 0; i < len;) {
    unsigned c = s[i];
    size_t n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
    bool whole = n > 1 && i + n <= len;
    for (size_t k = 1; whole && k < n; k++) whole = (s[i + k] & 0xC0) == 0x80;
    if (c < 0x80 || whole) {
      out.append(text + i, c < 0x80 ? 1 : n);
      i += c < 0x80 ? 1 : n;
      continue;
    }
    uint32_t cp = c < 0xA0 ? cp1252[c - 0x80] : c;
    if (cp < 0x800) {
      out += (char)(0xC0 | (cp >> 6));
    } else {
      out += (char)(0xE0 | (cp >> 12));
      out += (char)(0x80 | ((cp >> 6) & 0x3F));
    }
    out += (char)(0x80 | (cp & 0x3F));
    i++;
  }
  return out;
}

// The icon a window shows on the desktop: its class's, else the one of
// the window it belongs to, else the program's (the first window class
// with one): a dialog or the help window is the program's too.
HICON ProgramIcon(HWND top) {
  for (HWND w = top; w; w = GetWindow(w, GW_OWNER))
    if (HICON i = (HICON)GetClassWord(w, GCW_HICON)) return i;
  for (HWND t : WindowTopLevels())
    if (HICON i = (HICON)GetClassWord(t, GCW_HICON)) return i;
  return 0;
}

// `argb` (w x h) drawn `size` pixels square, each pixel the mean of the
// source area it covers (weighted by coverage, colours by their alpha),
// so whole multiples repeat pixels exactly and smaller sizes stay smooth.
std::vector<unsigned int> ScaledIcon(const std::vector<DWORD>& argb, int w, int h, int size) {
  std::vector<unsigned int> out((size_t)size * size, 0);
  for (int oy = 0; oy < size; oy++)
    for (int ox = 0; ox < size; ox++) {
      double y0 = (double)oy * h / size, y1 = (double)(oy + 1) * h / size;
      double x0 = (double)ox * w / size, x1 = (double)(ox + 1) * w / size;
      double a = 0, r = 0, g = 0, b = 0, area = 0;
      for (int sy = (int)y0; sy < h && sy < y1; sy++) {
        double fy = std::min(y1, sy + 1.0) - std::max(y0, (double)sy);
        for (int sx = (int)x0; sx < w && sx < x1; sx++) {
          double f = fy * (std::min(x1, sx + 1.0) - std::max(x0, (double)sx));
          if (f <= 0) continue;
          DWORD p = argb[(size_t)sy * w + sx];
          double pa = (p >> 24) / 255.0 * f;
          a += pa;
          r += ((p >> 16) & 0xFF) * pa;
          g += ((p >> 8) & 0xFF) * pa;
          b += (p & 0xFF) * pa;
          area += f;
        }
      }
      if (area <= 0 || a <= 0) continue;
      auto c = [](double v) { return (unsigned int)std::lround(std::clamp(v, 0.0, 255.0)); };
      out[(size_t)oy * size + ox] = c(a / area * 255) << 24 | c(r / a) << 16 | c(g / a) << 8 | c(b / a);
    }
  return out;
}

// The desktop shows the program's icon in title bars, task bars and window
// switchers, each at a size of its own: it is given the usual ones.
void SetIcons(HWND top, SDL_Window* win) {
  int w = 0, h = 0;
  std::vector<DWORD> argb;
  if (!GetIconPixels(ProgramIcon(top), &w, &h, &argb) || w <= 0 || h <= 0) return;
  std::vector<X11Icon> icons;
  for (int size : {16, 32, 48, 64}) icons.push_back(X11Icon{size, ScaledIcon(argb, w, h, size)});
  if (X11SetIcons(win, icons)) return;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(icons[1].argb.data(), 32, 32, 32, 32 * 4,
                                                      SDL_PIXELFORMAT_ARGB8888);
  if (!s) return;
  SDL_SetWindowIcon(win, s);
  SDL_FreeSurface(s);
}

// What a window manager is told of a captioned window before it is shown.
void Describe(HWND top) {
  auto it = g_wins.find(top);
  if (it == g_wins.end() || !it->second.win) return;
  LONG style = GetWindowLong(top, GWL_STYLE);
  if ((style & WS_CAPTION) != WS_CAPTION) return;
  X11WindowRole role;
  role.dialog = GetWindow(top, GW_OWNER) != 0;
  role.modal = role.dialog && (style & DS_MODALFRAME);
  role.minimizeBox = (style & WS_MINIMIZEBOX) != 0;
  role.maximizeBox = (style & WS_MAXIMIZEBOX) != 0;
  role.sizable = (style & WS_THICKFRAME) != 0;
  X11DescribeWindow(it->second.win, role);
  SetIcons(top, it->second.win);
}

void MarkAll(HWND top) {
  auto it = g_wins.find(top);
  if (it == g_wins.end()) return;
  const GdiSurface* s = WindowSurface(top);
  it->second.dirty = true;
  it->second.dirtyRect = RECT{0, 0, s ? s->width : 0, s ? s->height : 0};
}

void Created(HWND top) {
  Uint32 flags = SDL_WINDOW_HIDDEN;
  LONG style = GetWindowLong(top, GWL_STYLE);
  if ((style & WS_CAPTION) != WS_CAPTION) {
    flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR;
    if (GetWindow(top, GW_OWNER)) flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_ALWAYS_ON_TOP;
  }
  if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
  int x, y, w, h;
  Geometry(top, &x, &y, &w, &h);
  char title[256];
  GetWindowText(top, title, sizeof title);
  SdlWin sw;
  sw.win = SDL_CreateWindow(DesktopText(title).c_str(), x, y, w, h, flags);
  g_wins[top] = sw;
  if (TraceMessages() && sw.win)
    TraceInput("window hwnd %u \"%s\" is SDL window %u, X window 0x%lX", (unsigned)top, title,
               SDL_GetWindowID(sw.win), X11WindowId(sw.win));
  // A dialog stays above the window it belongs to.
  HWND owner = GetWindow(top, GW_OWNER);
  auto o = g_wins.find(owner);
  if (sw.win && owner && (style & WS_CAPTION) == WS_CAPTION && o != g_wins.end() && o->second.win)
    SDL_SetWindowModalFor(sw.win, o->second.win);
  Describe(top);
}

void Destroyed(HWND top) {
  auto it = g_wins.find(top);
  if (it == g_wins.end()) return;
  // Only a captioned window can have had the desktop's keyboard: a pop-up
  // menu never takes it, and taking it back for the owner when a menu
  // closes would race the dialog that its command opens.
  bool had = it->second.win != nullptr &&
             (GetWindowLong(top, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
  bool manager = it->second.win && X11WindowManagerRunning(it->second.win);
  if (it->second.win) SDL_DestroyWindow(it->second.win);
  g_wins.erase(it);
  // The keyboard follows the window made active in its place (the owner of
  // a closed dialog): without a window manager nobody else would move it,
  // and keys would reach no window at all.  SDL's own idea of the focus
  // lags behind the desktop's, so it cannot tell whether this one had it.
  // A window manager gives it to the owner itself; asking as well would
  // move it twice.
  HWND next = GetActiveWindow();
  auto n = g_wins.find(next);
  if (had && !manager && next && next != top && n != g_wins.end() && n->second.win &&
      IsWindowVisible(next)) {
    SDL_RaiseWindow(n->second.win);
    SDL_SetWindowInputFocus(n->second.win);
  }
}

void Activated(HWND top, bool fallback);

void Shown(HWND top, bool visible) {
  auto it = g_wins.find(top);
  if (it == g_wins.end() || !it->second.win) return;
  if (visible) {
    // A window manager forgets a window's state when it is hidden.
    if (!(SDL_GetWindowFlags(it->second.win) & SDL_WINDOW_SHOWN)) {
      Describe(top);
      it->second.newlyShown = true;
    }
    // A pop-up menu never takes the keyboard from the window it belongs
    // to; SDL would hand it the keyboard where no window manager runs.
    bool popup = (GetWindowLong(top, GWL_STYLE) & WS_CAPTION) != WS_CAPTION;
    if (popup && !X11WindowManagerRunning(it->second.win) && X11MapWithoutFocus(it->second.win))
      it->second.mappedHere = true;
    else
      SDL_ShowWindow(it->second.win);
    MarkAll(top);
    // A window made active before it was shown (a dialog) gets the
    // keyboard now that it can take it.
    if (!popup && GetActiveWindow() == top) Activated(top, false);
  } else {
    it->second.newlyShown = false;
    SDL_HideWindow(it->second.win);
    if (it->second.mappedHere) X11Unmap(it->second.win);
    it->second.mappedHere = false;
  }
}

void Moved(HWND top) {
  auto it = g_wins.find(top);
  if (it == g_wins.end() || !it->second.win || g_echo) return;
  int x, y, w, h;
  Geometry(top, &x, &y, &w, &h);
  SDL_SetWindowPosition(it->second.win, x, y);
  SDL_SetWindowSize(it->second.win, w, h);
  MarkAll(top);
}

void Title(HWND top) {
  auto it = g_wins.find(top);
  if (it == g_wins.end() || !it->second.win) return;
  char title[256];
  GetWindowText(top, title, sizeof title);
  SDL_SetWindowTitle(it->second.win, DesktopText(title).c_str());
}

void Iconic(HWND top, bool iconic) {
  auto it = g_wins.find(top);
  if (it == g_wins.end() || !it->second.win || g_echo) return;
  if (iconic)
    SDL_MinimizeWindow(it->second.win);
  else
    SDL_RestoreWindow(it->second.win);
}

void Dirty(HWND top, RECT r) {
  auto it = g_wins.find(top);
  if (it == g_wins.end()) return;
  SdlWin& w = it->second;
  if (w.dirty)
    UnionRect(&w.dirtyRect, &w.dirtyRect, &r);
  else
    w.dirtyRect = r;
  w.dirty = true;
}

void Flush() {
  for (auto& [h, w] : g_wins) {
    if (!w.dirty || !w.win || !IsWindowVisible(h)) continue;
    w.dirty = false;
    const GdiSurface* s = WindowSurface(h);
    SDL_Surface* dst = SDL_GetWindowSurface(w.win);
    if (!s || !dst || s->width <= 0 || s->height <= 0) continue;
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(s->pixels, s->width, s->height, 32,
                                                          s->stride * 4, SDL_PIXELFORMAT_RGB888);
    if (!src) continue;
    RECT d = w.dirtyRect;
    RECT all{0, 0, s->width, s->height};
    if (!IntersectRect(&d, &d, &all)) {
      SDL_FreeSurface(src);
      continue;
    }
    SDL_Rect sr{d.left, d.top, d.right - d.left, d.bottom - d.top};
    SDL_Rect dr{d.left * g_scale, d.top * g_scale, sr.w * g_scale, sr.h * g_scale};
    if (g_scale == 1)
      SDL_BlitSurface(src, &sr, dst, &dr);
    else
      SDL_BlitScaled(src, &sr, dst, &dr);
    SDL_FreeSurface(src);
    SDL_UpdateWindowSurfaceRects(w.win, &dr, 1);
  }
}

SDL_Cursor* MakeCursor(HCURSOR c) {
  auto it = g_cursorCache.find(c);
  if (it != g_cursorCache.end()) return it->second;
  CursorImage img;
  SDL_Cursor* cur = nullptr;
  if (CursorGetImage(c, &img)) {
    if (img.pixels) {
      SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom((void*)img.pixels, img.width, img.height,
                                                          32, img.width * 4,
                                                          SDL_PIXELFORMAT_ARGB8888);
      // Our cursors are drawn at the size of our pixels, so they grow with
      // the scale as the windows do, each pixel a square.
      SDL_Surface* big = s && g_scale > 1 ? SDL_CreateRGBSurfaceWithFormat(
                                                0, img.width * g_scale, img.height * g_scale, 32,
                                                SDL_PIXELFORMAT_ARGB8888)
                                          : nullptr;
      if (big) {
        SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
        if (SDL_BlitScaled(s, nullptr, big, nullptr) == 0)
          cur = SDL_CreateColorCursor(big, img.hotX * g_scale, img.hotY * g_scale);
        SDL_FreeSurface(big);
      }
      if (s && !cur) cur = SDL_CreateColorCursor(s, img.hotX, img.hotY);
      if (s) SDL_FreeSurface(s);
    } else {
      SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
      switch (img.systemId) {
        case IDC_IBEAM: id = SDL_SYSTEM_CURSOR_IBEAM; break;
        case IDC_WAIT: id = SDL_SYSTEM_CURSOR_WAIT; break;
        case IDC_CROSS: id = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
        case IDC_SIZEWE: id = SDL_SYSTEM_CURSOR_SIZEWE; break;
        case IDC_UPARROW: id = SDL_SYSTEM_CURSOR_ARROW; break;
      }
      cur = SDL_CreateSystemCursor(id);
    }
  }
  g_cursorCache[c] = cur;
  return cur;
}

void SetCursorImpl(HCURSOR c) {
  SDL_Cursor* cur = c ? MakeCursor(c) : nullptr;
  if (cur) SDL_SetCursor(cur);
}

UINT VkFromSdl(SDL_Keycode k, char* ch, bool shift) {
  UINT vk = 0;
  if (k >= SDLK_a && k <= SDLK_z) vk = 'A' + (UINT)(k - SDLK_a);
  else if (k >= SDLK_0 && k <= SDLK_9) vk = '0' + (UINT)(k - SDLK_0);
  else if (k >= SDLK_F1 && k <= SDLK_F12) vk = VK_F1 + (UINT)(k - SDLK_F1);
  else if (k >= SDLK_KP_1 && k <= SDLK_KP_9) {
    *ch = (char)('1' + (k - SDLK_KP_1));
    return 0x61 + (UINT)(k - SDLK_KP_1);
  } else {
    switch (k) {
      case SDLK_KP_0: *ch = '0'; return 0x60;
      case SDLK_RETURN: case SDLK_KP_ENTER: vk = VK_RETURN; break;
      case SDLK_ESCAPE: vk = VK_ESCAPE; break;
      case SDLK_BACKSPACE: vk = VK_BACK; break;
      case SDLK_TAB: vk = VK_TAB; break;
      case SDLK_SPACE: vk = VK_SPACE; break;
      case SDLK_DELETE: vk = VK_DELETE; break;
      case SDLK_INSERT: vk = VK_INSERT; break;
      case SDLK_HOME: vk = VK_HOME; break;
      case SDLK_END: vk = VK_END; break;
      case SDLK_PAGEUP: vk = VK_PRIOR; break;
      case SDLK_PAGEDOWN: vk = VK_NEXT; break;
      case SDLK_LEFT: vk = VK_LEFT; break;
      case SDLK_RIGHT: vk = VK_RIGHT; break;
      case SDLK_UP: vk = VK_UP; break;
      case SDLK_DOWN: vk = VK_DOWN; break;
      case SDLK_LSHIFT: case SDLK_RSHIFT: vk = VK_SHIFT; break;
      case SDLK_LCTRL: case SDLK_RCTRL: vk = VK_CONTROL; break;
      case SDLK_LALT: case SDLK_RALT: vk = VK_MENU; break;
      case SDLK_PAUSE: vk = VK_PAUSE; break;
      case SDLK_SEMICOLON: vk = 0xBA; break;
      case SDLK_EQUALS: vk = 0xBB; break;
      case SDLK_COMMA: vk = 0xBC; break;
      case SDLK_MINUS: vk = 0xBD; break;
      case SDLK_PERIOD: vk = 0xBE; break;
      case SDLK_SLASH: vk = 0xBF; break;
      case SDLK_BACKQUOTE: vk = 0xC0; break;
      case SDLK_LEFTBRACKET: vk = 0xDB; break;
      case SDLK_BACKSLASH: vk = 0xDC; break;
      case SDLK_RIGHTBRACKET: vk = 0xDD; break;
      case SDLK_QUOTE: vk = 0xDE; break;
    }
  }
  if (vk) *ch = InputCharForKey(vk, shift);
  return vk;
}

// One line of the trace for each event SDL hands over: what the desktop
// sent, before the program makes anything of it.
void TraceEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
      TraceInput("sdl motion window %u at %d,%d", e.motion.windowID, e.motion.x, e.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      TraceInput("sdl button %u %s window %u at %d,%d", e.button.button,
                 e.type == SDL_MOUSEBUTTONDOWN ? "down" : "up", e.button.windowID, e.button.x,
                 e.button.y);
      break;
    case SDL_MOUSEWHEEL:
      TraceInput("sdl wheel window %u by %.2f", e.wheel.windowID, (double)e.wheel.preciseY);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      TraceInput("sdl key %s window %u sym 0x%X mod 0x%X", e.type == SDL_KEYDOWN ? "down" : "up",
                 e.key.windowID, (unsigned)e.key.keysym.sym, (unsigned)e.key.keysym.mod);
      break;
    case SDL_TEXTINPUT:
      TraceInput("sdl text window %u \"%s\"", e.text.windowID, e.text.text);
      break;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE:
      TraceInput("sdl drop %s window %u %s",
                 e.type == SDL_DROPBEGIN  ? "begin"
                 : e.type == SDL_DROPFILE ? "file"
                 : e.type == SDL_DROPTEXT ? "text"
                                          : "complete",
                 e.drop.windowID, e.drop.file ? e.drop.file : "");
      break;
    case SDL_WINDOWEVENT:
      TraceInput("sdl window %u event %u (%d, %d)", e.window.windowID, (unsigned)e.window.event,
                 e.window.data1, e.window.data2);
      break;
    default:
      if (e.type != g_wakeEvent) TraceInput("sdl event 0x%X", e.type);
      break;
  }
}

// ---- Focus policy ----------------------------------------------------------
// Who has the keyboard is settled here and nowhere else: what the program
// asks of the desktop (Activated), what it makes of the focus the desktop
// gives (FocusGained, ClickFocus, keys held across a focus change) and
// the application's activation (FollowAppActivation).  The event
// handlers below only translate.

bool g_appActive = true;
bool g_focusLost = false;  // since the events at hand began

// Applies what the desktop did to a window with the back-end's own
// requests muted, so that none of it goes back to the desktop.
template <class Apply>
void FromDesktop(Apply apply) {
  g_echo = true;
  apply();
  g_echo = false;
}

// A dialog or window the program activates gets the desktop's keyboard:
// without a window manager nobody else would give it, and keys would go
// on reaching the window that had them.  A window manager is asked, and
// only for what it would not do by itself: it focuses a window it maps
// and, when one goes, the next in line; it hears of the rest through
// _NET_ACTIVE_WINDOW (SDL_RaiseWindow), never by taking the focus past it,
// which it would answer by focusing anew.
void Activated(HWND top, bool fallback) {
  auto it = g_wins.find(top);
  if (it == g_wins.end() || !it->second.win || g_echo) return;
  SDL_Window* win = it->second.win;
  Uint32 flags = SDL_GetWindowFlags(win);
  if (!(flags & SDL_WINDOW_SHOWN)) return;
  bool justShown = it->second.newlyShown;
  it->second.newlyShown = false;
  if (X11WindowManagerRunning(win)) {
    if (fallback || justShown || (flags & SDL_WINDOW_INPUT_FOCUS)) return;
    SDL_RaiseWindow(win);
    return;
  }
  SDL_RaiseWindow(win);
  SDL_SetWindowInputFocus(win);
}

// The desktop gave the focus to a window that a modal dialog disables:
// the dialog comes forward instead.
void RaiseOwnedPopup(HWND disabled) {
  for (HWND t : WindowTopLevels()) {
    if (GetWindow(t, GW_OWNER) != disabled || !IsWindowVisible(t) || !IsWindowEnabled(t)) continue;
    auto it = g_wins.find(t);
    if (it != g_wins.end() && it->second.win) SDL_RaiseWindow(it->second.win);
    SetActiveWindow(t);
    return;
  }
}

// Notes what focus change an event brings: a focus lost (counted once the
// events at hand are handled) and whether a window got the keyboard just
// before it, which only the event right after a focus gain sees.
bool NoteFocus(const SDL_Event& e) {
  if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) g_focusLost = true;
  bool focused = g_justFocused;
  g_justFocused = false;
  return focused;
}

// With no window manager (or after it ended) a click is what gives a
// window the keyboard, and only the program can give it.
void ClickFocus(HWND h) {
  SDL_Window* sw = g_wins[h].win;
  if (sw && !(SDL_GetWindowFlags(sw) & SDL_WINDOW_INPUT_FOCUS) && IsWindowEnabled(h) &&
      (GetWindowLong(h, GWL_STYLE) & WS_CAPTION) == WS_CAPTION && !X11WindowManagerRunning(sw))
    SDL_SetWindowInputFocus(sw);
}

// A modifier held as the window got the keyboard (Alt, after Alt+F4
// closed the window before) was pressed elsewhere: held, not pressed
// here, or its release would open the menu bar.  True when the key is
// taken so; the window then still counts as just focused.
bool HeldAcrossFocus(UINT vk, bool down, bool focused) {
  if (!down || !focused || (vk != VK_MENU && vk != VK_SHIFT && vk != VK_CONTROL)) return false;
  g_justFocused = true;
  InputKeyHeld(vk);
  return true;
}

// The desktop gave `h` the keyboard.
void FocusGained(HWND h) {
  // A pop-up (a menu, a drop-down list) never takes the keyboard.
  // Should one get it (SDL hands it to a window it shows when no
  // window manager ran at its start; Shown maps pop-ups past SDL
  // for that) it goes straight back to the active window, or the
  // list would close at once and the keys be lost when it hides.
  if ((GetWindowLong(h, GWL_STYLE) & WS_CAPTION) != WS_CAPTION && GetWindow(h, GW_OWNER)) {
    auto a = g_wins.find(GetActiveWindow());
    if (a != g_wins.end() && a->first != h && a->second.win &&
        (SDL_GetWindowFlags(a->second.win) & SDL_WINDOW_SHOWN))
      SDL_SetWindowInputFocus(a->second.win);
    return;
  }
  if (auto w = g_wins.find(h); w != g_wins.end()) w->second.newlyShown = false;
  g_justFocused = true;
  // The desktop gave this window the keyboard: asking for it
  // again would make a window manager focus it anew, and the
  // program would answer that focus with another request.
  if (IsWindowEnabled(h))
    FromDesktop([&] { SetActiveWindow(h); });
  else
    RaiseOwnedPopup(h);
}

// Whether the desktop's keyboard is in one of the program's windows, told
// to every top-level window as WM_ACTIVATEAPP when it changes.  A focus
// lost counts once the events at hand are handled: moving between two of
// the program's windows loses it in one and gains it in the other.
void FollowAppActivation() {
  bool active = g_appActive;
  if (g_focusLost && !SDL_GetKeyboardFocus()) active = false;
  if (SDL_GetKeyboardFocus()) active = true;
  g_focusLost = false;
  if (active == g_appActive) return;
  g_appActive = active;
  for (auto& [h, w] : g_wins)
    if (w.win) PostMessage(h, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
}

// ---- Events: one handler per kind, translation only -----------------------

void OnQuit() {
  // With SDL's own signal handlers and its quit on the last window
  // off, SDL quits of itself only when its Wayland connection has
  // gone (X11's loss reaches us through Xlib's I/O error instead).
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && !strcmp(driver, "wayland")) DisplayLost();
}

void OnMouseMotion(const SDL_MouseMotionEvent& m) {
  HWND h = FindHwnd(m.windowID);
  if (h) InputMouse(h, m.x / g_scale, m.y / g_scale, WM_MOUSEMOVE);
}

void OnMouseButton(const SDL_MouseButtonEvent& b) {
  HWND h = FindHwnd(b.windowID);
  if (!h) return;
  bool down = b.type == SDL_MOUSEBUTTONDOWN;
  if (down) ClickFocus(h);
  UINT ev = 0;
  if (b.button == SDL_BUTTON_LEFT) ev = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
  else if (b.button == SDL_BUTTON_RIGHT) ev = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
  else if (b.button == SDL_BUTTON_MIDDLE) ev = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
  if (ev) InputMouse(h, b.x / g_scale, b.y / g_scale, ev);
}

// SDL tells of a drop file by file; the files go to their window together
// when it completes, or when a file comes for another window.
void OnDrop(const SDL_DropEvent& d) {
  switch (d.type) {
    case SDL_DROPFILE:
      if (d.file) {
        if (!g_dropped.empty() && g_dropWindow != d.windowID) DeliverDrop();
        g_dropWindow = d.windowID;
        g_dropped.push_back(d.file);
        SDL_free(d.file);
      }
      break;
    case SDL_DROPTEXT:
      if (d.file) SDL_free(d.file);
      break;
    case SDL_DROPCOMPLETE:
      DeliverDrop();
      break;
  }
}

void OnWheel(const SDL_MouseWheelEvent& w) {
  HWND h = FindHwnd(w.windowID);
  // A touchpad scrolls by parts of a notch: the window hears each
  // part, as Windows sends it, not only whole notches.
  float turned = w.preciseY != 0 ? w.preciseY : (float)w.y;
  if (w.direction == SDL_MOUSEWHEEL_FLIPPED) turned = -turned;
  int delta = (int)std::lround(turned * WHEEL_DELTA);
  if (h && delta) InputWheel(h, w.mouseX / g_scale, w.mouseY / g_scale, delta);
}

// What a key going down types is the desktop's layout's to say: SDL sends
// it as the very next event (a German layout's Shift+7 is '/', not '&'),
// which is taken here.  Control characters and Ctrl or Alt combinations
// come as no text.
std::string LayoutText(bool down) {
  std::string text;
  SDL_Event next;
  if (down && SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
      next.type == SDL_TEXTINPUT) {
    SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
    text = next.text.text;
  }
  return text;
}

void OnKey(const SDL_KeyboardEvent& key, bool focused) {
  char ch = 0;
  // The modifiers as they were at this key, not as they are now: SDL
  // may already have read their release.
  SDL_Keymod mod = (SDL_Keymod)key.keysym.mod;
  bool shift = (mod & KMOD_SHIFT) != 0;
  SDL_Keycode k = key.keysym.sym;
  if ((mod & KMOD_CAPS) && k >= SDLK_a && k <= SDLK_z) shift = !shift;
  UINT vk = VkFromSdl(k, &ch, shift);
  bool down = key.type == SDL_KEYDOWN;
  if (HeldAcrossFocus(vk, down, focused)) return;
  // Without text the key keeps its own character.
  std::string text = LayoutText(down);
  // With Alt held, text other than the key's own letter is a third
  // character of the layout (AltGr+Q is '@' on a German keyboard):
  // typed text, as Windows makes it, not a menu's mnemonic.
  bool altGr = !text.empty() && (mod & KMOD_ALT) &&
               !(text.size() == 1 && k < 128 && tolower((unsigned char)text[0]) == (int)k);
  if (!text.empty()) {
    ch = text.size() == 1 && !altGr ? text[0] : 0;
    if (vk) InputKey(vk, true, ch);
    if (!ch) InputText(text.c_str());
  } else {
    bool typing = ch >= ' ' && !(mod & (KMOD_CTRL | KMOD_ALT));
    if (typing) ch = 0;  // a dead key or one the layout makes nothing with
    if (vk) InputKey(vk, down, ch);
  }
}

// The desktop moved the window.
void OnWindowMoved(HWND h, const SDL_WindowEvent& w) {
  POINT off = WindowSurfaceOffset(h);
  FromDesktop([&] {
    SetWindowPos(h, 0, w.data1 / g_scale - off.x, w.data2 / g_scale - off.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  });
}

// The desktop resized the window: only a sizeable one follows.
void OnWindowSized(HWND h, const SDL_WindowEvent& w) {
  if (!(GetWindowLong(h, GWL_STYLE) & WS_THICKFRAME)) {
    MarkAll(h);
    return;
  }
  RECT r;
  GetWindowRect(h, &r);
  const GdiSurface* s = WindowSurface(h);
  int dw = w.data1 / g_scale - (s ? s->width : 0);
  int dh = w.data2 / g_scale - (s ? s->height : 0);
  FromDesktop([&] {
    SetWindowPos(h, 0, 0, 0, r.right - r.left + dw, r.bottom - r.top + dh,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  });
  MarkAll(h);
}

void OnWindowEvent(const SDL_WindowEvent& w) {
  HWND h = FindHwnd(w.windowID);
  if (!h) return;
  switch (w.event) {
    case SDL_WINDOWEVENT_CLOSE:
      PostMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      MarkAll(h);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      FocusGained(h);
      break;
    case SDL_WINDOWEVENT_MOVED:
      OnWindowMoved(h, w);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      OnWindowSized(h, w);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      FromDesktop([&] {
        if (!IsIconic(h)) ShowWindow(h, SW_SHOWMINNOACTIVE);
      });
      break;
    case SDL_WINDOWEVENT_RESTORED:
      FromDesktop([&] {
        if (IsIconic(h)) ShowWindow(h, SW_RESTORE);
      });
      MarkAll(h);
      break;
  }
}

void Handle(const SDL_Event& e) {
  if (TraceMessages()) TraceEvent(e);
  bool focused = NoteFocus(e);
  switch (e.type) {
    case SDL_QUIT:
      OnQuit();
      break;
    case SDL_MOUSEMOTION:
      OnMouseMotion(e.motion);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      OnMouseButton(e.button);
      break;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE:
      OnDrop(e.drop);
      break;
    case SDL_MOUSEWHEEL:
      OnWheel(e.wheel);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      OnKey(e.key, focused);
      break;
    case SDL_TEXTINPUT:
      // Text with no key before it (composed, or from an input method).
      InputText(e.text.text);
      break;
    case SDL_WINDOWEVENT:
      OnWindowEvent(e.window);
      break;
  }
}

void Poll() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) Handle(e);
  FollowAppActivation();
}

// On X11 the loop waits on the X connection and a pipe of its own: SDL's
// own wait is woken from other threads by an X message sent to one of our
// windows, and when that window is being destroyed meanwhile the message
// goes to a window that is gone (and SDL reads a record being freed).
int g_wakePipe[2] = {-1, -1};

int XConnection(bool* queued = nullptr) {
  for (auto& [h, w] : g_wins)
    if (w.win) return X11FlushedConnection(w.win, queued);
  return -1;
}

void Wait(int timeoutMs) {
  Flush();
  SDL_Event e;
  int fd = g_wakePipe[0] >= 0 ? XConnection() : -1;
  if (fd < 0) {
    int got = timeoutMs < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeoutMs);
    if (got) Handle(e);
    Poll();
    return;
  }
  // Whatever SDL holds or Xlib has read is handled first: the descriptor
  // tells only of what is still to come.
  if (SDL_PollEvent(&e)) {
    Handle(e);
    Poll();
    return;
  }
  // The flush reads what came since SDL looked (a drop's messages, a
  // button's release): that is handled now, not after the next input.
  bool queued = false;
  fd = XConnection(&queued);
  pollfd fds[2] = {{fd, POLLIN, 0}, {g_wakePipe[0], POLLIN, 0}};
  if (!queued) poll(fds, 2, timeoutMs);
  char drain[64];
  while (read(g_wakePipe[0], drain, sizeof drain) > 0) {
  }
  Poll();
}

void Wake() {
  if (g_wakePipe[1] >= 0) {
    char c = 1;
    ssize_t n = write(g_wakePipe[1], &c, 1);  // full: a wake is already pending
    (void)n;
    return;
  }
  SDL_Event e;
  SDL_zero(e);
  e.type = g_wakeEvent;
  SDL_PushEvent(&e);
}

void Capture(HWND capture) { SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE); }

void Screen(int* w, int* h) {
  SDL_DisplayMode m;
  if (SDL_GetDesktopDisplayMode(0, &m) == 0) {
    *w = m.w / g_scale;
    *h = m.h / g_scale;
  }
}

const DisplayDriver kSdl = {
    .name = "sdl",
    .windowCreated = Created,
    .windowDestroyed = Destroyed,
    .windowShown = Shown,
    .windowMoved = Moved,
    .windowTitle = Title,
    .windowIconic = Iconic,
    .windowDirty = Dirty,
    .flush = Flush,
    .setCursor = SetCursorImpl,
    .poll = Poll,
    .wait = Wait,
    .wake = Wake,
    .captureChanged = Capture,
    .screenSize = Screen,
    .windowActivated = Activated,
};

// The density of the first screen, the one our windows open on: the
// diagonal figure carries the desktop's font setting where it has one.
int InitialScale() {
  float ddpi = 0, hdpi = 0, vdpi = 0;
  float dpi = 0;
  if (SDL_GetDisplayDPI(0, &ddpi, &hdpi, &vdpi) == 0) dpi = ddpi > 0 ? ddpi : hdpi;
  SDL_DisplayMode m;
  int w = 0, h = 0;
  if (SDL_GetDesktopDisplayMode(0, &m) == 0) {
    w = m.w;
    h = m.h;
  }
  return ChooseDisplayScale(getenv("ZELWAVE_SCALE"), getenv("GDK_SCALE"), dpi, w, h);
}

bool Init() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  const char* asked = getenv("SDL_VIDEODRIVER");
  auto unset = [](const char* name) {
    const char* v = getenv(name);
    return !v || !*v;
  };
  if ((!asked || !*asked) && unset("DISPLAY") && unset("WAYLAND_DISPLAY")) {
    fprintf(stderr,
            "zelwave: cannot open the display: no desktop to show windows on (DISPLAY and "
            "WAYLAND_DISPLAY are not set); try --screenshot OUT.png\n");
    return false;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    fprintf(stderr, "zelwave: cannot open the display: %s\n", SDL_GetError());
    return false;
  }
  // Without a desktop SDL falls back to drivers that show nobody anything;
  // the program would then wait for input that can never come.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && (!asked || !*asked) &&
      (!strcmp(driver, "offscreen") || !strcmp(driver, "dummy") || !strcmp(driver, "evdev"))) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    const char* d = getenv("DISPLAY");
    fprintf(stderr, "zelwave: cannot open the display %s; try --screenshot OUT.png\n",
            d && *d ? d : "named by WAYLAND_DISPLAY");
    return false;
  }
  // On X11 SDL would put a window's pixels through an OpenGL texture,
  // and to get one it destroys the window it made and makes it anew: a
  // window manager then sees the window go and a new one come (its place,
  // focus and what it was told about the window are lost).  X11's own
  // framebuffer keeps the window as it is.
  if (driver && !strcmp(driver, "x11")) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    X11KeepGoingOnErrors();
    X11EndOnLostConnection();
    if (g_wakePipe[0] < 0 && pipe2(g_wakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
      g_wakePipe[0] = g_wakePipe[1] = -1;
  }
  SDL_StartTextInput();
  g_wakeEvent = SDL_RegisterEvents(1);
  g_scale = InitialScale();
  UserSetDisplayDriver(&kSdl);
  // Windows made before the back-end came get their desktop windows now.
  for (HWND t : WindowTopLevels()) {
    Created(t);
    if (IsWindowVisible(t)) Shown(t, true);
  }
  return true;
}

void Shutdown() {
  UserSetDisplayDriver(nullptr);
  // The wake pipe stays for the next start: a thread that posts as the
  // back-end stops must never write into a descriptor reused meanwhile.
  g_scale = 1;
  for (auto& [h, w] : g_wins)
    if (w.win) SDL_DestroyWindow(w.win);
  g_wins.clear();
  for (auto& [c, cur] : g_cursorCache)
    if (cur) SDL_FreeCursor(cur);
  g_cursorCache.clear();
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}
// A whole number from 1 to 8, or 0.
int ScaleValue(const char* text) {
  if (!text || !*text) return 0;
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  while (end && (*end == ' ' || *end == '\t' || *end == '\n')) end++;
  if (!end || *end || v < 1 || v > 8) return 0;
  return (int)v;
}
}  // namespace

int ChooseDisplayScale(const char* zelwaveScale, const char* gdkScale, float dpi, int screenW,
                       int screenH) {
  if (int v = ScaleValue(zelwaveScale)) return v;
  if (int v = ScaleValue(gdkScale)) return v;
  int scale = dpi >= 240 ? 3 : dpi >= 144 ? 2 : 1;
  // A density misreported by the screen must not leave the program too
  // big for it.
  if (screenW > 0 && screenH > 0)
    while (scale > 1 && (screenW / scale < 640 || screenH / scale < 480)) scale--;
  return scale;
}

int DisplayScale() { return g_scale; }

const DisplayBootstrap g_sdlDisplay = {"sdl", "desktop windows through SDL2", Init, Shutdown};
