// A stand-in main window around the real edit panel, in a fresh current
// directory of its own: it records the WM_COMMAND messages the panel sends
// it, and can give the document an 8-bit mono waveform to show.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/EditState.h"
#include "core/Messages.h"
#include "panel/BistateButton.h"
#include "panel/EditPanel.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/resource.h"
#include "platform/user/user.h"
#include "support/format_record.h"
#include "support/harness.h"
#include "view/WaveformView.h"
#include "support/scratch_dir.h"

namespace paneltest {

struct Command {
  WPARAM id;
  WORD window;
  WORD code;
};

inline std::vector<Command>& Commands() {
  static std::vector<Command> seen;
  return seen;
}

inline LRESULT MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) {
    Commands().push_back({wParam, LOWORD(lParam), HIWORD(lParam)});
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The 16-byte PCM format record: tag 1, channels, rate, bytes per second,
// block alignment, bits.
inline std::vector<BYTE> PcmFormat(WORD channels, DWORD rate, WORD bits) {
  return FormatRecord(1, channels, rate, bits, (WORD)(channels * bits / 8), 16);
}

struct PanelTest : zt::UiTest {
  ScratchDir dir;
  std::string oldDir;
  HWND main = 0;
  HWND panel = 0;
  bool panelMade = false;

  void SetUp() override {
    zt::UiTest::SetUp();
    RegisterResourceTable(&g_zelResources);
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    oldDir = cwd;
    ASSERT_FALSE(dir.path.empty());
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    Commands().clear();
    memset(&EditState, 0, sizeof EditState);
    DisplayMode = 0;
    LastError = 0;
    zt::RegisterTestClass({"PanelTestMain", MainProc,
                           (HBRUSH)(COLOR_WINDOW + 1), LoadCursor(0, IDC_ARROW)});
    main = CreateWindow("PanelTestMain", "Zelwave - (Untitled)",
                        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE, 40,
                        30, 500, 300, 0, 0, ZEL_HINSTANCE, nullptr);
    ASSERT_NE(main, 0);
    MainWindow = main;
    ASSERT_EQ(CreateEditPanel(main, 0), 1) << "LastError " << LastError;
    panelMade = true;
    panel = EditState.hwndPanel;
    ASSERT_NE(panel, 0);
    FitMainToPanel();
    zt::RunUntilIdle();
  }

  void TearDown() override {
    if (panelMade) DestroyEditPanel();
    if (main) DestroyWindow(main);
    MainWindow = 0;
    UnregisterClass("PanelTestMain", ZEL_HINSTANCE);
    FreeDocument();
    if (!oldDir.empty()) {
      EXPECT_EQ(chdir(oldDir.c_str()), 0);
    }
    zt::UiTest::TearDown();
  }

  // The main window's client area takes the panel's size, as the program's does.
  void FitMainToPanel() {
    RECT p;
    GetWindowRect(panel, &p);
    RECT r = {0, 0, p.right - p.left, p.bottom - p.top};
    AdjustWindowRect(&r, GetWindowLong(main, GWL_STYLE), FALSE);
    SetWindowPos(main, 0, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // Gives the document `format` and `data` and hands them to the view.
  void SetDocument(const std::vector<BYTE>& format, const std::vector<BYTE>& data) {
    FreeDocument();
    WaveEditState& ws = EditState;
    ws.hFormat = GlobalAlloc(GMEM_MOVEABLE, format.size());
    ws.lpFormat = (BYTE*)GlobalLock(ws.hFormat);
    memcpy(ws.lpFormat, format.data(), format.size());
    ws.formatSize = (DWORD)format.size();
    ws.hData = data.empty() ? 0 : GlobalAlloc(GMEM_MOVEABLE, data.size());
    if (ws.hData) {
      memcpy(GlobalLock(ws.hData), data.data(), data.size());
      GlobalUnlock(ws.hData);
    }
    ws.dataLength = (DWORD)data.size();
    WORD bits;
    memcpy(&bits, &format[14], 2);
    SetViewData(ws.hView, 1, ws.hData, ws.dataLength, ws.dataLength, bits);
    zt::RunUntilIdle();
  }

  void FreeDocument() {
    WaveEditState& ws = EditState;
    ws.dataLength = 0;
    if (ws.hView) SetViewData(ws.hView, 1, 0, 0, 0, 8);
    if (ws.hData) GlobalFree(ws.hData);
    if (ws.hFormat) {
      GlobalUnlock(ws.hFormat);
      GlobalFree(ws.hFormat);
    }
    ws.hData = ws.hFormat = 0;
    ws.lpFormat = nullptr;
    ws.formatSize = 0;
    ws.dataLength = 0;
  }

  // A chord of two tones under a slow swell, 8-bit unsigned.
  static std::vector<BYTE> Tone(DWORD samples, DWORD rate) {
    std::vector<BYTE> d(samples);
    for (DWORD i = 0; i < samples; i++) {
      double t = (double)i / rate;
      double env = 0.25 + 0.7 * std::sin(3.14159265 * i / samples);
      double v = env * (0.6 * std::sin(2 * 3.14159265 * 7 * t) + 0.35 * std::sin(2 * 3.14159265 * 31 * t));
      d[i] = (BYTE)std::lround(128 + 120 * v);
    }
    return d;
  }

  HWND Item(int id) { return GetDlgItem(panel, id); }

  // A control's rectangle in the panel's client coordinates.
  RECT PlaceOf(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    POINT a = {r.left, r.top}, b = {r.right, r.bottom};
    ScreenToClient(panel, &a);
    ScreenToClient(panel, &b);
    return RECT{a.x, a.y, b.x, b.y};
  }
};

}  // namespace paneltest
