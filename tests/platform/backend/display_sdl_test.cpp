// The SDL display on a real X server (Xvfb started here): the demo window
// appears with its title and size, a click made by xdotool arrives as
// WM_LBUTTONDOWN at the right client point, and the pixels the X server
// shows equal the headless rendering of the same window; input that comes
// just as the loop goes to sleep is handled without more input behind it.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/kernel/clock.h"
#include "platform/user/internal.h"
#include "platform/user/windowcore.h"
#include "support/demo.h"

#include "support/xserver.h"
// After the X11 names are tamed: SDL's window record names the connection.
#include <SDL.h>
#include <SDL_syswm.h>

namespace {

using namespace zx;

// Runs the demo window through the sdl back-end on a private X server, then questions that server
// from outside: xdotool finds the window by title, xwininfo prints its geometry for Field to pick
// numbers from, and GrabWindow fetches its pixels. A click comes back through the message queue,
// so LoopUntil pumps messages until HasDown finds it in the shared DemoEvents list. Each test
// clears that list before making its X window, so an earlier click cannot end the wait. Field
// gives -1 for a missing key, which no expected width or height can equal.
int Field(const std::string& text, const std::string& key) {
  size_t at = text.find(key);
  return at == std::string::npos ? -1 : atoi(text.c_str() + at + key.size());
}

// Dispatches until `until` holds or the guard timer runs out (real time).
bool LoopUntil(HWND w, const std::function<bool()>& until) {
  const UINT kGuard = 0x7E57;
  SetTimer(w, kGuard, 10000, nullptr);
  MSG m;
  bool ok = true;
  while (!until()) {
    if (!GetMessage(&m, 0, 0, 0)) break;
    if (m.message == WM_TIMER && m.wParam == kGuard) {
      ok = false;
      break;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  KillTimer(w, kGuard);
  // Whatever the input caused: painted and shown.
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  UserDisplayDriver()->flush();
  return ok && until();
}

// A window's _NET_WM_NAME (UTF-8), read from the X server.
std::string Utf8Name(const std::string& display, unsigned long window) {
  void* lib = dlopen("libX11.so.6", RTLD_NOW);
  if (!lib) return "(no libX11)";
  auto open = (void* (*)(const char*))dlsym(lib, "XOpenDisplay");
  auto close = (int (*)(void*))dlsym(lib, "XCloseDisplay");
  auto atom = (unsigned long (*)(void*, const char*, int))dlsym(lib, "XInternAtom");
  auto prop = (int (*)(void*, unsigned long, unsigned long, long, long, int, unsigned long,
                       unsigned long*, int*, unsigned long*, unsigned long*,
                       unsigned char**))dlsym(lib, "XGetWindowProperty");
  auto xfree = (int (*)(void*))dlsym(lib, "XFree");
  std::string out = "(none)";
  void* d = open && close && atom && prop && xfree ? open(display.c_str()) : nullptr;
  if (d) {
    unsigned long type = 0, n = 0, left = 0;
    int format = 0;
    unsigned char* data = nullptr;
    if (prop(d, window, atom(d, "_NET_WM_NAME", 0), 0, 1024, 0, atom(d, "UTF8_STRING", 0), &type,
             &format, &n, &left, &data) == 0 &&
        data) {
      out.assign((const char*)data, n);
      xfree(data);
    }
    close(d);
  }
  dlclose(lib);
  return out;
}

bool HasDown() {
  for (auto& e : zt::DemoEvents())
    if (e.msg == WM_LBUTTONDOWN) return true;
  return false;
}

TEST(SdlDisplay, RealWindowTitleSizeClickAndPixels) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_TRUE(OnPath("xdotool") && OnPath("xwininfo")) << "xdotool and xwininfo are needed";
  Xvfb x;
  ASSERT_TRUE(x.Start()) << "Xvfb did not start";
  setenv("DISPLAY", x.display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);

  const int kX = 60, kY = 50, kW = 180, kH = 110;
  const char* kTitle = "Zelwave display test";
  const POINT kClick{70, 40};  // client coordinates

  ClockSetVirtual(false);
  ASSERT_TRUE(PlatformInitWith("sdl"));
  EXPECT_STREQ(PlatformDisplayName(), "sdl");
  zt::DemoEvents().clear();
  HWND w = zt::CreateDemoWindow(kTitle, kX, kY, kW, kH, true);
  ASSERT_TRUE(w);
  RECT bar = WindowMenuBarRect(w);
  int barH = bar.bottom - bar.top;
  ASSERT_GT(barH, 0);
  LoopUntil(w, [] { return true; });

  std::string id = Shell(std::string("xdotool search --name '^") + kTitle + "$' | head -n 1");
  ASSERT_FALSE(id.empty()) << "no X window titled \"" << kTitle << "\"";
  unsigned long xid = strtoul(id.c_str(), nullptr, 10);
  std::string info = Shell("xwininfo -id " + std::to_string(xid));
  EXPECT_NE(info.find(std::string("\"") + kTitle + "\""), std::string::npos) << info;
  EXPECT_EQ(Field(info, "Width: "), kW);
  EXPECT_EQ(Field(info, "Height: "), kH + barH);  // the menu bar is ours, inside the window
  POINT origin{0, 0};
  ClientToScreen(w, &origin);
  EXPECT_EQ(Field(info, "Absolute upper-left X: "), origin.x);
  EXPECT_EQ(Field(info, "Absolute upper-left Y: "), origin.y - barH);

  // xdotool clicks in X window coordinates: the client point lies below the bar.
  std::string click = "xdotool mousemove --window " + std::to_string(xid) + " " +
                      std::to_string(kClick.x) + " " + std::to_string(kClick.y + barH) +
                      " click 1";
  ASSERT_EQ(system(click.c_str()), 0);
  ASSERT_TRUE(LoopUntil(w, HasDown)) << "no WM_LBUTTONDOWN arrived";
  const zt::DemoEvent* down = nullptr;
  for (auto& e : zt::DemoEvents())
    if (e.msg == WM_LBUTTONDOWN) down = &e;
  ASSERT_TRUE(down);
  EXPECT_EQ(down->x, kClick.x);
  EXPECT_EQ(down->y, kClick.y);
  EXPECT_TRUE(down->keys & MK_LBUTTON);

  // The title reaches the desktop as UTF-8: bytes that form UTF-8 (a file's
  // name) as they are, the rest read as Windows-1252, as the program's own
  // text drawing reads them.
  SetWindowText(w, "Caf\xE9 \xB5-Law \xE6\x97\xA5.wav");
  LoopUntil(w, [] { return true; });
  EXPECT_EQ(Utf8Name(x.display, xid), "Caf\xC3\xA9 \xC2\xB5-Law \xE6\x97\xA5.wav");
  SetWindowText(w, kTitle);
  LoopUntil(w, [] { return true; });

  XPixels shown;
  ASSERT_TRUE(GrabWindow(x.display, xid, &shown));
  ASSERT_EQ(shown.width, kW);
  ASSERT_EQ(shown.height, kH + barH);
  mkdir("screenshots", 0755);
  GdiWritePng("screenshots/display_sdl_x11.png", shown.pixels.data(), shown.width, shown.height,
              shown.width);
  PlatformShutdown();

  // The same window and click, headless.
  ClockSetVirtual(true);
  ASSERT_TRUE(PlatformInitWith("headless"));
  HWND h = zt::CreateDemoWindow(kTitle, kX, kY, kW, kH, true);
  ASSERT_TRUE(h);
  InputMouse(h, kClick.x, kClick.y + barH, WM_MOUSEMOVE);
  InputMouse(h, kClick.x, kClick.y + barH, WM_LBUTTONDOWN);
  InputMouse(h, kClick.x, kClick.y + barH, WM_LBUTTONUP);
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  ASSERT_TRUE(SaveWindowPng(h, "screenshots/display_sdl_headless.png"));
  const GdiSurface* s = WindowSurface(h);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->width, shown.width);
  ASSERT_EQ(s->height, shown.height);
  int differ = 0;
  for (int y = 0; y < s->height; y++)
    for (int xx = 0; xx < s->width; xx++)
      if ((s->pixels[(size_t)y * s->stride + xx] & 0xFFFFFF) != shown.pixels[(size_t)y * s->width + xx])
        differ++;
  EXPECT_EQ(differ, 0) << "pixels that differ between the X window and the headless rendering";
  // The click's marker is there in both.
  EXPECT_EQ(shown.pixels[(size_t)(kClick.y + barH) * kW + kClick.x], 0x0000FFu);
  PlatformShutdown();
}

TEST(SdlDisplay, IntegerScaleMakesEveryPixelASquare) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_TRUE(OnPath("xdotool") && OnPath("xwininfo")) << "xdotool and xwininfo are needed";
  Xvfb x;
  ASSERT_TRUE(x.Start()) << "Xvfb did not start";
  setenv("DISPLAY", x.display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("ZELWAVE_SCALE", "2", 1);
  const char* kTitle = "Zelwave scaled";
  const int kW = 90, kH = 60;
  ClockSetVirtual(false);
  // The result is kept rather than asserted here, since a failed ASSERT returns at once and would
  // leave ZELWAVE_SCALE set for later tests.
  bool up = PlatformInitWith("sdl");
  unsetenv("ZELWAVE_SCALE");
  ASSERT_TRUE(up);
  zt::DemoEvents().clear();
  HWND w = zt::CreateDemoWindow(kTitle, 30, 30, kW, kH);
  ASSERT_TRUE(w);
  LoopUntil(w, [] { return true; });
  std::string id = Shell(std::string("xdotool search --name '^") + kTitle + "$' | head -n 1");
  ASSERT_FALSE(id.empty());
  unsigned long xid = strtoul(id.c_str(), nullptr, 10);
  std::string info = Shell("xwininfo -id " + std::to_string(xid));
  EXPECT_EQ(Field(info, "Width: "), 2 * kW);
  EXPECT_EQ(Field(info, "Height: "), 2 * kH);
  // Odd numbers show that the division by the scale rounds down: 41 / 2 gives client x 20 and 21 /
  // 2 gives y 10.
  ASSERT_EQ(system(("xdotool mousemove --window " + std::to_string(xid) + " 41 21 click 1").c_str()), 0);
  ASSERT_TRUE(LoopUntil(w, HasDown));
  const zt::DemoEvent* down = nullptr;
  for (auto& e : zt::DemoEvents())
    if (e.msg == WM_LBUTTONDOWN) down = &e;
  ASSERT_TRUE(down);
  EXPECT_EQ(down->x, 20);
  EXPECT_EQ(down->y, 10);
  XPixels shown;
  ASSERT_TRUE(GrabWindow(x.display, xid, &shown));
  const GdiSurface* s = WindowSurface(w);
  ASSERT_TRUE(s);
  ASSERT_EQ(shown.width, 2 * s->width);
  // Each X pixel is held against the surface pixel at half its coordinates, so (40,20) to (41,21)
  // must all equal (20,10); smoothing between neighbours would be counted as a difference.
  int differ = 0;
  for (int y = 0; y < shown.height; y++)
    for (int xx = 0; xx < shown.width; xx++)
      if (shown.pixels[(size_t)y * shown.width + xx] !=
          (s->pixels[(size_t)(y / 2) * s->stride + xx / 2] & 0xFFFFFF))
        differ++;
  EXPECT_EQ(differ, 0);
  PlatformShutdown();
}

// Another client of the X server: sends a drop's first messages or a
// click, as a file manager or a person's mouse would (libX11 and libXtst
// opened at run time).
struct XPeer {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW);
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  Display* (*open)(const char*) = nullptr;
  int (*close)(Display*) = nullptr;
  Atom (*atom)(Display*, const char*, int) = nullptr;
  Window (*create)(Display*, Window, int, int, unsigned, unsigned, unsigned, unsigned long,
                   unsigned long) = nullptr;
  int (*send)(Display*, Window, int, long, XEvent*) = nullptr;
  int (*sync)(Display*, int) = nullptr;
  int (*pending)(Display*) = nullptr;
  int (*next)(Display*, XEvent*) = nullptr;
  int (*button)(Display*, unsigned, int, unsigned long) = nullptr;
  int (*motion)(Display*, int, int, int, unsigned long) = nullptr;
  Display* d = nullptr;
  Window source = 0;

  explicit XPeer(const std::string& display) {
    if (!x11 || !xtst) return;
    open = (Display * (*)(const char*)) dlsym(x11, "XOpenDisplay");
    close = (int (*)(Display*))dlsym(x11, "XCloseDisplay");
    atom = (Atom(*)(Display*, const char*, int))dlsym(x11, "XInternAtom");
    create = (Window(*)(Display*, Window, int, int, unsigned, unsigned, unsigned, unsigned long,
                        unsigned long))dlsym(x11, "XCreateSimpleWindow");
    send = (int (*)(Display*, Window, int, long, XEvent*))dlsym(x11, "XSendEvent");
    sync = (int (*)(Display*, int))dlsym(x11, "XSync");
    pending = (int (*)(Display*))dlsym(x11, "XPending");
    next = (int (*)(Display*, XEvent*))dlsym(x11, "XNextEvent");
    button = (int (*)(Display*, unsigned, int, unsigned long))dlsym(xtst, "XTestFakeButtonEvent");
    motion = (int (*)(Display*, int, int, int, unsigned long))dlsym(xtst, "XTestFakeMotionEvent");
    if (!open || !close || !atom || !create || !send || !sync || !pending || !next || !button ||
        !motion)
      return;
    d = open(display.c_str());
    if (d) source = create(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  }
  ~XPeer() {
    if (d) close(d);
    if (xtst) dlclose(xtst);
    if (x11) dlclose(x11);
  }
  bool Ok() const { return d && source; }
  void Message(Window to, const char* type, long l1, long l2, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = to;
    e.xclient.message_type = atom(d, type, 0);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)source;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[4] = l4;
    send(d, to, 0, 0, &e);
  }
  // A drag of a file list entering `to` at the root point (x, y).
  void DragOver(Window to, int x, int y) {
    Message(to, "XdndEnter", 5L << 24, (long)atom(d, "text/uri-list", 0), 0);
    Message(to, "XdndPosition", 0, (long)x << 16 | y, (long)atom(d, "XdndActionCopy", 0));
    sync(d, 0);
  }
  // Whether the window answered the drag (XdndStatus) within `seconds`.
  bool Answered(double seconds) {
    Atom status = atom(d, "XdndStatus", 0);
    return WaitFor([&] {
      sync(d, 0);
      while (pending(d)) {
        XEvent e;
        next(d, &e);
        if (e.type == ClientMessage && e.xclient.message_type == status) return true;
      }
      return false;
    }, seconds);
  }
  void Click() {
    button(d, 1, 1, 0);
    button(d, 1, 0, 0);
    sync(d, 0);
  }
};

// SDL reads the X connection, then the loop sends what it has buffered and
// sleeps on the connection.  Sending makes Xlib read whatever the server
// sent meanwhile into its own queue, where the connection no longer shows
// it: a drop's messages or a button's release that come in that instant
// must be handled at once, not after the next input (there may be none:
// the file manager waits for the answer).  An SDL event watch puts them
// into that instant every time: SDL's last act in a look is to queue its
// poll sentinel, and the watch sends the input then and waits until it is
// on the program's connection.
TEST(SdlDisplay, InputComingAsTheLoopGoesToSleepIsHandledAtOnce) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  Xvfb x;
  ASSERT_TRUE(x.Start()) << "Xvfb did not start";
  setenv("DISPLAY", x.display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ClockSetVirtual(false);
  ASSERT_TRUE(PlatformInitWith("sdl"));
  const char* kTitle = "Zelwave sleep test";
  zt::DemoEvents().clear();
  HWND w = zt::CreateDemoWindow(kTitle, 40, 40, 160, 100);
  ASSERT_TRUE(w);
  DragAcceptFiles(w, TRUE);
  LoopUntil(w, [] { return true; });
  SDL_Window* sw = nullptr;
  for (Uint32 id = 1; id < 64 && !sw; id++)
    if (SDL_Window* c = SDL_GetWindowFromID(id))
      if (!strcmp(SDL_GetWindowTitle(c), kTitle)) sw = c;
  ASSERT_TRUE(sw);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(sw, &info) && info.subsystem == SDL_SYSWM_X11);
  Window xid = info.info.x11.window;
  int connection = ConnectionNumber(info.info.x11.display);
  POINT at{50, 30};
  ClientToScreen(w, &at);
  XPeer peer(x.display);
  ASSERT_TRUE(peer.Ok()) << "no second X client (libX11, libXtst)";
  peer.motion(peer.d, -1, at.x, at.y, 0);
  peer.sync(peer.d, 0);
  ASSERT_TRUE(LoopUntil(w, [] {
    for (auto& e : zt::DemoEvents())
      if (e.msg == WM_MOUSEMOVE) return true;
    return false;
  })) << "the pointer never came over the window";

  struct Case {
    const char* what;
    std::function<void()> send;
    std::function<bool()> handled;
  };
  auto has = [](UINT msg) {
    for (auto& e : zt::DemoEvents())
      if (e.msg == msg) return true;
    return false;
  };
  const Case cases[] = {
      {"a drop's enter and position", [&] { peer.DragOver(xid, at.x, at.y); },
       [&] { return peer.Answered(5); }},
      {"a click's press and release", [&] { peer.Click(); },
       [&] { return has(WM_LBUTTONDOWN) && has(WM_LBUTTONUP); }},
  };
  const DisplayDriver* d = UserDisplayDriver();
  ASSERT_TRUE(d && d->poll && d->wait && d->wake);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Nothing left to do: SDL's queue empty and its sentinel taken (its next
    // look reads the connection), no wake-up pending from a post.
    MSG m;
    do {
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
      d->wait(0);
    } while (PeekMessage(&m, 0, 0, 0, PM_NOREMOVE));
    zt::DemoEvents().clear();

    struct Arm {
      const Case* c;
      int fd;
      bool armed = true, sent = false, arrived = false;
    } arm{&c, connection};
    auto watch = [](void* data, SDL_Event* e) -> int {
      auto* a = (Arm*)data;
      if (!a->armed || e->type != SDL_POLLSENTINEL) return 0;
      a->armed = false;
      a->c->send();
      a->sent = true;
      pollfd p{a->fd, POLLIN, 0};
      a->arrived = poll(&p, 1, 5000) == 1;
      return 0;
    };
    SDL_AddEventWatch(watch, &arm);
    // Should the loop sleep through it, this wakes it (and says so).
    std::mutex mu;
    std::condition_variable cv;
    bool back = false, hadToWake = false;
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> lk(mu);
      if (!cv.wait_for(lk, std::chrono::seconds(10), [&] { return back; })) {
        hadToWake = true;
        d->wake();
      }
    });
    d->wait(-1);
    {
      std::lock_guard<std::mutex> lk(mu);
      back = true;
    }
    cv.notify_all();
    watchdog.join();
    SDL_DelEventWatch(watch, &arm);
    ASSERT_TRUE(arm.sent) << "SDL never looked at the connection";
    ASSERT_TRUE(arm.arrived) << "the input never reached the program's connection";
    EXPECT_FALSE(hadToWake) << "the loop slept with the input in Xlib's queue";
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    EXPECT_TRUE(c.handled());
  }
  PlatformShutdown();
}

}  // namespace
