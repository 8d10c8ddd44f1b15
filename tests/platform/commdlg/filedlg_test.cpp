// The file dialogs in a temporary folder with mixed-case names: open an
// existing file (found without regard to case, the extension added),
// refuse a missing one, move between folders, save with the default
// extension and the overwrite question, and never change the current
// directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/commdlg/commdlg.h"
#include "platform/user/controls.h"
#include "platform/user/user.h"
#include "support/harness.h"

namespace {

std::vector<std::string> Items(HWND dlg, int id) {
  std::vector<std::string> v;
  int n = (int)SendDlgItemMessage(dlg, id, LB_GETCOUNT, 0, 0);
  for (int i = 0; i < n; i++) {
    char buf[256] = "";
    SendDlgItemMessage(dlg, id, LB_GETTEXT, (WPARAM)i, (LPARAM)buf);
    v.push_back(buf);
  }
  return v;
}

class FileDlgTest : public zt::UiTest {
 protected:
  std::string dir, cwdBefore;
  char name[256];
  OPENFILENAME ofn;
  void SetUp() override {
    zt::UiTest::SetUp();
    char tmpl[] = "/tmp/zelfd.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    for (const char* f : {"take1.wav", "Take2.WAV", "notes.txt", ".hidden.wav"})
      std::ofstream(dir + "/" + f) << "x";
    mkdir((dir + "/Sub").c_str(), 0755);
    std::ofstream(dir + "/Sub/inner.Wav") << "x";
    char cwd[4096];
    cwdBefore = getcwd(cwd, sizeof cwd);
    // The record as the program fills it.
    strcpy(name, "*.WAV");
    ofn = OPENFILENAME{};
    ofn.lStructSize = 72;
    ofn.hInstance = ZEL_HINSTANCE;
    ofn.lpstrFilter = "Waveform Files(*.WAV)\0*.WAV\0All Files(*.*)\0*.*\0\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = name;
    ofn.nMaxFile = sizeof name;
    ofn.lpstrInitialDir = dir.c_str();
    ofn.lpstrDefExt = "WAV";
  }
  void TearDown() override {
    char cwd[4096];
    EXPECT_EQ(std::string(getcwd(cwd, sizeof cwd)), cwdBefore);
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE();
    zt::UiTest::TearDown();
  }
};

TEST_F(FileDlgTest, OpensAnExistingFileFoundWithoutCase) {
  std::vector<std::string> files, dirs;
  std::string path;
  zt::ReplyWith([&](HWND d) {
    files = Items(d, FD_FILES);
    dirs = Items(d, FD_DIRS);
    path = zt::ControlText(d, FD_PATH);
    EXPECT_EQ(zt::ControlText(d, FD_NAME), "*.WAV");
    zt::SavePng(d, "file_open_dialog.png");
  });
  zt::ReplyType("TAKE1\n");  // no extension typed: .WAV is added, the case found
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  ASSERT_TRUE(GetOpenFileName(&ofn));
  EXPECT_EQ(files, (std::vector<std::string>{"take1.wav", "Take2.WAV"}));
  EXPECT_EQ(dirs, (std::vector<std::string>{"[..]", "[Sub]"}));
  EXPECT_EQ(path, dir);
  EXPECT_EQ(std::string(name), dir + "/take1.wav");
  EXPECT_EQ(std::string(name + ofn.nFileOffset), "take1.wav");
  EXPECT_EQ(std::string(name + ofn.nFileExtension), "wav");
  EXPECT_EQ(ofn.nFilterIndex, 1u);
}

TEST_F(FileDlgTest, RefusesAMissingFileWithAClearMessage) {
  zt::ReplyType("missing.wav\n");
  std::string message;
  zt::ReplyWith([&](HWND m) { message = zt::LastModalText(); });
  zt::ReplyButton(IDOK);  // the message box
  zt::ReplyWith([&](HWND d) { EXPECT_EQ(zt::ControlText(d, FD_NAME), "missing.wav"); });
  zt::ReplyKey(VK_ESCAPE);  // the dialog stays until cancelled
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_NE(message.find("missing.wav\nFile not found."), std::string::npos) << message;
  EXPECT_STREQ(name, "*.WAV");  // a cancel leaves the caller's buffer alone
}

TEST_F(FileDlgTest, MovesBetweenFoldersByMouseAndTypedPaths) {
  std::vector<std::string> inSub, back, all;
  std::string parentShown;
  zt::ReplyWith([&](HWND d) {
    // Double-click the second row, [Sub]: its files show.
    HWND list = GetDlgItem(d, FD_DIRS);
    ASSERT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 2);
    int ih = UiLineHeight(ControlFont(list)) + 2;
    zt::DoubleClick(list, POINT{10, 2 + ih + ih / 2});
    inSub = Items(d, FD_FILES);
    // Then the first row, [..], back up; and a typed folder, any case.
    zt::DoubleClick(list, POINT{10, 2 + ih / 2});
    parentShown = zt::ControlText(d, FD_PATH);
    SetDlgItemText(d, FD_NAME, (dir + "/sub").c_str());
    SetFocus(GetDlgItem(d, FD_NAME));
  });
  zt::ReplyKey(VK_RETURN);
  std::vector<std::string> typedSub;
  zt::ReplyWith([&](HWND d) {
    typedSub = Items(d, FD_FILES);
    SetDlgItemText(d, FD_NAME, "..");
  });
  zt::ReplyKey(VK_RETURN);
  zt::ReplyWith([&](HWND d) {
    back = Items(d, FD_FILES);
    SendDlgItemMessage(d, FD_TYPES, CB_SETCURSEL, 1, 0);
    SendMessage(d, WM_COMMAND, FD_TYPES, MAKELPARAM(GetDlgItem(d, FD_TYPES), CBN_SELCHANGE));
    all = Items(d, FD_FILES);
    // A click on a file puts its name in the field; OK takes it.
    HWND list = GetDlgItem(d, FD_FILES);
    zt::Click(list, POINT{10, 5});
    EXPECT_EQ(zt::ControlText(d, FD_NAME), "notes.txt");
    zt::Click(d, IDOK);
  });
  ofn.Flags = OFN_FILEMUSTEXIST;
  ASSERT_TRUE(GetOpenFileName(&ofn));
  EXPECT_EQ(inSub, (std::vector<std::string>{"inner.Wav"}));
  EXPECT_EQ(typedSub, inSub);
  EXPECT_EQ(parentShown, dir);
  EXPECT_EQ(back, (std::vector<std::string>{"take1.wav", "Take2.WAV"}));
  EXPECT_EQ(all, (std::vector<std::string>{"notes.txt", "take1.wav", "Take2.WAV"}));
  EXPECT_EQ(std::string(name), dir + "/notes.txt");
  EXPECT_EQ(ofn.nFilterIndex, 2u);
}

TEST_F(FileDlgTest, SaveAddsTheExtensionAndChecksThePath) {
  std::string pathMessage;
  zt::ReplyType("nodir/x\n");
  zt::ReplyWith([&](HWND) { pathMessage = zt::LastModalText(); });
  zt::ReplyKey(VK_RETURN);  // OK on the message
  zt::ReplyWith([&](HWND d) { SetDlgItemText(d, FD_NAME, "new"); });
  zt::ReplyKey(VK_RETURN);
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  ASSERT_TRUE(GetSaveFileName(&ofn));
  EXPECT_EQ(std::string(name), dir + "/new.WAV");
  EXPECT_NE(pathMessage.find("Path does not exist"), std::string::npos) << pathMessage;
  EXPECT_EQ(zt::ModalHistory().front().caption, "Save As");

  // An existing file with the overwrite question: No keeps the dialog, Yes takes it.
  strcpy(name, "*.WAV");
  zt::ReplyType("take2\n");
  zt::ReplyButton(IDNO);
  zt::ReplyKey(VK_RETURN);
  zt::ReplyButton(IDYES);
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
  ASSERT_TRUE(GetSaveFileName(&ofn));
  EXPECT_EQ(std::string(name), dir + "/Take2.WAV");

  // A buffer too small for the path is an error, not a cut name.
  char tiny[8] = "*.WAV";
  ofn.lpstrFile = tiny;
  ofn.nMaxFile = sizeof tiny;
  ofn.Flags = 0;
  zt::ReplyType("take1\n");
  EXPECT_FALSE(GetSaveFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), (DWORD)FNERR_BUFFERTOOSMALL);
  EXPECT_STREQ(tiny, "*.WAV");
}

}  // namespace

namespace {

LRESULT PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// Centred over an owner narrower than itself at the screen's left edge,
// the dialog still starts on the screen, where all of it can be reached.
TEST_F(FileDlgTest, StaysOnTheScreenOverANarrowOwnerAtItsEdge) {
  WNDCLASS wc{};
  wc.lpfnWndProc = PlainProc;
  wc.hInstance = ZEL_HINSTANCE;
  wc.lpszClassName = "FileDlgOwner";
  RegisterClass(&wc);
  HWND owner = CreateWindow("FileDlgOwner", "Owner", WS_POPUP | WS_CAPTION, 0, 0, 120, 80, 0, 0,
                            ZEL_HINSTANCE, nullptr);
  ShowWindow(owner, SW_SHOW);
  ofn.hwndOwner = owner;
  RECT where{-1, -1, -1, -1};
  zt::ReplyWith([&](HWND d) {
    GetWindowRect(d, &where);
    zt::Click(d, IDCANCEL);
  });
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_GE(where.left, 0);
  EXPECT_GE(where.top, 0);
  EXPECT_LE(where.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_GT(where.right - where.left, 120) << "the dialog is wider than its owner";
  DestroyWindow(owner);
}

}  // namespace
