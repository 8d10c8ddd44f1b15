// The edit panel on a real X server (Xvfb started here) through the SDL
// display: the X window shows exactly what the panel painted, and a
// screenshot of it is kept beside the headless one.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "panel/panel_fixture.h"
#include "platform/backend/backend.h"
#include "platform/kernel/clock.h"
#include "platform/user/windowcore.h"

#include "support/xserver.h"

namespace paneltest {
namespace {

using namespace zx;

// The window's pixels as the X server holds them.
bool Grab(const std::string& display, unsigned long window, int* w, int* h,
          std::vector<uint32_t>* px) {
  XPixels shot;
  if (!GrabWindow(display, window, &shot)) return false;
  *w = shot.width;
  *h = shot.height;
  *px = std::move(shot.pixels);
  return true;
}

// Dispatches what is queued and the paints it causes, then shows it.
void Settle() {
  MSG m;
  for (int guard = 0; guard < 100000 && PeekMessage(&m, 0, 0, 0, PM_REMOVE); guard++) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  if (const DisplayDriver* d = UserDisplayDriver())
    if (d->flush) d->flush();
}

TEST(PanelOnX, ShowsWhatThePanelPainted) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_TRUE(OnPath("xdotool")) << "xdotool is needed";
  Xvfb x;
  ASSERT_TRUE(x.Start()) << "Xvfb did not start";
  setenv("DISPLAY", x.display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  PlatformShutdown();  // whatever an earlier test started
  ClockSetVirtual(false);
  ASSERT_TRUE(PlatformInitWith("sdl"));
  RegisterResourceTable(&g_zelResources);

  ScratchDir dir;
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  memset(&EditState, 0, sizeof EditState);
  DisplayMode = 0;
  zt::RegisterTestClass({"PanelOnXMain", MainProc,
                         (HBRUSH)(COLOR_WINDOW + 1), LoadCursor(0, IDC_ARROW)});
  const char* kTitle = "Zelwave panel on X";
  HWND main = CreateWindow("PanelOnXMain", kTitle, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 30, 30,
                           500, 300, 0, 0, ZEL_HINSTANCE, nullptr);
  ASSERT_NE(main, 0);
  MainWindow = main;
  ASSERT_EQ(CreateEditPanel(main, 0), 1);
  HWND panel = EditState.hwndPanel;
  RECT p;
  GetWindowRect(panel, &p);
  RECT r = {0, 0, p.right - p.left, p.bottom - p.top};
  AdjustWindowRect(&r, GetWindowLong(main, GWL_STYLE), FALSE);
  SetWindowPos(main, 0, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
  ShowWindow(main, SW_SHOWNORMAL);
  UpdateWindow(main);  // as start-up does: the main window paints before what it holds

  // The document: two seconds of a tone, the caret at 0.65 s.
  std::vector<BYTE> format = PcmFormat(1, 8000, 8), data = PanelTest::Tone(16000, 8000);
  WaveEditState& ws = EditState;
  ws.hFormat = GlobalAlloc(GMEM_MOVEABLE, format.size());
  ws.lpFormat = (BYTE*)GlobalLock(ws.hFormat);
  memcpy(ws.lpFormat, format.data(), format.size());
  ws.formatSize = (DWORD)format.size();
  ws.hData = GlobalAlloc(GMEM_MOVEABLE, data.size());
  memcpy(GlobalLock(ws.hData), data.data(), data.size());
  GlobalUnlock(ws.hData);
  ws.dataLength = (DWORD)data.size();
  SetViewData(ws.hView, 1, ws.hData, ws.dataLength, ws.dataLength, 8);
  ShowIdleStatus();
  SetViewPosition(ws.hView, 5200);
  SendDlgItemMessage(panel, IDC_BUTTON_PAUSE, BIM_ENABLE, 0, 0);
  SendDlgItemMessage(panel, IDC_BUTTON_STOP, BIM_ENABLE, 0, 0);
  Settle();

  std::string id = Shell(std::string("xdotool search --name '^") + kTitle + "$' | head -n 1");
  ASSERT_FALSE(id.empty()) << "no X window titled \"" << kTitle << "\"";
  int w = 0, h = 0;
  std::vector<uint32_t> shown;
  ASSERT_TRUE(Grab(x.display, strtoul(id.c_str(), nullptr, 10), &w, &h, &shown));
  std::string shots = std::string(ZEL_BINARY_DIR) + "/screenshots";
  mkdir(shots.c_str(), 0755);
  GdiWritePng((shots + "/panel_sdl_x11.png").c_str(), shown.data(), w, h, w);

  const GdiSurface* s = WindowSurface(main);
  ASSERT_TRUE(s);
  ASSERT_EQ(w, s->width);
  ASSERT_EQ(h, s->height);
  int differ = 0, blue = 0;
  for (int y = 0; y < h; y++)
    for (int xx = 0; xx < w; xx++) {
      uint32_t v = shown[(size_t)y * w + xx];
      if ((s->pixels[(size_t)y * s->stride + xx] & 0xFFFFFF) != v) differ++;
      if (v == 0x000080u) blue++;
    }
  EXPECT_EQ(differ, 0) << "pixels that differ between the X window and what the panel painted";
  EXPECT_GT(blue, 20) << "the read-outs' dark blue";
  // Light grey inside the panel's raised frame, and the frame itself.
  RECT pc;
  GetClientRect(panel, &pc);
  EXPECT_EQ(zt::Pixel(panel, 3, pc.bottom - 4), RGB(192, 192, 192));
  EXPECT_EQ(zt::Pixel(panel, 0, pc.bottom / 2), RGB(255, 255, 255));
  EXPECT_EQ(zt::Pixel(panel, pc.right - 1, pc.bottom / 2), RGB(128, 128, 128));

  DestroyEditPanel();
  DestroyWindow(main);
  MainWindow = 0;
  UnregisterClass("PanelOnXMain", ZEL_HINSTANCE);
  GlobalFree(ws.hData);
  GlobalUnlock(ws.hFormat);
  GlobalFree(ws.hFormat);
  memset(&EditState, 0, sizeof EditState);
  EXPECT_EQ(chdir(cwd), 0);
  PlatformShutdown();
  // The other tests of this program go on headless.
  ClockSetVirtual(true);
  ASSERT_TRUE(PlatformInitWith("headless"));
}

}  // namespace
}  // namespace paneltest
