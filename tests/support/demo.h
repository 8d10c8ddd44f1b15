// A small demo window class for the platform's own tests: it paints a
// known picture (grey background, a black frame, a blue square that
// follows the last click) and records the mouse messages it receives.
#pragma once

#include <vector>

#include "platform/user/user.h"

namespace zt {

struct DemoEvent {
  UINT msg;
  int x, y;
  WPARAM keys;
};

// Registers the class "ZtDemo" (once) and creates a visible top-level
// window with a caption, system menu and minimize box whose client area
// is `cx` x `cy`, titled `title`; with `withMenu` it has a menu bar of
// two items, "&File" (command 100) and "&Help" (101), above that area.
HWND CreateDemoWindow(const char* title, int x, int y, int cx, int cy, bool withMenu = false);
// Mouse messages the demo windows have received, oldest first.
std::vector<DemoEvent>& DemoEvents();
// How many WM_PAINT messages the demo windows have handled.
int DemoPaintCount();

}  // namespace zt
