// Input: the keyboard focus and the active window, mouse capture, the key
// state (GetKeyState follows the messages as they are taken, not the
// keys as they are now), and turning raw mouse and key events from a
// back-end or the test harness into queued messages.
#include <cstdlib>
#include <cstring>

#include "platform/kernel/kernel.h"
#include "platform/user/internal.h"
#include "platform/user/windowcore.h"

// Raw events first update the asynchronous key table or the cursor, then a target window is picked
// (the capture, a hit test, or the focus) and a MSG goes out through QueuePostInput. The table
// behind GetKeyState changes separately, when InputApplySnapshot replays bits that InputSnapshot
// read from the asynchronous one. Focus, activation and capture are shared handles, and messages
// sent while they change can re-enter these functions or destroy windows. That is why globals are
// set before the sends, and why so many handles are looked up again after them.
void QueuePostInput(const MSG& m, bool front);

namespace {
HWND g_focus = 0;
HWND g_active = 0;
HWND g_capture = 0;
POINT g_cursor{0, 0};
bool g_fallback = false;  // activating the next window after the active one went

// Key state as the keys are now (async) and as of the last taken message.
BYTE g_async[256];
BYTE g_sync[256];
// Set by a fresh press of Alt and cleared by another key, a mouse button or a change of
// activation; InputKey reads it when Alt comes up.
bool g_altAlone = false;

struct LastClick {
  HWND hwnd;
  UINT msg;
  DWORD time;
  POINT pt;
};
LastClick g_lastClick{0, 0, 0, {0, 0}};

// Bits of a key-state snapshot carried by each input message.
enum : uint16_t {
  SNAP_SHIFT = 1,
  SNAP_CONTROL = 2,
  SNAP_MENU = 4,
  SNAP_LBUTTON = 8,
  SNAP_RBUTTON = 16,
  SNAP_MBUTTON = 32,
};
// Read in both directions, so a key added here is both captured by InputSnapshot and replayed by
// InputApplySnapshot.
const struct {
  uint16_t bit;
  int vk;
} kSnapKeys[] = {{SNAP_SHIFT, VK_SHIFT},     {SNAP_CONTROL, VK_CONTROL}, {SNAP_MENU, VK_MENU},
                 {SNAP_LBUTTON, VK_LBUTTON}, {SNAP_RBUTTON, VK_RBUTTON}, {SNAP_MBUTTON, 0x04}};

bool Down(const BYTE* s, int vk) { return (s[vk & 0xFF] & 0x80) != 0; }

// Bit 7 is "down" and bit 0 the toggle. Press, release, press, release from 0x00 gives 0x81, 0x01,
// 0x80, 0x00; a repeated press leaves the toggle alone.
void SetKey(BYTE* s, int vk, bool down) {
  vk &= 0xFF;
  if (down) {
    if (!(s[vk] & 0x80)) s[vk] ^= 0x01;  // toggle on each press
    s[vk] |= 0x80;
  } else {
    s[vk] &= (BYTE)~0x80;
  }
}

// InputMouse records the button before this runs, so a press carries its own bit and a release no
// longer does.
UINT MouseKeys() {
  UINT k = 0;
  if (Down(g_async, VK_LBUTTON)) k |= MK_LBUTTON;
  if (Down(g_async, VK_RBUTTON)) k |= MK_RBUTTON;
  if (Down(g_async, 0x04)) k |= MK_MBUTTON;
  if (Down(g_async, VK_SHIFT)) k |= MK_SHIFT;
  if (Down(g_async, VK_CONTROL)) k |= MK_CONTROL;
  return k;
}

// A disabled ancestor disables the whole branch. The last line makes a handle without a window
// count as not enabled, since the loop never runs for it.
bool Enabled(HWND h) {
  for (Wnd* w = WndGet(h); w; w = WndGet(w->parent))
    if (w->style & WS_DISABLED) return false;
  return WndGet(h) != nullptr;
}

}  // namespace

uint16_t InputSnapshot() {
  uint16_t s = 0;
  for (auto& k : kSnapKeys)
    if (Down(g_async, k.vk)) s |= k.bit;
  return s;
}

// A taken input message brings the synchronous key state up to date.
void InputApplySnapshot(const MSG& m, uint16_t mods) {
  // Clear bits also lift keys, so a release whose message was never taken still shows up. If the
  // message's own key is in the table too, the second SetKey below finds it already in that state
  // and doesn't flip the toggle twice.
  for (auto& k : kSnapKeys) SetKey(g_sync, k.vk, (mods & k.bit) != 0);
  if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) SetKey(g_sync, (int)m.wParam, true);
  if (m.message == WM_KEYUP || m.message == WM_SYSKEYUP) SetKey(g_sync, (int)m.wParam, false);
}

// Forgets state silently: no window gets a message and the display driver isn't told. The cursor
// position stays.
void InputResetState() {
  memset(g_async, 0, sizeof g_async);
  memset(g_sync, 0, sizeof g_sync);
  g_altAlone = false;
  g_lastClick = LastClick{0, 0, 0, {0, 0}};
  g_capture = 0;
  g_focus = 0;
  g_active = 0;
}

// Last cleanup for exactly this handle, with no messages sent. Dropping the last click keeps a
// reused handle value from completing a double click.
void InputWindowDestroyed(HWND h) {
  if (g_capture == h) {
    g_capture = 0;
    UserDisplayDriver()->captureChanged(0);
  }
  if (g_focus == h) g_focus = 0;
  if (g_active == h) g_active = 0;
  if (g_lastClick.hwnd == h) g_lastClick.hwnd = 0;
}

// Before a window goes (or hides): focus, activation and capture inside
// it move away while it can still be told.
void FocusWindowDestroyed(HWND h) {
  if (g_capture && (g_capture == h || WndIsAncestor(h, g_capture))) ReleaseCapture();
  if (g_focus && (g_focus == h || WndIsAncestor(h, g_focus))) {
    Wnd* w = WndGet(h);
    // Focus goes to the parent only if that is really visible; otherwise nobody has it.
    HWND to = (w && w->parent && WndReallyVisible(WndGet(w->parent))) ? w->parent : 0;
    SetFocus(to);
  }
  if (g_active == h) {
    Wnd* w = WndGet(h);
    HWND next = 0;
    if (w && w->owner && IsWindowVisible(w->owner)) next = w->owner;
    if (!next) {
      // There is no break, so the last suitable window in the list wins.
      for (HWND t : WindowTopLevels())
        if (t != h && IsWindowVisible(t) && !WndGet(t)->destroying) next = t;
    }
    SendMessage(h, WM_ACTIVATE, WA_INACTIVE, MAKELPARAM(next, 0));
    // Cleared before SetActiveWindow, which then sees no old window and doesn't deactivate this
    // one a second time.
    g_active = 0;
    if (next) {
      g_fallback = true;
      SetActiveWindow(next);
      g_fallback = false;
    }
  }
}

// ---- Focus and activation ----------------------------------------------------

HWND SetFocus(HWND hwnd) {
  HWND old = g_focus;
  if (hwnd && !WndGet(hwnd)) return 0;
  if (hwnd == old) return old;
  if (hwnd) {
    HWND top = WindowTopLevel(hwnd);
    if (top != g_active) {
      // Activation comes first and runs window procedures, which may destroy hwnd or move the
      // focus themselves; hence the new lookup and the second reading of old.
      SetActiveWindow(top);
      if (!WndGet(hwnd)) return old;
      old = g_focus;
      if (hwnd == old) return old;
    }
  }
  g_focus = hwnd;
  if (old && WndGet(old)) SendMessage(old, WM_KILLFOCUS, hwnd, 0);
  // The WM_KILLFOCUS handler may have moved the focus on; then hwnd must not be told it has it.
  if (g_focus == hwnd && hwnd && WndGet(hwnd)) SendMessage(hwnd, WM_SETFOCUS, old, 0);
  return old;
}

HWND GetFocus() { return g_focus; }

// A child handle activates its top-level window. The new value is stored before any message, so
// handlers that ask already see it, and each later step checks that it still holds.
HWND SetActiveWindow(HWND hwnd) {
  bool fallback = g_fallback;  // this call only, not those its messages make
  g_fallback = false;
  HWND old = g_active;
  hwnd = WindowTopLevel(hwnd);
  if (!hwnd || hwnd == old) return old;
  g_active = hwnd;
  // Alt pressed in one window and let go in another is no menu key: under
  // a window manager, Alt+F4 closes a window whose successor sees only Alt
  // come up.
  g_altAlone = false;
  if (old && WndGet(old)) {
    SendMessage(old, WM_NCACTIVATE, FALSE, 0);
    SendMessage(old, WM_ACTIVATE, WA_INACTIVE, MAKELPARAM(hwnd, 0));
  }
  // Focus may not stay outside the active window. SetFocus, when it is the caller, sets the new
  // focus after this returns.
  if (g_focus && WindowTopLevel(g_focus) != hwnd) {
    HWND f = g_focus;
    g_focus = 0;
    if (WndGet(f)) SendMessage(f, WM_KILLFOCUS, 0, 0);
  }
  if (g_active == hwnd && WndGet(hwnd)) {
    SendMessage(hwnd, WM_NCACTIVATE, TRUE, 0);
    SendMessage(hwnd, WM_ACTIVATE, WA_ACTIVE, MAKELPARAM(old, IsIconic(hwnd)));
  }
  if (g_active == hwnd && IsWindowVisible(hwnd))
    UserDisplayDriver()->windowActivated(hwnd, fallback);
  return old;
}

HWND GetActiveWindow() { return g_active; }

// ---- Capture ---------------------------------------------------------------

HWND SetCapture(HWND hwnd) {
  HWND old = g_capture;
  // A handle without a window leaves the capture as it was; letting go is the job of
  // ReleaseCapture.
  if (!WndGet(hwnd)) return old;
  g_capture = hwnd;
  UserDisplayDriver()->captureChanged(hwnd);
  return old;
}

void ReleaseCapture() {
  if (!g_capture) return;
  g_capture = 0;
  UserDisplayDriver()->captureChanged(0);
}

HWND GetCapture() { return g_capture; }

BOOL GetCursorPos(POINT* screen) {
  if (!screen) return FALSE;
  *screen = g_cursor;
  return TRUE;
}

SHORT GetKeyState(int vk) {
  BYTE s = g_sync[vk & 0xFF];
  // The down bit moves to the sign bit, so callers can test for a negative result: 0x81 becomes
  // 0x8001, and 0x01 stays 1.
  return (SHORT)(((s & 0x80) ? 0x8000 : 0) | (s & 0x01));
}

// ---- Raw input ---------------------------------------------------------------

void InputMouse(HWND top, int x, int y, UINT event) {
  Wnd* tw = WndGet(top);
  if (!tw || tw->parent) return;
  POINT off = WindowSurfaceOffset(top);
  POINT screen{tw->rect.left + off.x + x, tw->rect.top + off.y + y};
  // Stored before any early return, so the cursor position follows even events that reach no
  // window.
  g_cursor = screen;

  int button = 0;
  bool down = false;
  switch (event) {
    case WM_LBUTTONDOWN: button = VK_LBUTTON; down = true; break;
    case WM_LBUTTONUP: button = VK_LBUTTON; break;
    case WM_RBUTTONDOWN: button = VK_RBUTTON; down = true; break;
    case WM_RBUTTONUP: button = VK_RBUTTON; break;
    case WM_MBUTTONDOWN: button = 0x04; down = true; break;
    case WM_MBUTTONUP: button = 0x04; break;
    case WM_MOUSEMOVE: break;
    default: return;
  }
  // Recorded before routing: a release over a disabled or hidden window must still lift the
  // button.
  if (button) SetKey(g_async, button, down);

  HWND target;
  LRESULT hit = HTCLIENT;
  // Capture skips the hit test, cursor and activation steps. The hit stays HTCLIENT, so the target
  // gets client coordinates even for points outside it, which may be negative.
  if (g_capture && WndGet(g_capture)) {
    target = g_capture;
  } else {
    if (!(tw->style & WS_VISIBLE)) return;
    target = WndDeepestAt(top, screen);
    // Disabled windows get no mouse input; their parent does.
    while (target && !Enabled(target) && WndGet(target)->parent) target = WndGet(target)->parent;
    if (!Enabled(target)) {
      SetCursor(LoadCursor(0, IDC_ARROW));
      if (down) MessageBeep(0);
      return;
    }
    // HTTRANSPARENT passes the point to the parent, for at most 64 rounds. The handler may destroy
    // the target, so it is looked up after each send.
    for (int guard = 0; guard < 64; guard++) {
      hit = SendMessage(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
      if (!WndGet(target)) return;
      if (hit != HTTRANSPARENT || !WndGet(target)->parent) break;
      target = WndGet(target)->parent;
    }
    SendMessage(target, WM_SETCURSOR, target, MAKELPARAM(hit, event));
    if (!WndGet(target)) return;
    if (down && WindowTopLevel(target) != g_active) {
      // A pop-up may keep the activation where it is (a drop-down list).
      HWND top = WindowTopLevel(target);
      LRESULT ma = SendMessage(top, WM_MOUSEACTIVATE, top, MAKELPARAM(hit, event));
      if (!WndGet(target)) return;
      if (ma != MA_NOACTIVATE && ma != MA_NOACTIVATEANDEAT) SetActiveWindow(top);
    }
    if (!WndGet(target)) return;
  }

  // A click while Alt is held means the later release of Alt no longer counts as Alt alone.
  if (button) g_altAlone = false;
  MSG m{};
  m.hwnd = target;
  m.time = GetTickCount();
  m.pt = screen;
  if (hit == HTCLIENT) {
    POINT c = screen;
    ScreenToClient(target, &c);
    UINT msg = event;
    if (down) {
      UINT dbl = event == WM_LBUTTONDOWN ? WM_LBUTTONDBLCLK
                 : event == WM_RBUTTONDOWN ? WM_RBUTTONDBLCLK
                                           : 0;
      Wnd* w = WndGet(target);
      // Presses at 1000 and 1400 ms, at (50,50) and (52,49), make a double click: 400 is within
      // 500, and 2 and 1 are within 2. The unsigned subtraction also holds when the tick count
      // wraps.
      if (dbl && (w->cls->wc.style & CS_DBLCLKS) && g_lastClick.hwnd == target &&
          g_lastClick.msg == event && m.time - g_lastClick.time <= 500 &&
          abs(g_lastClick.pt.x - screen.x) <= 2 && abs(g_lastClick.pt.y - screen.y) <= 2) {
        msg = dbl;
        // Forgetting the click makes a third quick press start a new pair instead of a second
        // double click.
        g_lastClick.hwnd = 0;
      } else {
        g_lastClick = LastClick{target, event, m.time, screen};
      }
    }
    m.message = msg;
    m.wParam = MouseKeys();
    m.lParam = MAKELPARAM(c.x, c.y);
  } else {
    UINT nc = event == WM_MOUSEMOVE     ? WM_NCMOUSEMOVE
              : event == WM_LBUTTONDOWN ? WM_NCLBUTTONDOWN
              : event == WM_LBUTTONUP   ? WM_NCLBUTTONUP
                                        : 0;
    // Outside the client area only moves and the left button are passed on; other events end here.
    if (!nc) return;
    m.message = nc;
    m.wParam = (WPARAM)hit;
    m.lParam = MAKELPARAM(screen.x, screen.y);
  }
  QueuePostInput(m, false);
}

void InputWheel(HWND top, int x, int y, int delta) {
  Wnd* tw = WndGet(top);
  if (!tw || tw->parent || delta == 0) return;
  POINT off = WindowSurfaceOffset(top);
  POINT screen{tw->rect.left + off.x + x, tw->rect.top + off.y + y};
  g_cursor = screen;
  HWND target = g_capture && WndGet(g_capture) ? g_capture : 0;
  if (!target) {
    if (!(tw->style & WS_VISIBLE)) return;
    target = WndDeepestAt(top, screen);
    while (target && !Enabled(target) && WndGet(target)->parent) target = WndGet(target)->parent;
    if (!Enabled(target)) return;
  }
  MSG m{};
  m.hwnd = target;
  m.message = WM_MOUSEWHEEL;
  // Keys go in the low word and the signed delta in the high one: -120 is stored as 0xFF88. The
  // DWORD cast keeps the sign from spreading into a wider WPARAM.
  m.wParam = (WPARAM)(DWORD)MAKELONG(MouseKeys(), (WORD)(SHORT)delta);
  m.lParam = MAKELPARAM(screen.x, screen.y);
  m.time = GetTickCount();
  m.pt = screen;
  QueuePostInput(m, false);
}

void InputKey(UINT vk, bool down, char ch) {
  vk &= 0xFF;
  bool wasDown = Down(g_async, (int)vk);
  SetKey(g_async, (int)vk, down);
  bool alt = Down(g_async, VK_MENU);
  HWND target = g_focus ? g_focus : g_active;
  if (down) {
    // Auto-repeat of Alt keeps the flag as it was, so a key pressed in between isn't forgotten.
    g_altAlone = vk == VK_MENU ? (wasDown ? g_altAlone : true) : false;
  }
  if (!target || !WndGet(target)) return;
  // Ctrl+Alt gives plain key messages. Alt is named by itself because on its release the alt flag
  // is already false.
  bool sys = (alt && !Down(g_async, VK_CONTROL)) || vk == VK_MENU || vk == VK_F10;
  MSG m{};
  m.hwnd = target;
  m.message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  m.wParam = vk;
  // Repeat count 1, with the character in bits 16 to 23: 'a' (0x61) gives 0x00610001 when first
  // pressed, and 0xC0610001 when released.
  DWORD lp = 1 | ((DWORD)(BYTE)ch << 16);
  if (alt) lp |= 1u << 29;
  if (down && wasDown) lp |= 1u << 30;
  if (!down) {
    lp |= (1u << 30) | (1u << 31);
    if (vk == VK_MENU && g_altAlone) lp |= 1u << 25;  // released with nothing pressed meanwhile
    if (vk == VK_MENU) g_altAlone = false;
  }
  m.lParam = (LPARAM)lp;
  m.time = GetTickCount();
  m.pt = g_cursor;
  QueuePostInput(m, false);
}

// Marks a key as down without queueing a message, so GetKeyState learns of it only if a later
// snapshot carries that key.
void InputKeyHeld(UINT vk) {
  SetKey(g_async, (int)(vk & 0xFF), true);
  g_altAlone = false;
}

void InputText(const char* bytes) {
  if (!bytes) return;
  HWND target = g_focus ? g_focus : g_active;
  if (!target || !WndGet(target)) return;
  for (const char* p = bytes; *p; p++) {
    MSG m{};
    m.hwnd = target;
    m.message = WM_CHAR;
    // The BYTE cast keeps bytes above 127 positive: 0xE9 arrives as 233. Each byte is its own
    // message, and the key tables aren't touched.
    m.wParam = (BYTE)*p;
    m.lParam = 1 | ((DWORD)(BYTE)*p << 16);
    m.time = GetTickCount();
    m.pt = g_cursor;
    QueuePostInput(m, false);
  }
}

// Follows the US keyboard: '1' with shift picks index 1 of the string, '!'. Keys without a
// character give 0.
char InputCharForKey(UINT vk, bool shift) {
  if (vk >= 'A' && vk <= 'Z') return (char)(shift ? vk : vk - 'A' + 'a');
  if (vk >= '0' && vk <= '9') return shift ? ")!@#$%^&*("[vk - '0'] : (char)vk;
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_BACK: return '\b';
    case VK_TAB: return '\t';
    case VK_ESCAPE: return 27;
    case 0xBA: return shift ? ':' : ';';
    case 0xBB: return shift ? '+' : '=';
    case 0xBC: return shift ? '<' : ',';
    case 0xBD: return shift ? '_' : '-';
    case 0xBE: return shift ? '>' : '.';
    case 0xBF: return shift ? '?' : '/';
    case 0xC0: return shift ? '~' : '`';
    case 0xDB: return shift ? '{' : '[';
    case 0xDC: return shift ? '|' : '\\';
    case 0xDD: return shift ? '}' : ']';
    case 0xDE: return shift ? '"' : '\'';
  }
  return 0;
}
