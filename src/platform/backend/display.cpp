// The display bootstrap table and the platform's start and stop: the
// back-end is named by ZELWAVE_DISPLAY or taken as the first in the
// table; screenshots of any top-level window go through the rasteriser.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "platform/backend/backend.h"
#include "platform/gdi/gdi.h"
#include "platform/mmsystem/wavedrv.h"
#include "platform/user/windowcore.h"

namespace {
// Tried in this order when nothing is named; headless only when asked.
const DisplayBootstrap* const kDisplays[] = {&g_sdlDisplay, &g_headlessDisplay};
const DisplayBootstrap* g_current = nullptr;

bool StartDisplay(const char* name) {
  for (const DisplayBootstrap* d : kDisplays) {
    if (strcmp(d->name, name) != 0) continue;
    if (g_current == d) return true;
    if (g_current) {
      UserResetAll();
      if (g_current->shutdown) g_current->shutdown();
      g_current = nullptr;
    }
    if (!d->init()) return false;  // the back-end has said why, in one line
    g_current = d;
    return true;
  }
  fprintf(stderr, "zelwave: no display back-end named \"%s\"\n", name);
  return false;
}
}  // namespace

bool PlatformInitWith(const char* display) {
  if (!display || !*display) display = kDisplays[0]->name;
  UserOpenQueue();
  if (!StartDisplay(display)) return false;
  // A machine without sound still edits: every wave call then answers that
  // there is no device, and recording or playing says so in its message.
  if (!WaveBackendInit()) {
    const char* named = getenv("ZELWAVE_AUDIO");
    fprintf(stderr, "zelwave: no sound device: %s%s%s\n",
            named && *named ? "the sound back-end \"" : "no sound back-end starts",
            named && *named ? named : "", named && *named ? "\" does not start" : "");
  }
  return true;
}

bool PlatformInit() { return PlatformInitWith(getenv("ZELWAVE_DISPLAY")); }

void PlatformShutdown() {
  // Threads that post to us end before the windows and the back-end
  // they reach go; what they post meanwhile is refused.
  UserStopThreads();
  UserResetAll();
  if (g_current && g_current->shutdown) g_current->shutdown();
  g_current = nullptr;
  UserSetDisplayDriver(nullptr);
}

void PlatformStopThreads() {
  UserStopThreads();
  // The input stream a sound back-end keeps open between takes is no
  // device, and has a thread of its own.
  WaveSetDriver(nullptr);
}

static void (*g_displayLost)() = nullptr;

void SetDisplayLostHandler(void (*handler)()) { g_displayLost = handler; }

void DisplayLost() {
  if (g_displayLost) g_displayLost();
  fprintf(stderr, "zelwave: the display was lost\n");
  _exit(1);
}

const char* PlatformDisplayName() { return g_current ? g_current->name : ""; }

bool SaveWindowPng(HWND topLevel, const char* path) {
  if (!path || !WindowSurface(topLevel)) return false;
  WindowPaintTreeNow(topLevel);
  const GdiSurface* s = WindowSurface(topLevel);
  if (!s || s->width <= 0 || s->height <= 0) return false;
  return GdiWritePng(path, s->pixels, s->width, s->height, s->stride);
}
