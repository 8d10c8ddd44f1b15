// What the menus show while they track, for the test harness and tests:
// where a bar item or an open pop-up item lies on the screen.
#pragma once

#include "platform/user/user.h"

// True while a menu is being tracked (by mouse or keyboard).
bool MenuIsTracking();
// Screen rectangle of bar item `pos` of a window's menu bar.
bool MenuBarItemScreenRect(HWND hwnd, int pos, RECT* out);
// Screen rectangle of the item with command `id` (MF_BYCOMMAND) or at
// position `id` (MF_BYPOSITION) in an open pop-up.  False when the item
// is not in a pop-up shown now.
bool MenuPopupItemScreenRect(UINT id, UINT flags, RECT* out);
// The pop-up windows shown now, outermost first.
int MenuOpenPopups(HWND* out, int max);
// The item highlighted in the innermost open pop-up (-1 for none), and on
// the bar (-1 for none).
int MenuPopupSelection();
int MenuBarSelection();
