// Starting the platform: picks the display back-end (ZELWAVE_DISPLAY:
// "sdl", the default, or "headless") and the wave back-end, and renders
// windows into PNG files for the screenshot mode.
#pragma once

#include "platform/wintypes.h"

// Starts display and wave back-ends as the environment names them.  A
// display that cannot start is an error (false), never a silent switch to
// headless.  Call once, before the first window.
bool PlatformInit();
// Starts the named display back-end ("sdl" or "headless") and the wave
// back-end; for the screenshot mode and tests.
bool PlatformInitWith(const char* display);
// Destroys every window and stops the back-ends.
void PlatformShutdown();
// The display back-end in use ("" before PlatformInit).
const char* PlatformDisplayName();

// Starts the wave back-end that ZELWAVE_AUDIO names (provided by the wave
// back-ends, wave*.cpp).
bool WaveBackendInit();

// Renders a top-level window, menu bar included, into a PNG file: what
// its desktop window shows, pending painting done first.
bool SaveWindowPng(HWND topLevel, const char* path);

// A display back-end in the bootstrap table: `init` installs it and
// returns false when it cannot run here.
struct DisplayBootstrap {
  const char* name;
  const char* description;
  bool (*init)();
  void (*shutdown)();
};
extern const DisplayBootstrap g_headlessDisplay;
extern const DisplayBootstrap g_sdlDisplay;
