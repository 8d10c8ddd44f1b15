// The whole program started through the harness, in a fresh folder of its
// own: the module path points there (so the settings and help files live
// there), the registration database is a file there, and the program's
// start-up, loop steps and shut-down are driven from the tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document/Document.h"
#include "core/EditState.h"
#include "core/Title.h"
#include "oleserver/OleServer.h"
#include "panel/BistateButton.h"
#include "panel/EditPanel.h"
#include "platform/backend/wave_virtual.h"
#include "platform/help/help.h"
#include "platform/kernel/kernel.h"
#include "platform/olesvr/olesvr_internal.h"
#include "platform/registry/registry.h"
#include "platform/user/user.h"
#include "shell/Shell.h"
#include "support/harness.h"
#include "support/scratch_dir.h"
#include "wavefile/WaveFile.h"

namespace shelltest {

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
  return stat(path.c_str(), &st) == 0;
}

// A WAVE file of 8-bit mono PCM at 8000 Hz holding `n` bytes of a ramp.
inline std::string WaveBytes(DWORD n, DWORD rate = 8000) {
  std::string s;
  auto le32 = [&](DWORD v) { for (int i = 0; i < 4; i++) s += (char)(v >> (8 * i)); };
  auto le16 = [&](WORD v) { s += (char)v; s += (char)(v >> 8); };
  s += "RIFF";
  le32(36 + n);
  s += "WAVEfmt ";
  le32(16);
  le16(1), le16(1), le32(rate), le32(rate), le16(1), le16(8);
  s += "data";
  le32(n);
  for (DWORD i = 0; i < n; i++) s += (char)(i * 7);
  return s;
}

class ShellTest : public zt::UiTest {
 protected:
  ScratchDir scratch{ZEL_BINARY_DIR, "shell-test"};  // the current folder while a test runs
  std::string oldDir, dir;

  void SetUp() override {
    zt::UiTest::SetUp();
    VirtualWaveInstall();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldDir = cwd;
    dir = scratch.path;
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(chdir(dir.c_str()), 0);
    setenv("ZELWAVE_REGISTRY", (dir + "/registry").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    SetModuleFileNameForTests((dir + "/zelwave").c_str());
    ResetProgram();
  }

  // What a new process starts with (the folder and its files stay).
  void ResetProgram() {
    if (MainWindow && IsWindow(MainWindow)) DestroyWindow(MainWindow);
    MainWindow = 0;
    zt::RunUntilIdle();
    OleServerResetForTests();
    ResetProgramState();
  }

  void TearDown() override {
    if (MainWindow && IsWindow(MainWindow)) DestroyWindow(MainWindow);
    MainWindow = 0;
    zt::RunUntilIdle();
    ZelwaveEnd();
    OleServerResetForTests();
    ResetProgramState();
    SetModuleFileNameForTests(nullptr);
    unsetenv("ZELWAVE_REGISTRY");
    unsetenv("XDG_CONFIG_HOME");
    if (!oldDir.empty()) (void)chdir(oldDir.c_str());
    zt::UiTest::TearDown();
  }

  std::string Path(const std::string& name) const { return dir + "/" + name; }
  std::string Ini() const { return Path("zelwave.INI"); }
  std::string WriteWave(const std::string& name, DWORD n = 800) {
    WriteFile(Path(name), WaveBytes(n));
    return Path(name);
  }
  void WriteIni(const std::string& body) { WriteFile(Ini(), "[Zelwave]\n" + body); }
  std::string IniValue(const std::string& key) {
    char out[512];
    GetPrivateProfileString("Zelwave", key.c_str(), "", out, sizeof out, Ini().c_str());
    return out;
  }

  // Starts the program as main() does (the class is found registered by
  // the tests after the first, as a later instance finds it).
  bool Start(const std::vector<std::string>& args = {}, int show = SW_SHOWNORMAL) {
    WNDCLASS wc;
    HINSTANCE prev = GetClassInfo(ZEL_HINSTANCE, MAIN_CLASS_NAME, &wc) ? ZEL_HINSTANCE : 0;
    BOOL ok = ZelwaveStart(ZEL_HINSTANCE, prev, args, show);
    if (ok && MainWindow)
      zt::SetAccelerators(MainWindow, LoadAccelerators(ZEL_HINSTANCE, IDA_MAIN_ACCEL));
    zt::RunUntilIdle();
    return ok;
  }

  // The user closes the window; true when the program ended.
  bool Close() {
    HWND w = MainWindow;
    if (!w) return false;
    SendMessage(w, WM_CLOSE, 0, 0);
    zt::RunUntilIdle();
    return !IsWindow(w) && zt::QuitSeen();
  }

  HWND Main() const { return MainWindow; }
  std::string Caption() const { return zt::Text(MainWindow); }
  HWND Button(int id) const { return GetDlgItem(EditState.hwndPanel, id); }
  bool ButtonEnabled(int id) const {
    return !(SendMessage(Button(id), BIM_GETSTATE, 0, 0) & BIS_DISABLED);
  }
  bool Grayed(UINT cmd) const { return (zt::MenuState(MainWindow, cmd) & MF_GRAYED) != 0; }
  LRESULT Command(UINT id, LPARAM lParam = 0) {
    LRESULT r = SendMessage(MainWindow, WM_COMMAND, id, lParam);
    zt::RunUntilIdle();
    return r;
  }
  HWND ViewWindow() const {
    for (HWND c = GetWindow(EditState.hwndPanel, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      char cls[32] = "";
      GetClassName(c, cls, sizeof cls);
      if (std::string(cls) == "classWaveform") return c;
    }
    return 0;
  }
  // Marks the document changed, as an edit would.
  void Change() {
    SetDocumentDirty(true);
    RefreshTitle();
    UpdateMenuState();
  }
};

}  // namespace shelltest
