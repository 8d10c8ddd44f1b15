// The file dialogs in a temporary folder with mixed-case names: open an
// existing file (found without regard to case, the extension added),
// refuse a missing one, move between folders, save with the default
// extension and the overwrite question, and never change the current
// directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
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

// After any change of folder the filter is back in the name field and
// selected, so the name typed next replaces it instead of joining it
// ("tone.wav*.WAV").  The keyboard goes to the field, except when the
// folder list's own Enter made the change.
TEST_F(FileDlgTest, AChangeOfFolderSelectsTheFilterSoATypedNameReplacesIt) {
  auto typeFolder = [](const std::string& text, bool mouse) {
    return [text, mouse](HWND d) {
      SetDlgItemText(d, FD_NAME, text.c_str());
      SetFocus(GetDlgItem(d, FD_NAME));
      if (mouse) zt::Click(d, IDOK);
    };
  };
  auto dirRow = [](HWND d, int row) {
    HWND list = GetDlgItem(d, FD_DIRS);
    int ih = UiLineHeight(ControlFont(list)) + 2;
    return POINT{10, 2 + row * ih + ih / 2};
  };
  struct Case {
    const char* what;
    std::function<void(HWND)> change;
    UINT key;           // pressed after the change, 0 for none
    int focus;          // where the keyboard is then
    std::string shown;  // the folder then shown, below `dir`
    std::string filter;
    std::string saved;  // what typing "tone" and Enter then gives, below `dir`
  } cases[] = {
      {"typed folder, Enter", typeFolder("sub", false), VK_RETURN, FD_NAME, "/Sub", "*.WAV",
       "/Sub/tone.WAV"},
      {"typed folder, OK clicked", typeFolder("Sub", true), 0, FD_NAME, "/Sub", "*.WAV",
       "/Sub/tone.WAV"},
      {"typed path with a filter", typeFolder("Sub/*.txt", false), VK_RETURN, FD_NAME, "/Sub",
       "*.txt", "/Sub/tone.WAV"},
      {"typed parent folder", typeFolder("Sub/..", false), VK_RETURN, FD_NAME, "", "*.WAV",
       "/tone.WAV"},
      {"double-click in the folder list",
       [&](HWND d) { zt::DoubleClick(GetDlgItem(d, FD_DIRS), dirRow(d, 1)); }, 0, FD_NAME, "/Sub",
       "*.WAV", "/Sub/tone.WAV"},
      {"Enter in the folder list",
       [&](HWND d) {
         HWND list = GetDlgItem(d, FD_DIRS);
         SetFocus(list);
         zt::Click(list, dirRow(d, 1));
       },
       VK_RETURN, FD_DIRS, "/Sub", "*.WAV", "/Sub/tone.WAV"},
  };
  for (const auto& c : cases) {
    strcpy(name, "*.WAV");
    zt::ReplyWith(c.change);
    if (c.key) zt::ReplyKey(c.key);
    HWND focus = 0, field = 0;
    std::string shown, text;
    LRESULT sel = -1;
    zt::ReplyWith([&](HWND d) {
      focus = GetFocus();
      field = GetDlgItem(d, c.focus);
      shown = zt::ControlText(d, FD_PATH);
      text = zt::ControlText(d, FD_NAME);
      sel = SendDlgItemMessage(d, FD_NAME, EM_GETSEL, 0, 0);
    });
    // From the folder list the user comes back to the field by its mnemonic.
    if (c.focus == FD_DIRS) zt::ReplyKey('N', FALT);
    zt::ReplyType("tone\n");
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    ASSERT_TRUE(GetSaveFileName(&ofn)) << c.what;
    EXPECT_EQ(focus, field) << c.what;
    EXPECT_EQ(shown, dir + c.shown) << c.what;
    EXPECT_EQ(text, c.filter) << c.what;
    EXPECT_EQ(sel, MAKELONG(0, c.filter.size())) << c.what << ": the filter is selected";
    EXPECT_EQ(std::string(name), dir + c.saved) << c.what;
  }
}

// Without a folder from the caller a dialog starts in the folder of the
// file last chosen in one (the current directory before any); a cancel,
// or OFN_NOCHANGEDIR, leaves that folder as it was, and a folder that has
// gone since gives the current directory again.
TEST_F(FileDlgTest, TheNextDialogStartsInTheFolderLastUsed) {
  char cwd[4096];
  const std::string here = getcwd(cwd, sizeof cwd);
  mkdir((dir + "/Gone").c_str(), 0755);
  struct Step {
    const char* what;
    const char* initialDir;  // nullptr: none
    DWORD flags;
    std::string typed;  // "" cancels (after a move to the parent folder)
    std::string startsIn;
  } steps[] = {
      {"before any", nullptr, 0, dir + "/Sub/inner\n", here},
      {"after a file chosen in Sub", nullptr, 0, "", dir + "/Sub"},
      {"a cancel after moving away", nullptr, 0, "..\n" /* then Esc */, dir + "/Sub"},
      {"the caller's folder wins", dir.c_str(), OFN_NOCHANGEDIR, "take1\n", dir},
      {"OFN_NOCHANGEDIR remembered nothing", nullptr, 0, "../Gone/new\n", dir + "/Sub"},
      {"after a name given in Gone", nullptr, 0, "", dir + "/Gone"},
  };
  for (const auto& st : steps) {
    strcpy(name, "*.WAV");
    ofn.lpstrInitialDir = st.initialDir;
    ofn.Flags = st.flags;
    std::string shown;
    zt::ReplyWith([&](HWND d) { shown = zt::ControlText(d, FD_PATH); });
    bool ok = !st.typed.empty() && st.typed != "..\n";
    if (!st.typed.empty()) zt::ReplyType(st.typed);
    if (!ok) zt::ReplyKey(VK_ESCAPE);
    EXPECT_EQ(GetSaveFileName(&ofn), ok ? TRUE : FALSE) << st.what;
    EXPECT_EQ(shown, st.startsIn) << st.what;
  }
  rmdir((dir + "/Gone").c_str());
  ofn.lpstrInitialDir = nullptr;
  std::string shown;
  zt::ReplyWith([&](HWND d) { shown = zt::ControlText(d, FD_PATH); });
  zt::ReplyKey(VK_ESCAPE);
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(shown, here) << "a folder that has gone";
  // Forgetting it starts again where the process runs.
  strcpy(name, "*.WAV");
  ofn.lpstrInitialDir = dir.c_str();
  zt::ReplyType("take1\n");
  ASSERT_TRUE(GetOpenFileName(&ofn));
  CommDlgForgetFolder();
  strcpy(name, "*.WAV");
  ofn.lpstrInitialDir = nullptr;
  zt::ReplyWith([&](HWND d) { shown = zt::ControlText(d, FD_PATH); });
  zt::ReplyKey(VK_ESCAPE);
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(shown, here);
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
