// The user-interface test harness: starts the platform headless on the
// virtual clock, drives windows with injected mouse and keyboard input,
// reads back texts, menu states and pixels, saves PNGs, and answers the
// modal loops (message boxes, dialogs, menus) from a queue of replies.
//
// Nothing here sleeps.  Every input call queues real input through the
// same path the desktop's events take (hit testing, capture, WM_SETCURSOR,
// key state) and then runs until idle, so when it returns the program has
// handled the input and repainted.  Time moves only through AdvanceMs.
//
// Typical use:
//
//   class MyTest : public zt::UiTest {};
//   TEST_F(MyTest, Something) {
//     HWND w = CreateWindow(...);
//     ShowWindow(w, SW_SHOW);
//     zt::RunUntilIdle();
//     zt::ReplyButton(IDOK);              // the message box that follows
//     zt::Click(w, POINT{10, 10});
//     EXPECT_EQ(zt::Pixel(w, 10, 10), RGB(0, 0, 0));
//     zt::AdvanceMs(100);                 // timers and wave devices run
//   }
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/user/user.h"

namespace zt {

// ---- Start and stop -------------------------------------------------------
// Starts the headless display, the wave back-end of ZELWAVE_AUDIO (the
// virtual driver under ctest) and the virtual clock at time 0, and
// installs the modal reply hook.  Safe to call again: each call starts
// from a clean state (no windows, no timers, empty queue and replies).
void Start();
// Destroys every window and timer; reports (ADD_FAILURE) replies that
// were queued but never used, and clears them.
void Stop();

// A fixture that calls Start in SetUp and Stop in TearDown.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override { Stop(); }
};

// ---- Window classes --------------------------------------------------------
// A window class for a test, registered in the test's instance: `proc`
// under `name`, with the background and cursor given (none by default)
// and nothing else set.  Returns RegisterClass's answer.
struct TestClass {
  const char* name;
  WNDPROC proc;
  HBRUSH background = 0;
  HCURSOR cursor = 0;
};
inline ATOM RegisterTestClass(const TestClass& c) {
  WNDCLASS wc = {};
  wc.lpfnWndProc = c.proc;
  wc.hInstance = ZEL_HINSTANCE;
  wc.hCursor = c.cursor;
  wc.hbrBackground = c.background;
  wc.lpszClassName = c.name;
  return RegisterClass(&wc);
}

// ---- Running --------------------------------------------------------------
// Dispatches everything queued, then the paints and due timers, until
// nothing is left; virtual time does not move.  Messages pass through
// the accelerator table given with SetAccelerators first, as the
// program's own loop does.  WM_QUIT is noted (QuitCode) and swallowed.
// Returns the number of messages dispatched.
int RunUntilIdle();
// Moves virtual time forward by `ms`, running until idle at every timer
// or device event on the way and at the end.
void AdvanceMs(uint32_t ms);
// Current virtual time in milliseconds since Start.
uint64_t NowMs();
// The loop's accelerators: messages for `hwnd` go through
// TranslateAccelerator(hwnd, accel) first (0 turns it off).
void SetAccelerators(HWND hwnd, HACCEL accel);
// Whether PostQuitMessage was seen since Start, and its code.
bool QuitSeen();
int QuitCode();

// ---- Mouse --------------------------------------------------------------------
// Key flags for the input calls: MK_SHIFT and MK_CONTROL hold those keys
// down during the action.
// Points are in the client coordinates of `hwnd`, which may be any
// window, child or top-level.
void MouseMove(HWND hwnd, POINT pt, UINT keys = 0);
void MouseDown(HWND hwnd, POINT pt, UINT keys = 0, bool right = false);
void MouseUp(HWND hwnd, POINT pt, UINT keys = 0, bool right = false);
// Press and release at one point.
void Click(HWND hwnd, POINT pt, UINT keys = 0, bool right = false);
// Click the centre of control `id` of `dialog` (fails if it is missing).
void Click(HWND dialog, int id, UINT keys = 0);
void DoubleClick(HWND hwnd, POINT pt, UINT keys = 0);
// Turns the wheel by `notches` (above 0 away from the user) with the
// pointer at `pt`.
void Wheel(HWND hwnd, POINT pt, int notches);
// Turns it by a raw `delta` (WHEEL_DELTA is one notch): a touchpad sends
// parts of a notch, 30 or less a step.
void WheelDelta(HWND hwnd, POINT pt, int delta);
// Drops files from the desktop at `pt`; false when no window takes them.
bool Drop(HWND hwnd, POINT pt, const std::vector<std::string>& paths);
// Press at `from`, move in `steps` steps to `to`, release there.
void Drag(HWND hwnd, POINT from, POINT to, UINT keys = 0, int steps = 4);
// Clicks the menu bar of top-level `hwnd` at a point of the bar (window
// coordinates of the bar rectangle, see WindowMenuBarRect).
void ClickMenuBar(HWND hwnd, POINT barPt);

// ---- Keyboard ---------------------------------------------------------------
// Presses and releases virtual key `vk`; `mods` is a mask of FSHIFT,
// FCONTROL and FALT (user.h) held meanwhile.  The keys go to the focus
// window (else the active one).  Letters and digits are their capital
// ASCII codes ('A', '7').
void PressKey(UINT vk, UINT mods = 0);
void KeyDown(UINT vk);
void KeyUp(UINT vk);
// Types ASCII text character by character (Shift where needed; '\n'
// presses Return).
void TypeText(const std::string& text);
// Chooses menu command `cmd` of top-level `hwnd` the way a click on the
// item would: fails (and does nothing) when the item is missing, grayed
// or disabled; otherwise sends WM_COMMAND and runs until idle.
bool ChooseMenu(HWND hwnd, UINT cmd);

// ---- Reading ------------------------------------------------------------------
std::string Text(HWND hwnd);                 // GetWindowText
std::string ControlText(HWND dialog, int id);  // text of a control by id
// GetMenuState of item `cmd` in the menu of top-level `hwnd` (by
// command), (UINT)-1 when absent.  MF_GRAYED, MF_CHECKED etc.
UINT MenuState(HWND hwnd, UINT cmd);
std::string MenuText(HWND hwnd, UINT cmd);
// The pixel at client point (x, y) of `hwnd` as RGB(), as the screen
// shows it (CLR_INVALID outside the window's top-level surface).
COLORREF Pixel(HWND hwnd, int x, int y);
// Saves the top-level window of `hwnd` (menu bar included) as a PNG.
// Relative paths go under the build directory's "screenshots" folder.
bool SavePng(HWND hwnd, const std::string& path);
// The first visible top-level window whose caption is `caption`.
HWND FindTopLevel(const std::string& caption);

// ---- Modal replies --------------------------------------------------------------
// When a modal loop (message box, dialog box, menu, file dialog) has
// nothing more to do it asks for the next reply in this queue.  An empty
// queue fails the test with the window's caption and text, then escapes
// the loop (IDCANCEL, then WM_CLOSE, then a quit).
struct ModalSeen {
  HWND hwnd;
  std::string caption;
  std::string text;  // the texts of its child windows, one per line
};
// Click the control with id `id` in the modal window.
void ReplyButton(int id);
// Press key `vk` (with FSHIFT/FCONTROL/FALT `mods`) in the modal window.
void ReplyKey(UINT vk, UINT mods = 0);
// Type text into the focus control of the modal window.
void ReplyType(const std::string& text);
// Run `fn` with the modal window; it may do anything (set texts, check
// the state, end the dialog).
void ReplyWith(std::function<void(HWND modal)> fn);
// Replies still queued, and the modal windows seen so far (oldest first).
size_t PendingReplies();
// Forgets the replies still queued (for a sweep that cannot know whether
// the next run will show its message); returns how many there were.
size_t DropReplies();
const std::vector<ModalSeen>& ModalHistory();
// Captions and texts of the last modal window seen ("" when none).
std::string LastModalCaption();
std::string LastModalText();

}  // namespace zt
