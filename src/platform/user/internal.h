// What the window core and the controls/dialogs/menus half of USER need
// of each other.  Not for the program: the program uses user.h only.
#pragma once

#include "platform/user/user.h"

// ---- Provided by the window core (windows, messages, painting) ---------

// Called by every modal loop (dialog box, message box, menu tracking, file
// dialog, help window) each time its queue is empty, before it waits.  The
// test harness installs a hook that performs the next queued reply; it
// returns false when it did nothing, and the loop then waits.
typedef bool (*ModalIdleHook)(HWND modalWindow);
void SetModalIdleHook(ModalIdleHook hook);
bool CallModalIdleHook(HWND modalWindow);

// Runs a nested message loop until *done becomes true (or WM_QUIT arrives,
// which is re-posted).  `modal` is the window the loop serves, for the hook
// above; `filter` as in IsDialogMessage: when set, messages are offered to
// it first and it returns true when it took one.  Returns false on WM_QUIT,
// which is re-posted, and when the session ends without waiting
// (SessionEndForced).
bool RunModalLoop(HWND modal, const bool* done, bool (*filter)(MSG* msg, void* ctx), void* ctx);

// The session's end (session.cpp): every PeekMessage looks for a signal
// that came; a loop without window or range filter that removes messages
// (`mayDeliver`) asks the windows there and then.
void SessionEndPoll(bool mayDeliver);

// A DC over the whole window, non-client area included (origin at the
// window's top-left corner), for the menu bar.
HDC GetWindowDC(HWND hwnd);

// The rectangle of the menu bar in window coordinates (empty when none).
RECT WindowMenuBarRect(HWND hwnd);

// The menus call this when a window's menu bar was set, removed or
// changed (SetMenu, DrawMenuBar): the core asks GetMenu and MenuBarHeight
// again, recomputes the client area (WM_SIZE when it changed) and repaints
// the bar.  Creating a top-level window whose class names a menu loads it
// with LoadMenu and gives it with SetMenu; destroying the window destroys
// its menu (DestroyMenu of GetMenu) after WM_NCDESTROY.
void WindowMenuChanged(HWND hwnd);

// ---- Provided by the menus (menu.cpp) ----------------------------------

// Height of the bar for a window of the given width (0 without a menu);
// items that do not fit wrap to more rows.
int MenuBarHeight(HMENU menu, int windowWidth);
// Paints the bar into a window DC at `bar` (window coordinates).
void MenuBarPaint(HWND hwnd, HDC windowDc, RECT bar);
// Mouse on the bar (window coordinates): opens and tracks the pop-up.
void MenuBarTrackMouse(HWND hwnd, POINT windowPt);
// Alt or F10 pressed, or Alt + a mnemonic character (0 for none): enters
// keyboard menu mode.  Returns true when the key was used.
bool MenuBarKey(HWND hwnd, UINT vk, UINT ch);

// ---- Provided by the controls (controls_common.cpp) --------------------

// Registers the standard classes: BUTTON, STATIC, EDIT, LISTBOX, COMBOBOX,
// SCROLLBAR, the dialog class and the menu pop-up class.  Safe to call any
// number of times; the core calls it before its first class lookup so a
// program may create standard controls with CreateWindow directly.
void RegisterControlClasses();
