// A stand-in for the edit panel around a real waveform view, in a fresh
// current directory of its own, for driving the document's operations
// through the harness: the status line's texts are recorded, the main
// window's caption is read back, modal questions are answered.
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
#include "core/Messages.h"
#include "document/TempFiles.h"
#include "core/Title.h"
#include "platform/backend/wave_virtual.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/resource.h"
#include "platform/user/user.h"
#include "support/harness.h"
#include "support/format_record.h"
#include "support/scratch_dir.h"
#include "transport/Transport.h"
#include "view/WaveformView.h"
#include "wavefile/WaveFile.h"

namespace documenttest {

inline std::vector<std::string>& StatusTexts() {
  static std::vector<std::string> texts;
  return texts;
}

// The status field: remembers every text it is given.
inline LRESULT StatusProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SETTEXT && lParam) StatusTexts().push_back((const char*)lParam);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

inline LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// What the panel does with the messages a test cares for (the wave
// devices' notifications); returns true when it handled one.
inline std::function<bool(UINT, WPARAM, LPARAM)>& PanelHook() {
  static std::function<bool(UINT, WPARAM, LPARAM)> hook;
  return hook;
}
inline LRESULT PanelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (PanelHook() && PanelHook()(msg, wParam, lParam)) return 0;
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// A wave format record of 16 or 20 bytes.
inline std::vector<BYTE> Format(WORD tag, WORD channels, DWORD rate, WORD bits, WORD align,
                                DWORD size = 20) {
  return FormatRecord(tag, channels, rate, bits, align, size);
}
inline std::vector<BYTE> Pcm8Mono(DWORD rate = 8000) { return Format(1, 1, rate, 8, 1); }

inline std::vector<BYTE> Ramp(DWORD n, BYTE first = 0) {
  std::vector<BYTE> v(n);
  for (DWORD i = 0; i < n; i++) v[i] = (BYTE)(first + i);
  return v;
}

inline HGLOBAL BlockOf(const std::vector<BYTE>& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!h) return 0;
  if (!bytes.empty()) {
    memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
  }
  return h;
}

// A WAVE file with a format chunk of `format.size()` bytes.
inline std::string WaveImage(const std::vector<BYTE>& format, const std::vector<BYTE>& data) {
  auto le32 = [](DWORD v) {
    return std::string{(char)(v & 0xFF), (char)((v >> 8) & 0xFF), (char)((v >> 16) & 0xFF),
                       (char)(v >> 24)};
  };
  std::string fmt(format.begin(), format.end()), bytes(data.begin(), data.end());
  if (fmt.size() & 1) fmt += '\0';
  std::string pad = bytes.size() & 1 ? std::string(1, '\0') : "";
  std::string body = "WAVEfmt " + le32((DWORD)format.size()) + fmt + "data" +
                     le32((DWORD)data.size()) + bytes + pad;
  return "RIFF" + le32((DWORD)body.size()) + body;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}
inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}
inline std::string TempName(TempFileKind kind) {
  char name[TEMP_NAME_SIZE];
  return TempFileName(kind, name, sizeof name);
}

class DocumentTest : public zt::UiTest {
 protected:
  WaveEditState& ws = EditState;
  HWND main = 0, panel = 0, status = 0, view = 0;
  ScratchDir scratch{ZEL_BINARY_DIR, "document-test"};  // the current folder while a test runs
  std::string oldDir, dir;

  void SetUp() override {
    // The tests play the transport's part and open devices themselves; the
    // transport would register its stop with the document when it did.
    SetTransportStopper(StopTransport);
    zt::UiTest::SetUp();
    VirtualWaveInstall();  // devices on the virtual clock, whatever the environment says
    RegisterResourceTable(&g_zelResources);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldDir = cwd;
    dir = scratch.path;
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(chdir(dir.c_str()), 0);

    zt::RegisterTestClass({"DocTestWindow", PlainProc,
                           (HBRUSH)(COLOR_BTNFACE + 1), LoadCursor(0, IDC_ARROW)});
    zt::RegisterTestClass({"DocTestStatus", StatusProc,
                           (HBRUSH)(COLOR_BTNFACE + 1), LoadCursor(0, IDC_ARROW)});
    zt::RegisterTestClass({"DocTestPanel", PanelProc,
                           (HBRUSH)(COLOR_BTNFACE + 1), LoadCursor(0, IDC_ARROW)});

    main = CreateWindow("DocTestWindow", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 360, 220, 0,
                        0, ZEL_HINSTANCE, nullptr);
    ASSERT_NE(main, 0);
    panel = CreateWindow("DocTestPanel", "", WS_CHILD | WS_VISIBLE, 0, 0, 340, 160, main, 0,
                         ZEL_HINSTANCE, nullptr);
    status = CreateWindow("DocTestStatus", "", WS_CHILD | WS_VISIBLE, 0, 130, 300, 20, panel,
                          (HMENU)IDC_STATUS_LINE, ZEL_HINSTANCE, nullptr);
    ASSERT_NE(status, 0);
    MainWindow = main;

    memset(&ws, 0, sizeof ws);
    ws.hwndPanel = panel;
    ws.hwndParent = main;
    // 100 columns wide inside its one-pixel border: one per byte of a
    // 100-byte document.
    ws.hView = CreateWaveformView(panel, 10, 10, 102, 52, 0, 0, 0);
    ASSERT_NE(ws.hView, 0);
    view = GetDlgItem(panel, 0);
    ASSERT_NE(view, 0);

    ReplaceTransportFlags(TF_RECORDABLE);
    SetDocumentDirty(false);
    UndoDisabled = 0;
    LastError = 0;
    LaunchMode = 1;
    ResetDefaultRecordingFormat();
    ASSERT_EQ(NewDocument(ws, FALSE), 0);
    ASSERT_TRUE(EditFlags & EF_EDITING);
    ReplaceEditFlags(EF_EDITING);
    zt::RunUntilIdle();
    StatusTexts().clear();
  }

  void TearDown() override {
    ResetDocumentState();
    if (main) DestroyWindow(main);
    UnregisterClass("DocTestWindow", ZEL_HINSTANCE);
    UnregisterClass("DocTestStatus", ZEL_HINSTANCE);
    UnregisterClass("DocTestPanel", ZEL_HINSTANCE);
    PanelHook() = nullptr;
    UnregisterResourceTable(&g_zelResources);
    if (!oldDir.empty()) (void)chdir(oldDir.c_str());
    zt::UiTest::TearDown();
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
    EXPECT_GE(GlobalSize(ws.hData), ws.dataLength);
    const BYTE* p = (const BYTE*)GlobalLock(ws.hData);
    v.assign(p, p + ws.dataLength);
    GlobalUnlock(ws.hData);
    return v;
  }
  std::vector<BYTE> DocFormat() {
    return std::vector<BYTE>(ws.lpFormat, ws.lpFormat + ws.formatSize);
  }
  // Drags the mouse over the view from column a to column b (of 100).
  void Select(int a, int b) {
    zt::Drag(view, POINT{a, 20}, POINT{b, 20});
    DWORD s = 0, e = 0;
    GetViewSelection(ws.hView, &s, &e);
    ASSERT_EQ(s, ws.dataLength * (DWORD)(a < b ? a : b) / 100);
    ASSERT_EQ(e, ws.dataLength * (DWORD)(a < b ? b : a) / 100);
  }
  bool StatusShown(const std::string& text) {
    for (const std::string& t : StatusTexts())
      if (t == text) return true;
    return false;
  }
  std::string Caption() { return zt::Text(main); }
};

}  // namespace documenttest
