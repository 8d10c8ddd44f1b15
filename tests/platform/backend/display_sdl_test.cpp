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

#include "support/xserver.h"

namespace {

using namespace zx;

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
