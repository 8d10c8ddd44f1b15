// Driving the program the way a person would, for the test probe of a
// server started by a test and for the screenshot mode: find a window,
// read what it shows, send mouse and keys through the same path a
// display's events take, and answer modal loops.  Nothing here reaches
// past what a user could see or do; the program itself never needs it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/user/user.h"

// ---- Finding windows ----------------------------------------------------------

// The first window below `parent`, depth first, whose class name is
// `className` (case ignored); 0 for none.
HWND AutoFindChild(HWND parent, LPCSTR className);

// ---- What a window shows -------------------------------------------------------

// Where the client area of `hwnd` begins in the pixels of its top-level
// window (after the caption, the frame and the menu bar).
POINT AutoClientOrigin(HWND hwnd);

// A top-level window's pixels, pending painting done first: 0xAARRGGBB,
// `*width` to a row.  With `withMenus`, the pulled-down menus are laid
// over it where the screen shows them, on white where they reach past
// it.  False for a child or a bad handle.
bool AutoWindowPixels(HWND top, bool withMenus, std::vector<uint32_t>* pixels, int* width,
                      int* height);
// The same, written as a PNG file.
bool AutoSaveWindowPng(HWND top, bool withMenus, LPCSTR path);

// ---- Input ----------------------------------------------------------------------

// A mouse event (WM_MOUSEMOVE, WM_LBUTTONDOWN, ...) at a point of the
// client area of `hwnd`.
void AutoMouse(HWND hwnd, int x, int y, UINT event);
// A mouse event at a point of the screen, over top-level window `top`.
void AutoMouseAtScreen(HWND top, int x, int y, UINT event);
// Key `vk` pressed and released, with FSHIFT, FCONTROL and FALT in `mods`
// held around it; the character it makes on a US layout comes with it.
void AutoKey(UINT vk, UINT mods);
// Files dropped from the desktop at (x, y) of top-level window `top`'s
// client area, as a display's drop event brings them.  False when no
// window there takes files.
bool AutoDropFiles(HWND top, int x, int y, const std::vector<std::string>& paths);

// ---- Menus ------------------------------------------------------------------------

// True while a menu is pulled down or tracked from the keyboard.
bool AutoMenuIsTracking();
// The screen rectangle of item `pos` of the menu bar of `hwnd`.
bool AutoMenuBarItemRect(HWND hwnd, int pos, RECT* out);

// ---- Modal loops and threads -------------------------------------------------------

// Called by every modal loop (dialog and message boxes, menus, file
// dialogs, help) each time its queue is empty, before it waits.  It
// returns false when it did nothing, and the loop then waits.  One hook
// at a time; NULL removes it.
typedef bool (*AutoModalHook)(HWND modalWindow);
void AutoSetModalHook(AutoModalHook hook);

// A thread of the caller's that posts to the GUI thread is ended by
// `stop` at the platform's shut-down (which returns once it has ended).
void AutoAddThreadStop(void (*stop)());
