// Start-up and shut-down of the whole program: the command line, the main
// window's place and size, the registration with the server library, the
// close with its save prompt and the session-end question.
#include "shell_fixture.h"

using namespace shelltest;

namespace {

// Adds nothing to ShellTest but a suite name. Its SetUp has prepared the folder, the environment
// and the globals but has not started the program, so a test writes its files and queues its
// replies before it calls Start().
class StartupTest : public ShellTest {};

TEST_F(StartupTest, EmptyCommandLineOpensUntitledAtTheStartPlaceSizedToThePanel) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Main());
  EXPECT_TRUE(IsWindowVisible(Main()));
  EXPECT_EQ(Caption(), "Zelwave - (Untitled) ");
  EXPECT_EQ(LaunchMode, LAUNCH_UNTITLED);
  EXPECT_NE(DocumentHandle, 0u);
  EXPECT_EQ(TransportFlags, TF_RECORDABLE);
  RECT w, c, p;
  GetWindowRect(Main(), &w);
  GetClientRect(Main(), &c);
  GetWindowRect(EditState.hwndPanel, &p);
  EXPECT_EQ(w.left, 10);
  EXPECT_EQ(w.top, 10);
  EXPECT_EQ(c.right - c.left, p.right - p.left);
  EXPECT_EQ(c.bottom - c.top, p.bottom - p.top);
  // No settings file: the built-in format, PlayShow 0 and no recent files.
  EXPECT_EQ(DefaultRecordingFormat.nSamplesPerSec, 8000u);
  EXPECT_EQ(DefaultRecordingFormat.nChannels, 1);
  EXPECT_EQ(DefaultRecordingFormat.wBitsPerSample, 8);
  EXPECT_EQ(DefaultRecordingFormat.nAvgBytesPerSec, 8000u);
  EXPECT_EQ(DefaultRecordingFormat.nBlockAlign, 1);
  EXPECT_EQ(PlaySync, 1);
  EXPECT_EQ(PlayShow, 0);
  EXPECT_EQ(DisplayMode, 0);
  EXPECT_EQ(UndoDisabled, 0);
  EXPECT_EQ(zt::MenuState(Main(), IDM_RECENT_SEPARATOR), (UINT)-1);
  EXPECT_EQ(zt::MenuText(Main(), IDM_NEW), "&New      \bCtrl+N");
  EXPECT_EQ(zt::MenuText(Main(), IDM_SAVE), "&Save     \bCtrl+S");
  EXPECT_TRUE(zt::ModalHistory().empty());
}

// One command line and what it must lead to. `hidden` and `registered` vary separately: an
// embedding start alone has neither window shown nor document, but with a file name it stays
// hidden and still gets the untitled document.
struct SwitchCase {
  std::vector<std::string> args;
  bool hidden;
  bool registered;  // a document is registered (the untitled one)
  const char* message;  // the message box, "" for none
};

TEST_F(StartupTest, SwitchesAndMissingFiles) {
  const SwitchCase cases[] = {
      {{"-Embedding"}, true, false, ""},
      {{"/Embedding"}, true, false, ""},
      {{"-embedding"}, false, true, ""},  // case matters: ignored like any switch
      {{"-Embedding", "missing.wav"}, true, true, ""},
      {{"missing.wav"}, false, true, "File missing.wav not found."},
      {{"/Embedding", "/no/such/dir/missing.wav"}, true, true, ""},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    // Each case needs a program not yet started and an empty message history, as the counts below
    // are per case. The scratch folder belongs to the test object and outlives this, so the
    // registry file written by the first case is found by the later ones.
    TearDown();
    SetUp();
    // Queued before Start(), because the message box opens inside it and waits for its answer
    // there.
    if (*c.message) zt::ReplyButton(IDOK);
    ASSERT_TRUE(Start(c.args));
    EXPECT_EQ(IsWindowVisible(Main()) != 0, !c.hidden);
    EXPECT_EQ(DocumentHandle != 0, c.registered);
    if (c.registered) {
      EXPECT_EQ(Caption(), "Zelwave - (Untitled) ");
    }
    if (*c.message) {
      ASSERT_EQ(zt::ModalHistory().size(), 1u);
      // The harness gives the box's text and then its button label on a line of its own.
      EXPECT_EQ(zt::LastModalText(), std::string(c.message) + "\nOK");
    } else {
      EXPECT_TRUE(zt::ModalHistory().empty());
    }
  }
}

TEST_F(StartupTest, AFileNameWithSpacesOrAnAbsolutePathOpens) {
  std::string file = WriteWave("tone a.wav");
  ASSERT_TRUE(Start({"tone a.wav"}));
  EXPECT_EQ(Caption(), "Zelwave - tone a.wav ");
  EXPECT_EQ(LaunchMode, LAUNCH_FILE);
  EXPECT_EQ(EditState.dataLength, 800u);
  EXPECT_EQ(TransportFlags, TF_PLAYABLE | TF_RECORDABLE);
  // The list keeps the full path, so the entry works from any folder.
  EXPECT_EQ(IniValue("FILE1"), file);
  EXPECT_EQ(zt::MenuText(Main(), IDM_RECENT_FIRST), "&1 " + file);

  TearDown();
  SetUp();
  file = WriteWave("b.wav");
  ASSERT_TRUE(Start({file}));  // begins with '/', yet it is a file, not a switch
  EXPECT_EQ(Caption(), "Zelwave - b.wav ");
  EXPECT_EQ(EditState.dataLength, 800u);
}

TEST_F(StartupTest, AFileThatIsNotAWaveGivesItsMessageAndTheUntitledDocument) {
  WriteFile(Path("junk.wav"), "not a sound at all");
  zt::ReplyButton(IDOK);
  ASSERT_TRUE(Start({"junk.wav"}));
  EXPECT_EQ(zt::LastModalText(), "File junk.wav not in proper format.\nOK");
  EXPECT_EQ(Caption(), "Zelwave - (Untitled) ");
  EXPECT_EQ(LaunchMode, LAUNCH_UNTITLED);
}

TEST_F(StartupTest, TheFirstStartWritesTheClassEntriesAndALaterOneLeavesThem) {
  ASSERT_TRUE(Start());
  std::string reg = ReadFile(Path("registry"));
  EXPECT_NE(reg.find(".WAV=ZELWV"), std::string::npos);
  EXPECT_NE(reg.find("ZELWV=Zelwave"), std::string::npos);
  EXPECT_NE(reg.find("ZELWV\\protocol\\StdFileEditing\\verb\\0=Play"), std::string::npos);
  EXPECT_NE(reg.find("ZELWV\\protocol\\StdFileEditing\\verb\\1=Edit"), std::string::npos);
  EXPECT_NE(reg.find("ZELWV\\protocol\\StdFileEditing\\server=" + Path("zelwave")),
            std::string::npos);
  // True needs both the window gone and the quit message seen, so the first run has fully ended
  // before its entries are altered.
  EXPECT_TRUE(Close());

  // A second start finds the class: an existing server path is never rewritten.
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "ZELWV\\protocol\\StdFileEditing\\server", REG_SZ,
                        "/elsewhere", 0),
            ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, ".WAV"), ERROR_SUCCESS);
  // Clears the window and the program's state but leaves the registry file, so the next start
  // meets the two changes made above.
  ResetProgram();
  ASSERT_TRUE(Start());
  char value[256];
  LONG size = sizeof value;
  ASSERT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, "ZELWV\\protocol\\StdFileEditing\\server", value,
                          &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(value, "/elsewhere");
  // RegQueryValue takes the buffer's size in `size` and puts the value's length there, so it is
  // set again before the next query.
  size = sizeof value;
  EXPECT_NE(RegQueryValue(HKEY_CLASSES_ROOT, ".WAV", value, &size), ERROR_SUCCESS);
}

// A registration that cannot be written (no HOME, a file that cannot be
// made) used to end the program at once without a word.  The editor now
// opens all the same, says once why it cannot be embedded, and closes as
// any editor does.  Started for a container, it still ends: nobody could
// reach it.
TEST_F(StartupTest, ARegistrationThatCannotBeWrittenLeavesAPlainEditor) {
  WriteFile(Path("plain-file"), "");
  const char* home = getenv("HOME");
  std::string oldHome = home ? home : "";
  struct Case {
    const char* registry;  // nullptr: none named, and no HOME either
    std::string cause;
  } cases[] = {
      {"plain-file/registry",
       "the registration file " + Path("plain-file/registry") + " cannot be written"},
      {nullptr, "HOME is not set, so the registration file has no place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    ResetProgram();
    zt::ModalHistory();
    size_t before = zt::ModalHistory().size();
    if (c.registry) {
      setenv("ZELWAVE_REGISTRY", Path(c.registry).c_str(), 1);
    } else {
      unsetenv("ZELWAVE_REGISTRY");
      unsetenv("XDG_DATA_HOME");
      unsetenv("HOME");
    }
    zt::ReplyButton(IDOK);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Main());
    EXPECT_TRUE(IsWindowVisible(Main()));
    EXPECT_EQ(Caption(), "Zelwave - (Untitled) ");  // a space: unchanged
    ASSERT_EQ(zt::ModalHistory().size(), before + 1) << "said once";
    EXPECT_EQ(zt::LastModalText(), "Zelwave cannot register as an embedding server: " + c.cause +
                                       ".\nIt runs as a plain editor.\nOK");
    // It edits and closes as an editor: the save question, then the end
    // with the settings written.
    Change();
    zt::ReplyButton(IDNO);
    EXPECT_TRUE(Close());
    EXPECT_EQ(zt::ModalHistory().size(), before + 2);
    EXPECT_EQ(IniValue("STARTX"), "10");
    if (!oldHome.empty()) setenv("HOME", oldHome.c_str(), 1);
  }

  ResetProgram();
  setenv("ZELWAVE_REGISTRY", Path("plain-file/registry").c_str(), 1);
  size_t before = zt::ModalHistory().size();
  EXPECT_FALSE(Start({"-Embedding"}));
  EXPECT_EQ(Main(), 0);
  EXPECT_EQ(zt::ModalHistory().size(), before);
  EXPECT_EQ(ServerHandle, 0u);
}

TEST_F(StartupTest, CloseGoesThroughTheServerRevokeAndWritesTheSettings) {
  ASSERT_TRUE(Start());
  // Taken while the window lives, to check afterwards that the panel went with it.
  HWND panel = EditState.hwndPanel;
  EXPECT_TRUE(Close());
  EXPECT_FALSE(IsWindow(panel));
  EXPECT_EQ(zt::QuitCode(), 0);
  EXPECT_EQ(ServerHandle, 0u);
  EXPECT_EQ(IniValue("STARTX"), "10");
  EXPECT_EQ(IniValue("SAMPLERATE"), "8000");
  EXPECT_TRUE(zt::ModalHistory().empty());
}

TEST_F(StartupTest, CancelInTheClosePromptKeepsTheProgramRunning) {
  WriteWave("a.wav");
  ASSERT_TRUE(Start({"a.wav"}));
  Change();
  zt::ReplyButton(IDCANCEL);
  EXPECT_FALSE(Close());
  // rfind with position 0 can match at the start alone, so 0 means that the text begins with these
  // words; the rest of the message is left open.
  EXPECT_EQ(zt::LastModalText().rfind("The file a.wav has been changed.", 0), 0u);
  ASSERT_TRUE(IsWindow(Main()));
  EXPECT_TRUE(IsWindowVisible(Main()));
  EXPECT_EQ(DocumentDirty, 1);
  EXPECT_NE(ServerHandle, 0u);
  // An absent key reads as "". The file itself exists by now, since opening a.wav stored its FILE1
  // entry.
  EXPECT_EQ(IniValue("STARTX"), "");  // the settings were not written

  // No: the changes go, the program ends.
  zt::ReplyButton(IDNO);
  EXPECT_TRUE(Close());
}

TEST_F(StartupTest, SessionEndAsksAndNeitherRevokesNorWritesSettings) {
  WriteWave("a.wav");
  ASSERT_TRUE(Start({"a.wav"}));
  Change();
  zt::ReplyButton(IDCANCEL);
  // 0 refuses the end of the session and 1 allows it. The message is just the question, so even
  // after the second answer the window and the server registration remain.
  EXPECT_EQ(SendMessage(Main(), WM_QUERYENDSESSION, 0, 0), 0);
  zt::ReplyButton(IDNO);
  EXPECT_EQ(SendMessage(Main(), WM_QUERYENDSESSION, 0, 0), 1);
  zt::RunUntilIdle();
  EXPECT_TRUE(IsWindow(Main()));
  EXPECT_NE(ServerHandle, 0u);
  EXPECT_EQ(IniValue("STARTX"), "");
}

TEST_F(StartupTest, KeysDoWhatTheirMenuLabelsSay) {
  std::string file = WriteWave("a.wav");
  ASSERT_TRUE(Start({"a.wav"}));
  Change();
  // Ctrl+S saves the file document under its own name: the writer asks
  // before it overwrites.
  zt::ReplyButton(IDYES);
  zt::PressKey('S', FCONTROL);
  EXPECT_EQ(zt::LastModalText().rfind("Target file exists, overwrite with new data?", 0), 0u);
  EXPECT_EQ(DocumentDirty, 0);
  EXPECT_EQ(Caption(), "Zelwave - a.wav ");
  // Ctrl+N: a new, empty untitled document (nothing changed, so no question).
  size_t seen = zt::ModalHistory().size();
  zt::PressKey('N', FCONTROL);
  EXPECT_EQ(zt::ModalHistory().size(), seen);
  EXPECT_EQ(Caption(), "Zelwave - (Untitled) ");
  EXPECT_EQ(EditState.dataLength, 0u);
  EXPECT_EQ(LaunchMode, LAUNCH_UNTITLED);
}

}  // namespace
