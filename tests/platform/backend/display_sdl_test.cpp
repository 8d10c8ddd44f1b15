// The SDL display on a real X server (Xvfb started here): the demo window
// appears with its title and size, a click made by xdotool arrives as
// WM_LBUTTONDOWN at the right client point, and the pixels the X server
// shows equal the headless rendering of the same window.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/kernel/clock.h"
#include "platform/user/internal.h"
#include "platform/user/windowcore.h"
#include "support/demo.h"

// Last: X11 names (None, Bool) clash with the test framework.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool

namespace {

bool OnPath(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

int Field(const std::string& text, const std::string& key) {
  size_t at = text.find(key);
  return at == std::string::npos ? -1 : atoi(text.c_str() + at + key.size());
}

// Xvfb picks a free display itself and writes its number to a pipe once it
// accepts connections (-displayfd), so nothing waits on a guess.
struct Xvfb {
  pid_t pid = -1;
  std::string display;

  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      close(fds[0]);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", (char*)nullptr);
      _exit(127);
    }
    close(fds[1]);
    std::string num;
    // Bounded: up to 100 polls of at most 100 ms each for the number.
    for (int tries = 0; tries < 100 && num.find('\n') == std::string::npos; tries++) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c[16];
      ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      num.append(c, (size_t)n);
    }
    close(fds[0]);
    if (num.empty() || num.find('\n') == std::string::npos) return false;
    display = ":" + num.substr(0, num.find('\n'));
    return true;
  }

  ~Xvfb() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Reads a window's pixels straight from the X server (libX11 opened at
// run time, so the test program needs no X library to link).
struct XPixels {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
};

bool GrabWindow(const std::string& display, unsigned long window, XPixels* out) {
  void* lib = dlopen("libX11.so.6", RTLD_NOW);
  if (!lib) return false;
  auto open = (Display * (*)(const char*)) dlsym(lib, "XOpenDisplay");
  auto close = (int (*)(Display*))dlsym(lib, "XCloseDisplay");
  auto attrs = (Status(*)(Display*, Window, XWindowAttributes*))dlsym(lib, "XGetWindowAttributes");
  auto get = (XImage * (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int))
      dlsym(lib, "XGetImage");
  bool ok = false;
  if (open && close && attrs && get) {
    if (Display* d = open(display.c_str())) {
      XWindowAttributes a;
      if (attrs(d, window, &a)) {
        if (XImage* img = get(d, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
          out->width = a.width;
          out->height = a.height;
          out->pixels.resize((size_t)a.width * a.height);
          for (int y = 0; y < a.height; y++)
            for (int x = 0; x < a.width; x++)
              out->pixels[(size_t)y * a.width + x] = (uint32_t)(img->f.get_pixel(img, x, y) & 0xFFFFFF);
          img->f.destroy_image(img);
          ok = true;
        }
      }
      close(d);
    }
  }
  dlclose(lib);
  return ok;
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
  if (const DisplayDriver* d = UserDisplayDriver())
    if (d->flush) d->flush();
  return ok && until();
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
  int differ = 0;
  for (int y = 0; y < shown.height; y++)
    for (int xx = 0; xx < shown.width; xx++)
      if (shown.pixels[(size_t)y * shown.width + xx] !=
          (s->pixels[(size_t)(y / 2) * s->stride + xx / 2] & 0xFFFFFF))
        differ++;
  EXPECT_EQ(differ, 0);
  PlatformShutdown();
}

}  // namespace
