// A stand-in for the edit panel and the main window around a real waveform
// view, in a fresh current directory: the panel routes the devices', the
// timer's and the scroll bars' messages to the transport as the real one
// will, and the main window answers the panel's notifications as the
// command dispatcher will.  Runs headless on the virtual wave driver.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "document/Document.h"
#include "core/EditState.h"
#include "core/ErrorTables.h"
#include "core/Messages.h"
#include "document/TempFiles.h"
#include "core/Title.h"
#include "platform/backend/wave_virtual.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/resource.h"
#include "platform/mmsystem/mmsystem.h"
#include "platform/user/controls.h"
#include "platform/user/user.h"
#include "support/harness.h"
#include "support/format_record.h"
#include "support/scratch_dir.h"
#include "support/status_text.h"
#include "transport/Transport.h"
#include "transport/TransportInternal.h"
#include "view/WaveformView.h"
#include "wavefile/WaveFile.h"

namespace transporttest {

#define IDC_STATUS 210

struct Heard {
  WORD code;
  WORD lastError;  // LastError when the notification arrived
};

// What the stand-ins saw, for the test to read.
struct Log {
  std::vector<std::string> status;
  std::vector<Heard> notifications;
  // Run by the main window on each notification before it acts.
  std::function<void(WORD code)> onNotify;
  // Run by the panel on each device message before it routes it.
  std::function<void(UINT msg)> onDevice;
};
inline Log& Seen() {
  static Log log;
  return log;
}

inline LRESULT StatusProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SETTEXT && lParam) Seen().status.push_back((const char*)lParam);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The edit panel's routing of the device, timer and scroll bar messages.
inline LRESULT PanelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= MM_WOM_OPEN && msg <= MM_WIM_DATA && Seen().onDevice) Seen().onDevice(msg);
  switch (msg) {
    case MM_WOM_DONE: OnPlaybackBufferDone((WAVEHDR*)lParam); return 0;
    case MM_WOM_CLOSE: OnPlaybackClosed(); return 0;
    case MM_WIM_DATA: OnRecordBufferDone((WAVEHDR*)lParam); return 0;
    case MM_WIM_CLOSE: OnRecordClosed(); return 0;
    case WM_TIMER:
      if (wParam == TRANSPORT_TIMER) OnTransportTimer();
      return 0;
    case WM_HSCROLL:
      OnPositionScroll((WORD)wParam, LOWORD(lParam), (HWND)HIWORD(lParam));
      return 0;
    case WM_VSCROLL:
      OnVolumeScroll((WORD)wParam, LOWORD(lParam), (HWND)HIWORD(lParam));
      return 0;
    case WM_COMMAND:  // the view's notifications: the position moves the bar, as in the panel
      if (LOWORD(lParam) == WVN_POSCHANGE) UpdatePositionScrollBar(GetViewPosition(EditState.hView));
      return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The main window's answers to the panel's notifications.
inline LRESULT MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND && wParam == 0) {
    WORD code = HIWORD(lParam);
    Seen().notifications.push_back({code, LastError});
    if (Seen().onNotify) Seen().onNotify(code);
    switch (code) {
      case PN_DONE: SetTransportFlags(TF_BUSY, false); break;
      case PN_RECORD_LIMIT:
        StopTransport();
        ShowMessage(IDS_STATUS_RECORD_LIMIT, MB_OK | MB_ICONINFORMATION);
        SetTransportFlags(TF_PLAYABLE, true);
        SetTransportFlags(TF_BUSY, false);
        break;
      case PN_ERROR:
        StopTransport();
        ShowError(TakeLastError());
        break;
    }
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// A wave format record of 20 bytes.
inline std::vector<BYTE> Format(WORD tag, WORD channels, DWORD rate, WORD bits) {
  return FormatRecord(tag, channels, rate, bits, (WORD)(channels * bits / 8), 20);
}
inline std::vector<BYTE> Pcm8Mono() { return Format(WAVE_FORMAT_PCM, 1, 8000, 8); }
inline std::vector<BYTE> Pcm16Stereo(DWORD rate = 44100) {
  return Format(WAVE_FORMAT_PCM, 2, rate, 16);
}

// Bytes no two nearby offsets share, so a lost or repeated stretch shows.
inline std::vector<BYTE> Pattern(DWORD n, DWORD from = 0) {
  std::vector<BYTE> v(n);
  for (DWORD i = 0; i < n; i++) v[i] = (BYTE)((from + i) % 251);
  return v;
}

inline HGLOBAL BlockOf(const std::vector<BYTE>& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (h && !bytes.empty()) {
    memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
  }
  return h;
}

inline std::vector<BYTE> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}
inline std::string RecordFileName() {
  char name[TEMP_NAME_SIZE];
  return TempFileName(TEMP_RECORD, name, sizeof name);
}

class TransportTest : public zt::UiTest {
 protected:
  WaveEditState& ws = EditState;
  HWND main = 0, panel = 0, status = 0, view = 0, posBar = 0, volBar = 0;
  ScratchDir scratch{ZEL_BINARY_DIR, "transport-test"};  // the current folder while a test runs
  std::string oldDir, dir;

  void SetUp() override {
    zt::UiTest::SetUp();
    RegisterResourceTable(&g_zelResources);
    RegisterControlClasses();
    VirtualWaveInstall();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldDir = cwd;
    dir = scratch.path;
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(chdir(dir.c_str()), 0);

    Seen() = Log{};
    zt::RegisterTestClass({"TransportTestMain", MainProc,
                           (HBRUSH)(COLOR_BTNFACE + 1), LoadCursor(0, IDC_ARROW)});
    zt::RegisterTestClass({"TransportTestPanel", PanelProc,
                           (HBRUSH)(COLOR_BTNFACE + 1), LoadCursor(0, IDC_ARROW)});
    zt::RegisterTestClass({"TransportTestStatus", StatusProc,
                           (HBRUSH)(COLOR_BTNFACE + 1), LoadCursor(0, IDC_ARROW)});

    main = CreateWindow("TransportTestMain", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 420, 240,
                        0, 0, ZEL_HINSTANCE, nullptr);
    ASSERT_NE(main, 0);
    panel = CreateWindow("TransportTestPanel", "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 200, main, 0,
                         ZEL_HINSTANCE, nullptr);
    ASSERT_NE(panel, 0);
    posBar = CreateWindow("SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_HORZ, 10, 80, 300, 14,
                          panel, (HMENU)IDC_POSITION_BAR, ZEL_HINSTANCE, nullptr);
    volBar = CreateWindow("SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_VERT, 330, 10, 14, 70,
                          panel, (HMENU)IDC_VOLUME_BAR, ZEL_HINSTANCE, nullptr);
    status = CreateWindow("TransportTestStatus", "", WS_CHILD | WS_VISIBLE, 10, 150, 300, 16,
                          panel, (HMENU)IDC_STATUS, ZEL_HINSTANCE, nullptr);
    ASSERT_TRUE(posBar && volBar && status);
    SetScrollRange(posBar, SB_CTL, 0, 100, FALSE);
    SetScrollRange(volBar, SB_CTL, 0, 31, FALSE);
    MainWindow = main;

    memset(&ws, 0, sizeof ws);
    ws.hwndPanel = panel;
    ws.hwndParent = main;
    ws.hRecordFile = HFILE_ERROR;
    ws.hView = CreateWaveformView(panel, 10, 10, 300, 60, 0, 0, 0);
    ASSERT_NE(ws.hView, 0);
    view = GetDlgItem(panel, 0);
    SetVolumeBarFromDevice();

    ReplaceTransportFlags(TF_RECORDABLE);
    SetDocumentDirty(false);
    LastError = 0;
    RecordHeapRoom = GlobalCompact;
    ResetDefaultRecordingFormat();
    ASSERT_EQ(NewDocument(ws, FALSE), 0);
    zt::RunUntilIdle();
    Seen().status.clear();
  }

  void TearDown() override {
    Seen().onNotify = nullptr;
    Seen().onDevice = nullptr;
    if (panel) DestroyPanel();
    KernelFailAllocation(0);
    ResetTransportState();
    if (main) DestroyWindow(main);
    for (const char* c : {"TransportTestMain", "TransportTestPanel", "TransportTestStatus"})
      UnregisterClass(c, ZEL_HINSTANCE);
    UnregisterResourceTable(&g_zelResources);
    if (!oldDir.empty()) (void)chdir(oldDir.c_str());
    VirtualWaveInstall();
    zt::UiTest::TearDown();
  }

  // What the edit panel's destruction does: stop, the view, the window,
  // the temporary files.
  void DestroyPanel() {
    StopTransport();
    DestroyWaveformView(ws.hView);
    ws.hView = 0;
    DestroyWindow(panel);
    panel = 0;
    ws.hwndPanel = 0;
    DeleteTempFiles();
  }

  // Makes the document these bytes in this format, shown by the view.
  void SetDoc(const std::vector<BYTE>& bytes, const std::vector<BYTE>& format = Pcm8Mono()) {
    SetDocumentData(ws, BlockOf(format), (DWORD)format.size(), bytes.empty() ? 0 : BlockOf(bytes),
                    (DWORD)bytes.size(), TRUE);
    zt::RunUntilIdle();
  }
  std::vector<BYTE> Data() {
    std::vector<BYTE> v;
    if (!ws.hData) return v;
    const BYTE* p = (const BYTE*)GlobalLock(ws.hData);
    v.assign(p, p + ws.dataLength);
    GlobalUnlock(ws.hData);
    return v;
  }
  std::vector<BYTE> DataFormat() {
    return std::vector<BYTE>(ws.lpFormat, ws.lpFormat + ws.formatSize);
  }
  // Whether the last message box showed this text.
  bool ModalSaid(const std::string& text) {
    return zt::LastModalText().find(text) != std::string::npos;
  }
  DWORD AvgBytes() { return FormatAvgBytesPerSec(ws.lpFormat, ws.formatSize); }

  // Runs virtual time in small steps until `done` holds, at most `maxMs`.
  template <class Pred>
  bool RunUntil(Pred done, uint32_t maxMs = 120000) {
    for (uint32_t t = 0; t <= maxMs; t += 5) {
      if (done()) return true;
      zt::AdvanceMs(5);
    }
    return done();
  }
  bool Idle() {
    return !ws.hWaveOut && !ws.hWaveIn && !(ws.TransportState & (TS_PLAYING | TS_RECORDING));
  }
  bool StatusShown(const std::string& text) {
    for (const std::string& t : Seen().status)
      if (t == text) return true;
    return false;
  }
  std::string StatusText() { return zt::Text(status); }
  // The idle line for the document's format (PCM, as every document here is).
  std::string IdleText() {
    EXPECT_EQ(FormatRecordWord(ws.lpFormat, ws.formatSize, WFR_TAG), WAVE_FORMAT_PCM);
    return zt::IdleStatus("PCM", FormatRecordDword(ws.lpFormat, ws.formatSize, WFR_RATE),
                          FormatRecordWord(ws.lpFormat, ws.formatSize, WFR_BITS),
                          FormatRecordWord(ws.lpFormat, ws.formatSize, WFR_CHANNELS));
  }
  size_t Notified(WORD code) {
    size_t n = 0;
    for (const Heard& h : Seen().notifications) n += h.code == code;
    return n;
  }
  // Selects bytes [a, b) of the document as the view holds them (columns).
  void SelectColumns(int a, int b) {
    zt::Drag(view, POINT{a, 20}, POINT{b, 20});
  }
};

}  // namespace transporttest
