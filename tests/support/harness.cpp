// The user-interface test harness (see harness.h): headless start on the
// virtual clock, input injected through the window core's input path,
// running until idle, reading back, and the modal reply queue.
#include "harness.h"

#include <sys/stat.h>

#include <cctype>
#include <deque>

#include "platform/backend/backend.h"
#include "platform/gdi/gdi.h"
#include "platform/commdlg/commdlg.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/resource.h"
#include "platform/user/internal.h"
#include "platform/user/windowcore.h"

namespace zt {
namespace {
// Turns a test's calls into window input and runs the message loop in the same thread until it is
// idle. The injecting helpers only feed input in; the public calls built on them then call
// RunUntilIdle, which dispatches it. When a modal loop runs dry it calls Hook, which takes the
// next queued reply, and that reply injects input for the modal loop itself to handle. Replies
// must therefore be queued before the call that opens the modal window. All state is global and
// shared, so Start has to reset it before each test.
struct Reply {
  // Used only in Stop's report of unused replies; it plays no part in choosing a reply.
  std::string what;
  std::function<void(HWND)> fn;
};
std::deque<Reply> g_replies;
std::vector<ModalSeen> g_history;
// Kept beside the table because RunUntilIdle checks that this window still exists before it
// translates a message for it.
HWND g_accelWnd = 0;
HACCEL g_accel = 0;
bool g_quitSeen = false;
int g_quitCode = 0;
// Guards the one-time platform start. It is set only after that start succeeds, so a failed one is
// tried again by the next Start.
bool g_started = false;
// Escalation for a modal window left without a reply.
HWND g_strandedWnd = 0;
// Index of the next way out that Hook tries on g_strandedWnd; it starts again at 0 for another
// window.
int g_strandedTries = 0;

// Returns at most 1023 characters, and the buffer starts out as an empty string in case nothing is
// written to it.
std::string TextOf(HWND h) {
  char buf[1024];
  buf[0] = 0;
  GetWindowText(h, buf, sizeof buf);
  return buf;
}

// Walks the direct children only, not their children, and skips those without text. Children with
// the texts "Save?", "" and "Yes" give "Save?\nYes".
ModalSeen Describe(HWND modal) {
  ModalSeen s{modal, TextOf(modal), ""};
  for (HWND c = GetWindow(modal, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    std::string t = TextOf(c);
    if (t.empty()) continue;
    if (!s.text.empty()) s.text += "\n";
    s.text += t;
  }
  return s;
}

// Surface point of a client point of any window.
bool SurfacePoint(HWND hwnd, POINT pt, HWND* top, POINT* sp) {
  // On failure `top` and `sp` stay unset, so callers must check the result before using them.
  Wnd* w = WndGet(hwnd);
  if (!w) return false;
  *top = WindowTopLevel(hwnd);
  POINT o = WndClientOriginInSurface(w);
  *sp = POINT{o.x + pt.x, o.y + pt.y};
  return true;
}

void ModKeys(UINT keys, bool down) {
  if (keys & MK_SHIFT) InputKey(VK_SHIFT, down, 0);
  if (keys & MK_CONTROL) InputKey(VK_CONTROL, down, 0);
}

// Shift and Control are pressed before the event and released straight after it, so a modifier
// spans one event, not a whole drag. Nothing is dispatched here, which lets replies use it inside
// a modal loop.
void InjectMouse(HWND hwnd, POINT pt, UINT event, UINT keys) {
  HWND top;
  POINT sp;
  if (!SurfacePoint(hwnd, pt, &top, &sp)) {
    ADD_FAILURE() << "mouse input for a window that does not exist (" << hwnd << ")";
    return;
  }
  ModKeys(keys, true);
  InputMouse(top, sp.x, sp.y, event);
  ModKeys(keys, false);
}

void InjectKey(UINT vk, UINT mods) {
  if (mods & FSHIFT) InputKey(VK_SHIFT, true, 0);
  if (mods & FCONTROL) InputKey(VK_CONTROL, true, 0);
  if (mods & FALT) InputKey(VK_MENU, true, 0);
  // Only Shift affects the character looked up; Control and Alt reach the program as key state.
  // Modifiers go down before the key and come up after it in reverse order.
  char ch = InputCharForKey(vk, (mods & FSHIFT) != 0);
  InputKey(vk, true, ch);
  InputKey(vk, false, ch);
  if (mods & FALT) InputKey(VK_MENU, false, 0);
  if (mods & FCONTROL) InputKey(VK_CONTROL, false, 0);
  if (mods & FSHIFT) InputKey(VK_SHIFT, false, 0);
}

// Searches all key codes without Shift first and then with it, so a character that both passes
// could produce is typed without Shift. The outputs are set only when it returns true.
bool KeyForChar(char c, UINT* vk, bool* shift) {
  // Return is fixed here, so the result does not depend on which character the key table gives for
  // it.
  if (c == '\n') {
    *vk = VK_RETURN;
    *shift = false;
    return true;
  }
  for (int s = 0; s < 2; s++)
    for (UINT k = 1; k < 256; k++)
      if (InputCharForKey(k, s != 0) == c) {
        *vk = k;
        *shift = s != 0;
        return true;
      }
  return false;
}

void InjectText(const std::string& text) {
  for (char c : text) {
    UINT vk;
    bool shift;
    if (!KeyForChar(c, &vk, &shift)) {
      ADD_FAILURE() << "no key types the character " << (int)(unsigned char)c;
      // One untypable character fails the test, but the rest of the text is still typed.
      continue;
    }
    InjectKey(vk, shift ? FSHIFT : 0);
  }
}

void InjectClickOn(HWND ctl) {
  RECT r;
  GetClientRect(ctl, &r);
  POINT c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  InjectMouse(ctl, c, WM_MOUSEMOVE, 0);
  InjectMouse(ctl, c, WM_LBUTTONDOWN, 0);
  InjectMouse(ctl, c, WM_LBUTTONUP, 0);
}

bool Hook(HWND modal) {
  // A modal loop asks again after each reply, so repeated calls for the same window add one entry.
  // Its caption and text are those of the first call, before any reply changed them.
  if (g_history.empty() || g_history.back().hwnd != modal) g_history.push_back(Describe(modal));
  if (!g_replies.empty()) {
    Reply r = std::move(g_replies.front());
    // The reply leaves the queue before it runs, because it may open another modal window whose
    // loop calls Hook again and must get the following reply.
    g_replies.pop_front();
    // Forgetting the stranded window means that a later shortage is reported again and starts once
    // more from Escape.
    g_strandedWnd = 0;
    r.fn(modal);
    return true;
  }
  // Nothing queued: say so once, then get out of the loop step by step.
  if (g_strandedWnd != modal) {
    g_strandedWnd = modal;
    g_strandedTries = 0;
    ModalSeen s = Describe(modal);
    ADD_FAILURE() << "a modal window waits with no reply queued: caption \"" << s.caption
                  << "\", text \"" << s.text << "\"";
  }
  // Each call takes one step and returns, so the modal loop can act on it before the next: Escape
  // first, then IDCANCEL, then WM_CLOSE, and from the fourth call on a quit message.
  switch (g_strandedTries++) {
    case 0: InjectKey(VK_ESCAPE, 0); break;
    case 1: PostMessage(modal, WM_COMMAND, IDCANCEL, 0); break;
    case 2: PostMessage(modal, WM_CLOSE, 0, 0); break;
    default: PostQuitMessage(0); break;
  }
  return true;
}

void Queue(std::string what, std::function<void(HWND)> fn) {
  g_replies.push_back(Reply{std::move(what), std::move(fn)});
}

// Returns the pop-up and stores its position within its parent menu, which is what
// WM_INITMENUPOPUP carries. `pos` is written only when a pop-up is found.
HMENU FindPopupWith(HMENU menu, UINT cmd, int* pos) {
  int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; i++) {
    HMENU sub = GetSubMenu(menu, i);
    if (!sub) continue;
    // A lookup by command also searches nested pop-ups, so a hit may lie deeper. If File at 0
    // holds Export at 3 and Export holds the command, the recursion returns Export with position
    // 3.
    if (GetMenuState(sub, cmd, MF_BYCOMMAND) != (UINT)-1) {
      // The deepest pop-up that holds the item directly.
      int inner;
      HMENU deeper = FindPopupWith(sub, cmd, &inner);
      if (deeper) {
        *pos = inner;
        return deeper;
      }
      *pos = i;
      return sub;
    }
  }
  return 0;
}
}  // namespace

// ---- Start and stop ---------------------------------------------------------

void Start() {
  if (!g_started) {
    ClockSetVirtual(true);
    // On failure the assertion leaves Start at once, so none of the resets below run.
    ASSERT_TRUE(PlatformInitWith("headless")) << "the headless platform does not start";
    RegisterResourceTable(&g_zelResources);  // under every table a test registers later
    g_started = true;
  }
  UserOpenQueue();  // a test before may have shut the platform down
  UserResetAll();
  CommDlgForgetFolder();  // each test's file dialogs start where it runs
  ClockSetVirtual(false);
  ClockSetVirtual(true);  // time 0 again
  SetModalIdleHook(Hook);
  g_replies.clear();
  g_history.clear();
  g_accel = 0;
  g_accelWnd = 0;
  g_quitSeen = false;
  g_quitCode = 0;
  g_strandedWnd = 0;
}

void Stop() {
  // Windows go first; the history and the quit state are left alone and stay readable until the
  // next Start.
  UserResetAll();
  if (!g_replies.empty()) {
    std::string list;
    for (auto& r : g_replies) list += " [" + r.what + "]";
    ADD_FAILURE() << g_replies.size() << " modal replies were queued but never used:" << list;
  }
  g_replies.clear();
}

// ---- Running ---------------------------------------------------------------------

int RunUntilIdle() {
  MSG m;
  int n = 0;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      g_quitSeen = true;
      g_quitCode = (int)m.wParam;
      // A quit does not end the loop: later messages are still drained, and the quit is not
      // counted in the result.
      continue;
    }
    // A message used up by an accelerator is neither translated nor dispatched, so its key
    // produces no character as well.
    if (g_accel && IsWindow(g_accelWnd) && TranslateAccelerator(g_accelWnd, g_accel, &m)) continue;
    TranslateMessage(&m);
    DispatchMessage(&m);
    if (++n > 1000000) {
      ADD_FAILURE() << "the message loop never goes idle (last message " << m.message
                    << " for window " << m.hwnd << ")";
      break;
    }
  }
  return n;
}

void AdvanceMs(uint32_t ms) {
  // Widened before multiplying, since 32 bits would overflow above 4,294,967 ms. The target is
  // fixed before anything runs.
  uint64_t target = ClockNowUs() + (uint64_t)ms * 1000;
  RunUntilIdle();
  int stuck = 0;
  for (;;) {
    uint64_t next = ClockNextDueUs();
    // UINT64_MAX means that nothing is scheduled. From 50 ms, AdvanceMs(100) aims at 150: a timer
    // due at 90, 130 and 170 makes it stop at 90 and 130, and then it goes straight to 150.
    if (next == UINT64_MAX || next > target) break;
    if (next <= ClockNowUs()) {
      ClockFireDue();
      // Counts rounds in a row in which time stood still; any step forward sets it back to 0.
      if (++stuck > 1000) {
        ADD_FAILURE() << "a clock source stays due without moving on";
        break;
      }
    } else {
      stuck = 0;
      ClockAdvanceTo(next);
    }
    RunUntilIdle();
  }
  ClockAdvanceTo(target);
  RunUntilIdle();
}

uint64_t NowMs() { return ClockNowUs() / 1000; }

void SetAccelerators(HWND hwnd, HACCEL accel) {
  g_accelWnd = hwnd;
  g_accel = accel;
}

bool QuitSeen() { return g_quitSeen; }
int QuitCode() { return g_quitCode; }

// ---- Mouse --------------------------------------------------------------------------

void MouseMove(HWND hwnd, POINT pt, UINT keys) {
  InjectMouse(hwnd, pt, WM_MOUSEMOVE, keys);
  RunUntilIdle();
}

void MouseDown(HWND hwnd, POINT pt, UINT keys, bool right) {
  // The pointer is moved to the point first, as a real one would be, so the program sees a move
  // before the press.
  InjectMouse(hwnd, pt, WM_MOUSEMOVE, keys);
  InjectMouse(hwnd, pt, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, keys);
  RunUntilIdle();
}

void MouseUp(HWND hwnd, POINT pt, UINT keys, bool right) {
  InjectMouse(hwnd, pt, right ? WM_RBUTTONUP : WM_LBUTTONUP, keys);
  RunUntilIdle();
}

void Click(HWND hwnd, POINT pt, UINT keys, bool right) {
  InjectMouse(hwnd, pt, WM_MOUSEMOVE, keys);
  InjectMouse(hwnd, pt, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, keys);
  InjectMouse(hwnd, pt, right ? WM_RBUTTONUP : WM_LBUTTONUP, keys);
  RunUntilIdle();
}

// Two notches towards the user, for example, become -2 x 120 = -240.
void Wheel(HWND hwnd, POINT pt, int notches) { WheelDelta(hwnd, pt, notches * WHEEL_DELTA); }

void WheelDelta(HWND hwnd, POINT pt, int delta) {
  HWND top;
  POINT sp;
  if (!SurfacePoint(hwnd, pt, &top, &sp)) {
    ADD_FAILURE() << "wheel input for a window that does not exist (" << hwnd << ")";
    return;
  }
  InputMouse(top, sp.x, sp.y, WM_MOUSEMOVE);
  InputWheel(top, sp.x, sp.y, delta);
  RunUntilIdle();
}

bool Drop(HWND hwnd, POINT pt, const std::vector<std::string>& paths) {
  HWND top;
  POINT sp;
  if (!SurfacePoint(hwnd, pt, &top, &sp)) {
    ADD_FAILURE() << "a drop on a window that does not exist (" << hwnd << ")";
    return false;
  }
  bool taken = InputDropFiles(top, sp.x, sp.y, paths);
  RunUntilIdle();
  return taken;
}

void Click(HWND dialog, int id, UINT keys) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) {
    ADD_FAILURE() << "no control " << id << " in \"" << TextOf(dialog) << "\"";
    return;
  }
  RECT r;
  GetClientRect(c, &r);
  Click(c, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, keys);
}

void DoubleClick(HWND hwnd, POINT pt, UINT keys) {
  InjectMouse(hwnd, pt, WM_MOUSEMOVE, keys);
  // Both presses are injected at one point with no clock advance between them, so they share the
  // same virtual time.
  for (int i = 0; i < 2; i++) {
    InjectMouse(hwnd, pt, WM_LBUTTONDOWN, keys);
    InjectMouse(hwnd, pt, WM_LBUTTONUP, keys);
  }
  RunUntilIdle();
}

void Drag(HWND hwnd, POINT from, POINT to, UINT keys, int steps) {
  if (steps < 1) steps = 1;
  InjectMouse(hwnd, from, WM_MOUSEMOVE, keys);
  InjectMouse(hwnd, from, WM_LBUTTONDOWN, keys);
  RunUntilIdle();
  for (int i = 1; i <= steps; i++) {
    // Multiplies before dividing, so the last step lands exactly on `to`. From x = 10 to 20 in 4
    // steps the moves are at 12, 15, 17 and 20.
    POINT p{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps};
    InjectMouse(hwnd, p, WM_MOUSEMOVE, keys);
    RunUntilIdle();
  }
  InjectMouse(hwnd, to, WM_LBUTTONUP, keys);
  RunUntilIdle();
}

void ClickMenuBar(HWND hwnd, POINT barPt) {
  HWND top = WindowTopLevel(hwnd);
  if (!top) {
    ADD_FAILURE() << "ClickMenuBar on a window that does not exist";
    return;
  }
  // The offset is where the surface starts inside the window, so subtracting it turns window
  // coordinates into surface ones.
  POINT off = WindowSurfaceOffset(top);
  InputMouse(top, barPt.x - off.x, barPt.y - off.y, WM_MOUSEMOVE);
  InputMouse(top, barPt.x - off.x, barPt.y - off.y, WM_LBUTTONDOWN);
  InputMouse(top, barPt.x - off.x, barPt.y - off.y, WM_LBUTTONUP);
  RunUntilIdle();
}

// ---- Keyboard -----------------------------------------------------------------------

void PressKey(UINT vk, UINT mods) {
  InjectKey(vk, mods);
  RunUntilIdle();
}

void KeyDown(UINT vk) {
  // The character follows the Shift state at this moment, so KeyDown(VK_SHIFT) before KeyDown of a
  // letter gives the shifted character until KeyUp(VK_SHIFT).
  InputKey(vk, true, InputCharForKey(vk, (GetKeyState(VK_SHIFT) & 0x8000) != 0));
  RunUntilIdle();
}

void KeyUp(UINT vk) {
  InputKey(vk, false, 0);
  RunUntilIdle();
}

void TypeText(const std::string& text) {
  InjectText(text);
  RunUntilIdle();
}

bool ChooseMenu(HWND hwnd, UINT cmd) {
  HMENU menu = GetMenu(hwnd);
  if (!menu) return false;
  // Programs often gray or check items while handling these two messages, so both are sent before
  // the state is read. An item directly on the bar has no pop-up and gets only the first.
  SendMessage(hwnd, WM_INITMENU, menu, 0);
  int pos = 0;
  if (HMENU popup = FindPopupWith(menu, cmd, &pos))
    SendMessage(hwnd, WM_INITMENUPOPUP, popup, MAKELPARAM(pos, 0));
  UINT state = GetMenuState(menu, cmd, MF_BYCOMMAND);
  if (state == (UINT)-1 || (state & (MF_GRAYED | MF_DISABLED)) || (state & MF_POPUP)) {
    RunUntilIdle();
    return false;
  }
  PostMessage(hwnd, WM_COMMAND, cmd, 0);
  RunUntilIdle();
  return true;
}

// ---- Reading ----------------------------------------------------------------------------

std::string Text(HWND hwnd) { return TextOf(hwnd); }

std::string ControlText(HWND dialog, int id) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) {
    ADD_FAILURE() << "no control " << id << " in \"" << TextOf(dialog) << "\"";
    return "";
  }
  return TextOf(c);
}

UINT MenuState(HWND hwnd, UINT cmd) {
  HMENU m = GetMenu(hwnd);
  return m ? GetMenuState(m, cmd, MF_BYCOMMAND) : (UINT)-1;
}

std::string MenuText(HWND hwnd, UINT cmd) {
  HMENU m = GetMenu(hwnd);
  char buf[256];
  buf[0] = 0;
  if (m) GetMenuString(m, cmd, buf, sizeof buf, MF_BYCOMMAND);
  return buf;
}

COLORREF Pixel(HWND hwnd, int x, int y) {
  HWND top;
  POINT sp;
  if (!SurfacePoint(hwnd, POINT{x, y}, &top, &sp)) return CLR_INVALID;
  const GdiSurface* s = WindowSurface(top);
  // `hwnd` may be a child and the point may lie outside it; only the top-level surface limits what
  // can be read.
  if (!s || sp.x < 0 || sp.y < 0 || sp.x >= s->width || sp.y >= s->height) return CLR_INVALID;
  uint32_t p = s->pixels[(size_t)sp.y * s->stride + sp.x];
  // Surface pixels are 0xRRGGBB while a COLORREF keeps red in the low byte: 0xFF8000 becomes
  // RGB(255, 128, 0), which is 0x0080FF.
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

bool SavePng(HWND hwnd, const std::string& path) {
  std::string p = path;
  if (!p.empty() && p[0] != '/') {
    mkdir("screenshots", 0755);
    p = "screenshots/" + p;
  }
  HWND top = WindowTopLevel(hwnd);
  // Pop-ups shown over the window (an open drop-down list, a menu) are
  // windows of their own; the picture shows them where the user sees them.
  std::vector<HWND> popups;
  // WS_CAPTION is two bits, one of them WS_BORDER, so the whole mask is compared: a pop-up with
  // just a border is included, while an owned dialog with a caption is left out.
  for (HWND t : WindowTopLevels())
    if (t != top && IsWindowVisible(t) && GetWindow(t, GW_OWNER) == top &&
        (GetWindowLong(t, GWL_STYLE) & WS_CAPTION) != WS_CAPTION && WindowSurface(t))
      popups.push_back(t);
  if (popups.empty()) return SaveWindowPng(top, p.c_str());
  // Screen position of a surface's top-left pixel, the common coordinates in which the surfaces
  // are put together.
  auto origin = [](HWND t) {
    RECT r;
    GetWindowRect(t, &r);
    POINT off = WindowSurfaceOffset(t);
    return POINT{r.left + off.x, r.top + off.y};
  };
  // The pixels are copied straight from the surfaces below, so pending paints must be done first.
  WindowPaintTreeNow(top);
  for (HWND t : popups) WindowPaintTreeNow(t);
  const GdiSurface* ts = WindowSurface(top);
  if (!ts) return false;
  POINT to = origin(top);
  RECT all = {to.x, to.y, to.x + ts->width, to.y + ts->height};
  for (HWND t : popups) {
    const GdiSurface* s = WindowSurface(t);
    POINT o = origin(t);
    RECT r = {o.x, o.y, o.x + s->width, o.y + s->height};
    UnionRect(&all, &all, &r);
  }
  int w = all.right - all.left, h = all.bottom - all.top;
  // Grey fills the parts of the joint rectangle that no window covers.
  std::vector<uint32_t> px((size_t)w * h, 0x808080);
  // Offsets are taken from the joint rectangle, which may start left of the window: with the
  // window at x = 100 and a pop-up at 90, the window's pixels begin in column 10.
  auto put = [&](HWND t) {
    const GdiSurface* s = WindowSurface(t);
    POINT o = origin(t);
    for (int y = 0; y < s->height; y++)
      for (int x = 0; x < s->width; x++)
        px[(size_t)(o.y - all.top + y) * w + (o.x - all.left + x)] = s->pixels[(size_t)y * s->stride + x];
  };
  // The window goes in first so that the pop-ups cover it.
  put(top);
  for (HWND t : popups) put(t);
  return GdiWritePng(p.c_str(), px.data(), w, h, w);
}

HWND FindTopLevel(const std::string& caption) {
  for (HWND t : WindowTopLevels())
    if (IsWindowVisible(t) && TextOf(t) == caption) return t;
  return 0;
}

// ---- Modal replies -------------------------------------------------------------------------

void ReplyButton(int id) {
  Queue("button " + std::to_string(id), [id](HWND modal) {
    HWND c = GetDlgItem(modal, id);
    if (!c) {
      ModalSeen s = Describe(modal);
      ADD_FAILURE() << "the reply wants button " << id << " but \"" << s.caption
                    << "\" has none (text \"" << s.text << "\")";
      // The command is posted even without the button, so the modal window still gets the answer
      // it was meant to have.
      PostMessage(modal, WM_COMMAND, (WPARAM)id, 0);
      return;
    }
    if (!IsWindowEnabled(c) || !IsWindowVisible(c))
      ADD_FAILURE() << "the reply wants button " << id << " of \"" << TextOf(modal)
                    << "\" but it is disabled or hidden";
    // The click is injected even if the check above failed the test. There is no RunUntilIdle
    // here: the modal loop that asked for the reply handles the input.
    InjectClickOn(c);
  });
}

void ReplyKey(UINT vk, UINT mods) {
  Queue("key " + std::to_string(vk), [vk, mods](HWND) { InjectKey(vk, mods); });
}

void ReplyType(const std::string& text) {
  // The text is captured by value, since the reply runs long after this call has returned.
  Queue("type \"" + text + "\"", [text](HWND) { InjectText(text); });
}

void ReplyWith(std::function<void(HWND modal)> fn) { Queue("function", std::move(fn)); }

size_t PendingReplies() { return g_replies.size(); }
// Replies dropped here are no longer reported by Stop.
size_t DropReplies() {
  size_t n = g_replies.size();
  g_replies.clear();
  return n;
}
// Refers to the live list: a new modal window may move its entries and Start empties it, so copy
// whatever has to last.
const std::vector<ModalSeen>& ModalHistory() { return g_history; }
std::string LastModalCaption() { return g_history.empty() ? "" : g_history.back().caption; }
std::string LastModalText() { return g_history.empty() ? "" : g_history.back().text; }

}  // namespace zt
