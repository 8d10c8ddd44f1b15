// What the SDL display tells an X window manager that SDL itself does not:
// which of our windows are dialogs (and modal ones) so the manager keeps
// them above their owner and hands them the keyboard when the owner is
// chosen, which frame buttons a window has, and that the position we give
// is the client area's (static gravity), not the manager's frame's.
// libX11 is the one SDL has loaded; on another video driver nothing is done.
#include "platform/backend/display_sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <stdio.h>

#include "platform/backend/backend.h"

namespace {

// Set while asking about a window that may be gone: its error is the answer.
bool g_expectErrors = false;

struct X11 {
  bool ok = false;
  Atom (*internAtom)(Display*, const char*, Bool);
  int (*changeProperty)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int);
  Status (*getNormalHints)(Display*, Window, XSizeHints*, long*);
  void (*setNormalHints)(Display*, Window, XSizeHints*);
  int (*flush)(Display*);
  XErrorHandler (*setErrorHandler)(XErrorHandler);
  int (*getProperty)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                     unsigned long*, unsigned char**);
  int (*xfree)(void*);
  int (*mapRaised)(Display*, Window);
  int (*unmap)(Display*, Window);
  int (*eventsQueued)(Display*, int);
};

const X11& Lib() {
  static X11 x = [] {
    X11 l{};
    void* h = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!h) return l;
    l.internAtom = (Atom(*)(Display*, const char*, Bool))dlsym(h, "XInternAtom");
    l.changeProperty = (int (*)(Display*, Window, Atom, Atom, int, int, const unsigned char*,
                                int))dlsym(h, "XChangeProperty");
    l.getNormalHints = (Status(*)(Display*, Window, XSizeHints*, long*))dlsym(h, "XGetWMNormalHints");
    l.setNormalHints = (void (*)(Display*, Window, XSizeHints*))dlsym(h, "XSetWMNormalHints");
    l.flush = (int (*)(Display*))dlsym(h, "XFlush");
    l.setErrorHandler = (XErrorHandler(*)(XErrorHandler))dlsym(h, "XSetErrorHandler");
    l.getProperty = (int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*,
                             unsigned long*, unsigned long*, unsigned char**))
        dlsym(h, "XGetWindowProperty");
    l.xfree = (int (*)(void*))dlsym(h, "XFree");
    l.mapRaised = (int (*)(Display*, Window))dlsym(h, "XMapRaised");
    l.unmap = (int (*)(Display*, Window))dlsym(h, "XUnmapWindow");
    l.eventsQueued = (int (*)(Display*, int))dlsym(h, "XEventsQueued");
    l.ok = l.internAtom && l.changeProperty && l.getNormalHints && l.setNormalHints && l.flush;
    return l;
  }();
  return x;
}

// The Motif hints record that window managers read for frame buttons.
struct MotifHints {
  unsigned long flags, functions, decorations;
  long inputMode;
  unsigned long status;
};
enum : unsigned long {
  kFunctions = 1, kDecorations = 2,
  kFuncResize = 2, kFuncMove = 4, kFuncMinimize = 8, kFuncMaximize = 16, kFuncClose = 32,
  kDecorBorder = 2, kDecorResizeH = 4, kDecorTitle = 8, kDecorMenu = 16, kDecorMinimize = 32,
  kDecorMaximize = 64,
};

}  // namespace

void X11DescribeWindow(SDL_Window* win, const X11WindowRole& role) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!win || !SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return;
  const X11& x = Lib();
  if (!x.ok) return;
  Display* d = info.info.x11.display;
  Window w = info.info.x11.window;
  Atom atomType = x.internAtom(d, "ATOM", False);

  if (role.dialog) {
    Atom type = x.internAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    x.changeProperty(d, w, x.internAtom(d, "_NET_WM_WINDOW_TYPE", False), atomType, 32,
                     PropModeReplace, (const unsigned char*)&type, 1);
  }
  if (role.modal) {
    Atom modal = x.internAtom(d, "_NET_WM_STATE_MODAL", False);
    x.changeProperty(d, w, x.internAtom(d, "_NET_WM_STATE", False), atomType, 32,
                     PropModeReplace, (const unsigned char*)&modal, 1);
  }
  MotifHints m{kFunctions | kDecorations, kFuncMove | kFuncClose, kDecorBorder | kDecorTitle | kDecorMenu,
               0, 0};
  if (role.minimizeBox) m.functions |= kFuncMinimize, m.decorations |= kDecorMinimize;
  if (role.maximizeBox) m.functions |= kFuncMaximize, m.decorations |= kDecorMaximize;
  if (role.sizable) m.functions |= kFuncResize, m.decorations |= kDecorResizeH;
  Atom motif = x.internAtom(d, "_MOTIF_WM_HINTS", False);
  x.changeProperty(d, w, motif, motif, 32, PropModeReplace, (const unsigned char*)&m, 5);

  // Where the program puts a window is where its client area goes; the
  // manager's frame grows around it.
  XSizeHints hints{};
  long supplied = 0;
  x.getNormalHints(d, w, &hints, &supplied);
  hints.flags |= PWinGravity;
  hints.win_gravity = StaticGravity;
  x.setNormalHints(d, w, &hints);
  x.flush(d);
}

bool X11SetIcons(SDL_Window* win, const std::vector<X11Icon>& icons) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!win || !SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  const X11& x = Lib();
  if (!x.ok) return false;
  // Format 32 items travel as longs on the client's side, whatever their width.
  std::vector<unsigned long> data;
  for (const X11Icon& i : icons) {
    if (i.size <= 0 || i.argb.size() != (size_t)i.size * i.size) continue;
    data.push_back((unsigned long)i.size);
    data.push_back((unsigned long)i.size);
    data.insert(data.end(), i.argb.begin(), i.argb.end());
  }
  if (data.empty()) return true;
  Display* d = info.info.x11.display;
  x.changeProperty(d, info.info.x11.window, x.internAtom(d, "_NET_WM_ICON", False),
                   x.internAtom(d, "CARDINAL", False), 32, PropModeReplace,
                   (const unsigned char*)data.data(), (int)data.size());
  x.flush(d);
  return true;
}

unsigned long X11WindowId(SDL_Window* win) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!win || !SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

int X11FlushedConnection(SDL_Window* win, bool* queued) {
  if (queued) *queued = false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!win || !SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
  const X11& x = Lib();
  if (!x.ok) return -1;
  Display* d = info.info.x11.display;
  // XFlush also reads whatever the server has sent meanwhile into Xlib's
  // queue, after which the descriptor no longer shows it.
  x.flush(d);
  if (queued) *queued = x.eventsQueued && x.eventsQueued(d, QueuedAlready) > 0;
  return ConnectionNumber(d);
}

bool X11WindowManagerRunning(SDL_Window* win) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!win || !SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  const X11& x = Lib();
  if (!x.ok || !x.getProperty || !x.xfree) return false;
  Display* d = info.info.x11.display;
  Atom check = x.internAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  // The root names the manager's window, and that window names itself: a
  // manager that has gone leaves the root's word behind, pointing at nothing
  // (the error handler keeps that look harmless).
  auto read = [&](Window w) -> Window {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    Window v = 0;
    if (x.getProperty(d, w, check, 0, 1, False, XA_WINDOW, &type, &format, &n, &left, &data) ==
            Success &&
        data) {
      if (type == XA_WINDOW && format == 32 && n == 1) v = *(Window*)data;
      x.xfree(data);
    }
    return v;
  };
  g_expectErrors = true;
  Window w = read(DefaultRootWindow(d));
  bool running = w && read(w) == w;
  g_expectErrors = false;
  return running;
}

bool X11MapWithoutFocus(SDL_Window* win) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!win || !SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  const X11& x = Lib();
  if (!x.ok || !x.mapRaised || !x.unmap) return false;
  x.mapRaised(info.info.x11.display, info.info.x11.window);
  x.flush(info.info.x11.display);
  return true;
}

void X11Unmap(SDL_Window* win) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!win || !SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return;
  const X11& x = Lib();
  if (!x.ok || !x.unmap) return;
  x.unmap(info.info.x11.display, info.info.x11.window);
  x.flush(info.info.x11.display);
}

void X11EndOnLostConnection() {
  void* h = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!h) return;
  auto set = (XIOErrorHandler(*)(XIOErrorHandler))dlsym(h, "XSetIOErrorHandler");
  if (set)
    set([](Display*) -> int {
      DisplayLost();  // never returns
    });
}

void X11KeepGoingOnErrors() {
  const X11& x = Lib();
  if (!x.ok || !x.setErrorHandler) return;
  x.setErrorHandler([](Display*, XErrorEvent* e) {
    static bool said = false;
    if (g_expectErrors) return 0;
    if (!said)
      fprintf(stderr, "zelwave: the X server refused a request (error %d, request %d); going on\n",
              e->error_code, e->request_code);
    said = true;
    return 0;
  });
}
