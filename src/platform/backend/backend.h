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
// What the program does once its display is gone for good (the X server
// ended or dropped the connection).  Called on the thread that found it,
// inside the back-end's call into the display, which cannot go on: the
// handler must end the process and never return.  Without one the
// platform says so on standard error and ends with status 1.
void SetDisplayLostHandler(void (*handler)());
// Stops and joins every thread that posts to the GUI thread (PostMessage
// is refused from here on) and the sound back-end's own threads, without
// a call into the display: for an end where the display is gone.
void PlatformStopThreads();
// Called by a display back-end that has lost its display; never returns.
[[noreturn]] void DisplayLost();
// The display back-end in use ("" before PlatformInit).
const char* PlatformDisplayName();

// Starts the wave back-end that ZELWAVE_AUDIO names (provided by the wave
// back-ends, wave*.cpp).
bool WaveBackendInit();

// Renders a top-level window, menu bar included, into a PNG file: what
// its desktop window shows, pending painting done first.
bool SaveWindowPng(HWND topLevel, const char* path);

// The integer scale of the desktop display.  `zelwaveScale` (the value of
// ZELWAVE_SCALE) wins when it is a whole number from 1 to 8, then
// `gdkScale` (GDK_SCALE, the desktop's own choice) in the same range; else
// the screen's density decides: 1 below 144 dots per inch, 2 from 144, 3
// from 240 (dpi <= 0: unknown, 1), lowered while the screen, when known
// (width and height > 0), would hold less than 640 by 480 of our pixels.
int ChooseDisplayScale(const char* zelwaveScale, const char* gdkScale, float dpi, int screenW,
                       int screenH);
// The scale the display back-end draws at: 1 headless or before start.
int DisplayScale();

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
