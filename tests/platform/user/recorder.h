// A window class for the window-core tests that records every message it
// receives (window, message, parameters) and lets a test hook in extra
// behaviour per message.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/user/user.h"

struct Recorded {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// All windows of the class "ZtRec" write here.
std::vector<Recorded>& Log();
// Messages of one kind (or all when 0) received by `hwnd` (or all when 0).
std::vector<Recorded> LogOf(HWND hwnd, UINT msg = 0);
// Message numbers only, in order, for `hwnd`, limited to `only` when given.
std::vector<UINT> LogMsgs(HWND hwnd, const std::vector<UINT>& only = {});

// Per-message hook: return true to take the message (result in *result);
// false lets the default procedure have it.
using RecHook = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT* result)>;
void SetRecHook(RecHook hook);

// Registers "ZtRec" (once, white background, arrow cursor, 8 extra bytes).
void RegisterRecClass(UINT style = 0, HBRUSH background = (HBRUSH)(COLOR_WINDOW + 1));
void ResetRec();

HWND MakeTop(const char* title, int x, int y, int cx, int cy, DWORD style = 0, bool show = true);
HWND MakeChild(HWND parent, int id, int x, int y, int cx, int cy, DWORD style = 0);
