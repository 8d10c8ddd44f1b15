// The window core's own records (classes, windows, the queue) shared by
// its files, and the seam to the display back-ends: a back-end fills one
// table of entry points and feeds input back through the Input* calls.
// Not for the program; the program uses user.h only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/user/user.h"

// ---- Display back-end seam ---------------------------------------------

// Entry points of a display back-end.  Any entry may be NULL; the core
// then does nothing for it (the headless behaviour).
struct DisplayDriver {
  const char* name;
  // A top-level window came into being (hidden) or went away.
  void (*windowCreated)(HWND top);
  void (*windowDestroyed)(HWND top);
  // Shown or hidden, moved or resized, retitled, minimised or restored.
  void (*windowShown)(HWND top, bool visible);
  void (*windowMoved)(HWND top);
  void (*windowTitle)(HWND top);
  void (*windowIconic)(HWND top, bool iconic);
  // Pixels of the window's surface changed inside `dirty` (surface
  // coordinates); the back-end shows them when the loop next goes idle.
  void (*windowDirty)(HWND top, RECT dirty);
  // The loop is about to wait: show what changed.
  void (*flush)();
  // The cursor to show (0 for none).
  void (*setCursor)(HCURSOR cursor);
  // Turn pending input into messages without waiting.
  void (*poll)();
  // Wait until input arrives, wake() is called, or timeoutMs passes
  // (negative: no limit).  Returns early on any of them.
  void (*wait)(int timeoutMs);
  // Any thread: make a wait() in progress return.
  void (*wake)();
  // Mouse capture changed (so that the pointer is followed outside).
  void (*captureChanged)(HWND capture);
  // Size of the screen in pixels.
  void (*screenSize)(int* w, int* h);
  // The program made this visible top-level window the active one: the
  // desktop's keyboard goes to it too.  `fallback` when it is only next in
  // line because the active window hid or went (a window manager picks
  // that one itself).
  void (*windowActivated)(HWND top, bool fallback);
};

// Installs the back-end (NULL: none, windows stay in memory).  Every
// entry it leaves NULL gets a default here, once, so callers never test
// an entry: the window notifications, flush, cursor, poll, capture and
// activation do nothing, the screen size leaves the caller's figures,
// wait sleeps on the queue's own condition (QueueWaitForNews) and wake
// does nothing more than what a post already does.  The table is copied.
void UserSetDisplayDriver(const DisplayDriver* driver);
// The installed back-end, every entry filled in (never NULL).
const DisplayDriver* UserDisplayDriver();

// Destroys every window and timer and empties the queue (platform
// shutdown, and between tests).
void UserResetAll();

// ---- Threads that post to the GUI thread ----------------------------------
// A part that runs a thread of its own which posts to the GUI thread
// (or wakes it) registers how to stop that thread: `stop` returns once
// the thread has ended, and does nothing when none runs.  Registering
// the same function again changes nothing.  GUI thread only.
void UserAddThreadStop(void (*stop)());
// Shut-down begins: from here on PostMessage is refused (FALSE), the
// signal watcher and every registered thread are stopped and joined,
// newest first.  Called before anything those threads use is torn down.
void UserStopThreads();
// The platform starts (again): posts are taken once more.
void UserOpenQueue();

// ---- Top-level surfaces --------------------------------------------------
// Each top-level window keeps one pixel surface: what a desktop window
// shows, the menu bar at its top and the client area below it.  The
// caption and frame are the desktop's; they count in the window
// rectangle but are not drawn.

// The surface of a top-level window (NULL for a child or a bad handle).
const GdiSurface* WindowSurface(HWND top);
// Where surface (0,0) lies in window coordinates (after caption, frame).
POINT WindowSurfaceOffset(HWND top);
// The top-level window that holds `hwnd`'s pixels.
HWND WindowTopLevel(HWND hwnd);
// Top-level windows, oldest first.
std::vector<HWND> WindowTopLevels();
// Paints everything pending in the tree of `top` now (screenshots).
void WindowPaintTreeNow(HWND top);

// ---- Input from a back-end or the test harness -------------------------
// A mouse event at a point of a top-level window's surface.  `event` is
// WM_MOUSEMOVE, WM_LBUTTONDOWN/UP, WM_RBUTTONDOWN/UP, WM_MBUTTONDOWN/UP.
// Key states come from InputKey; buttons are tracked here.
void InputMouse(HWND top, int x, int y, UINT event);
// The wheel turned by `delta` (WHEEL_DELTA a notch, above 0 away from the
// user) with the pointer at a point of a top-level window's surface: a
// WM_MOUSEWHEEL to the window under it (to the capture, if any).
void InputWheel(HWND top, int x, int y, int delta);
// Files dropped at a point of a top-level window's surface (UTF-8 paths):
// WM_DROPFILES to the window there that accepts files, or the nearest
// ancestor that does.  False when none takes them (nothing is sent).
bool InputDropFiles(HWND top, int x, int y, const std::vector<std::string>& paths);
// A key went down or up.  `ch` is the character the key makes with the
// current shift state (0 for none); TranslateMessage turns it into
// WM_CHAR.  The message goes to the focus window, else the active one.
void InputKey(UINT vk, bool down, char ch);
// A key already held when the desktop gave the program the keyboard: down
// from now on, with no message for it (it was pressed for another window);
// its release comes through InputKey.
void InputKeyHeld(UINT vk);
// Characters typed, as the desktop's keyboard layout made them: each byte
// (UTF-8 for what lies outside ASCII, as file names have it) becomes a
// WM_CHAR to the focus window, else the active one, after the key messages
// already queued.  (Typed text, even with AltGr held: a menu's mnemonic
// comes with its key, through TranslateMessage.)
void InputText(const char* bytes);
// The character a key makes on a US layout with Shift as given.
char InputCharForKey(UINT vk, bool shift);
// Forgets all keys and buttons held (between tests).
void InputResetState();

// ---- Tracing --------------------------------------------------------------
// For chasing a lost click or key: ZELWAVE_TRACE=msg prints each message a
// window procedure receives (nested sends indented), and the input each
// back-end turns into messages, one line each with the monotonic clock's
// seconds, so a log of the X server's side can be laid beside it.  Lines
// go to the file ZELWAVE_TRACE_FILE names (appended) or to standard error,
// each written out whole as it is made.
bool TraceMessages();
void TraceMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int depth);
void TraceInput(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Reads the environment again (tests change it).
void TraceReload();

// ---- Cursors ------------------------------------------------------------
// Pixels of a cursor (0xAARRGGBB), for the back-end to make a real one.
struct CursorImage {
  int width, height;
  int hotX, hotY;
  const DWORD* pixels;  // NULL for a system cursor
  UINT systemId;        // IDC_* for a system cursor
};
bool CursorGetImage(HCURSOR c, CursorImage* out);

// ---- Shared between the core's own files --------------------------------
struct WndClass {
  WNDCLASS wc;
  std::string name;
  std::string menuName;
  std::vector<uint8_t> extra;
  int windows = 0;
};

struct Wnd {
  HWND h = 0;
  WndClass* cls = nullptr;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string text;
  HWND parent = 0;             // a child's parent
  HWND owner = 0;              // a top-level's owner
  std::vector<HWND> children;  // z-order, topmost first
  RECT rect{};                 // window rectangle: parent client coordinates (screen for top-level)
  RECT client{};               // client rectangle in window coordinates
  int id = 0;                  // a child's control id
  HMENU menu = 0;              // a top-level's menu bar
  HINSTANCE inst = 0;
  std::vector<uint8_t> extra;
  bool iconic = false;
  bool destroying = false;
  bool created = false;

  // Painting: one bounding rectangle of what needs repainting (client
  // coordinates), whether to erase it first, and whether the frame and
  // menu bar need drawing.
  bool hasUpdate = false;
  RECT update{};
  bool erase = false;
  bool ncPaint = false;

  // Top-level only: the pixels the desktop shows.  A resize makes a new
  // buffer; the old one lives on until no DC of the core is open.
  struct Surface {
    std::vector<uint32_t> pixels;
    GdiSurface gs{};
  };
  std::unique_ptr<Surface> surf;
  void* backend = nullptr;  // the back-end's own record
};

WndClass* ClassFind(LPCSTR name);
Wnd* WndGet(HWND h);  // NULL for a bad handle
// Non-client sizes for a style: frame thickness and caption height.
struct NcMetrics {
  int frameX, frameY, caption;
};
NcMetrics WndNcMetrics(DWORD style, bool child);
// Screen position of a window's top-left corner and of its client origin.
POINT WndScreenOrigin(const Wnd* w);
POINT WndClientScreenOrigin(const Wnd* w);
bool WndIsAncestor(HWND ancestor, HWND h);
// The first child of `parent` (topmost first, visible ones only when
// `skipHidden`) whose window rectangle holds the screen point; 0 for none.
HWND WndChildAt(HWND parent, POINT screen, bool skipHidden);
// The deepest visible window of `top` under the screen point: down through
// the children while the point is in the client area.
HWND WndDeepestAt(HWND top, POINT screen);
// Client origin of `h` in its top-level's surface coordinates.
POINT WndClientOriginInSurface(const Wnd* w);
// The visible part of `h`'s client area in surface coordinates (clipped
// to every ancestor's client area); empty when hidden.
RECT WndVisibleClientInSurface(const Wnd* w);
bool WndReallyVisible(const Wnd* w);
void WndDirty(HWND top, RECT surfaceRect);
// Windows in painting order: each top-level, then its children, parents
// before children (topmost child first).
void WndCollectPaintOrder(std::vector<HWND>* out);
int WndMenuBarHeight(const Wnd* w);
void WndRecalcNonClient(Wnd* w);

// Queue and timers.
void QueueSetAlive(HWND h, bool alive);
void QueueReset();
void PaintRetireSurface(std::unique_ptr<Wnd::Surface> old);
void QueueRemoveWindow(HWND h);
void QueueWakeUp();
// The driver's wake, which other threads call (UserSetDisplayDriver).
// Returns once no other thread is inside the one it replaces.
void QueueSetWakeDriver(void (*wake)());
// Sleeps until something is posted, the queue is woken, or `timeoutMs`
// passes (negative: no limit): the wait of a back-end that has none.
void QueueWaitForNews(int timeoutMs);
void TimersRemoveWindow(HWND h);
void TimersReset();
// The first due timer matching the filter; when `remove` its due mark is
// taken.  Fills msg on success.
bool TimerTake(HWND filter, UINT first, UINT last, bool remove, MSG* msg);
void PaintInvalidateNC(HWND h);
void WndSetNcPaint(Wnd* w);
// The next window needing paint, matching the filter (0: any).
HWND PaintNextWindow(HWND filter);
void CursorReset();
void InputWindowDestroyed(HWND h);
void FocusWindowDestroyed(HWND h);
