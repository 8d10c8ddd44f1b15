// The About box: the program's name, version and icon in a small
// light-grey dialog centred over its owner.
#pragma once

#include "platform/wintypes.h"
#include "resources/ResourceIds.h"

// Runs the About box modally over `owner` with the owner's module
// instance; returns when the box is closed.
void ShowAboutBox(HWND owner);

// The box's dialog procedure.
BOOL AboutBoxProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
