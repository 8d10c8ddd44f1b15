// The File commands through the running program: replacing an unchanged
// document without a question, saving under the document's own name,
// opening what is not a sound, Save As and its way back, the caption's
// forms, and the saves that fail or are cancelled after the user said Yes.
#include "shell_fixture.h"

#include <functional>

#include "platform/commdlg/commdlg.h"

using namespace shelltest;

namespace {

class FileCommandsTest : public ShellTest {
 protected:
  std::string OpenFile(const std::string& name = "a.wav", DWORD n = 800) {
    std::string p = WriteWave(name, n);
    EXPECT_TRUE(Start({name}));
    return p;
  }
};

TEST_F(FileCommandsTest, AnUnchangedDocumentIsReplacedWithoutAQuestion) {
  OpenFile();
  std::string b = WriteWave("b.wav", 300);
  EXPECT_TRUE(OpenCommand(b.c_str()));
  EXPECT_EQ(Caption(), "Zelwave - b.wav ");
  EXPECT_EQ(EditState.dataLength, 300u);
  EXPECT_EQ(DocRevokePending, 0);  // the old registration's release came
  EXPECT_EQ(RevokeOnRelease, 1);
  Command(IDM_NEW);
  EXPECT_EQ(Caption(), "Zelwave - (Untitled) ");
  EXPECT_EQ(EditState.dataLength, 0u);
  EXPECT_TRUE(zt::ModalHistory().empty());
  EXPECT_TRUE(Close());
  EXPECT_TRUE(zt::ModalHistory().empty());
}

TEST_F(FileCommandsTest, SavingUnderItsOwnNameAsksToOverwrite) {
  std::string a = OpenFile();
  std::string before = ReadFile(a);
  Change();
  zt::ReplyButton(IDNO);
  Command(IDM_SAVE);
  EXPECT_EQ(zt::LastModalText().rfind("Target file exists, overwrite with new data?", 0), 0u);
  EXPECT_EQ(ReadFile(a), before);
  EXPECT_EQ(DocumentDirty, 1);
  EXPECT_EQ(zt::ModalHistory().size(), 1u);  // a declined overwrite is not reported as a failure
  EXPECT_FALSE(Grayed(IDM_SAVE));

  zt::ReplyButton(IDYES);
  Command(IDM_SAVE);
  EXPECT_EQ(DocumentDirty, 0);
  EXPECT_EQ(Caption(), "Zelwave - a.wav ");
  EXPECT_TRUE(Grayed(IDM_SAVE));
  EXPECT_EQ(ReadFile(a).size(), before.size());
}

TEST_F(FileCommandsTest, OpeningWhatIsNotASoundLeavesTheOldWaveformUntitled) {
  OpenFile("a.wav", 500);
  WriteFile(Path("notes.wav"), "RIFF....TEXTnothing here");
  zt::ReplyButton(IDOK);
  EXPECT_FALSE(OpenCommand(Path("notes.wav").c_str()));
  EXPECT_EQ(zt::LastModalText(), "File read failed.\nFile may not be in proper .WAV format\nOK");
  EXPECT_EQ(Caption(), "Zelwave - (Untitled) ");
  EXPECT_EQ(EditState.dataLength, 500u);
  EXPECT_EQ(LaunchMode, LAUNCH_UNTITLED);
  EXPECT_EQ(DocumentDirty, 0);
}

TEST_F(FileCommandsTest, SaveAsToANewNameAndBack) {
  OpenFile();
  zt::ReplyType("copy.wav\n");
  Command(IDM_SAVEAS);
  EXPECT_TRUE(Exists(Path("copy.wav")));
  EXPECT_EQ(Caption(), "Zelwave - copy.wav ");
  EXPECT_EQ(LaunchMode, LAUNCH_FILE);
  // After a Save As the File menu is in its file form again.
  EXPECT_EQ(zt::MenuText(Main(), IDM_SAVEAS), "Save As..");
  EXPECT_EQ(zt::MenuText(Main(), IDM_EXIT), "E&xit");

  // Refusing to overwrite: the caption returns to the old name.
  WriteWave("other.wav", 10);
  zt::ReplyType("other.wav\n");
  zt::ReplyButton(IDNO);
  Command(IDM_SAVEAS);
  EXPECT_EQ(Caption(), "Zelwave - copy.wav ");
  EXPECT_EQ(ReadFile(Path("other.wav")).size(), 54u);
}

// Save As of a sound with a file starts in that file's folder with its
// name in the field, selected, so Enter keeps the name and typing
// replaces it; an untitled sound gets the filter, in the folder where a
// dialog last chose a file (the current directory before any).
TEST_F(FileCommandsTest, SaveAsStartsInTheSoundsFolderWithItsName) {
  std::filesystem::create_directory(Path("sub"));
  std::filesystem::create_directory(Path("other"));
  WriteWave("sub/tone.wav", 300);
  WriteWave("other/x.wav", 200);
  auto recordUntitled = [&] {
    Command(IDM_NEW);
    Command(IDM_RECORD);
    zt::AdvanceMs(250);
    Command(IDM_STOP);
    ASSERT_EQ(LaunchMode, LAUNCH_UNTITLED);
  };
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string folder, field, saved;  // below the test's folder
  } cases[] = {
      {"untitled, no dialog used yet", recordUntitled, "", "*.WAV", "copy.WAV"},
      {"opened by its full path", [&] { ASSERT_TRUE(OpenCommand(Path("sub/tone.wav").c_str())); },
       "/sub", "tone.wav", "sub/copy.WAV"},
      {"untitled after a file chosen in another folder",
       [&] {
         zt::ReplyType(Path("other/x") + "\n");
         Command(IDM_OPEN);
         ASSERT_EQ(Caption(), "Zelwave - x.wav ");
         recordUntitled();
       },
       "/other", "*.WAV", "other/copy.WAV"},
      {"a file whose folder has gone since",
       [&] {
         WriteWave("gone/tone.wav", 300);
         ASSERT_TRUE(OpenCommand(Path("gone/tone.wav").c_str()));
         std::filesystem::remove_all(Path("gone"));
       },
       "/other", "tone.wav", "other/copy.WAV"},
  };
  std::filesystem::create_directory(Path("gone"));
  ASSERT_TRUE(Start());
  for (const auto& c : cases) {
    c.prepare();
    std::string folder, field;
    bool fieldHasFocus = false;
    LRESULT sel = -1;
    zt::ReplyWith([&](HWND d) {
      folder = zt::ControlText(d, FD_PATH);
      field = zt::ControlText(d, FD_NAME);
      fieldHasFocus = GetFocus() == GetDlgItem(d, FD_NAME);
      sel = SendDlgItemMessage(d, FD_NAME, EM_GETSEL, 0, 0);
    });
    zt::ReplyType("copy\n");
    EXPECT_TRUE(SaveAs()) << c.what;
    EXPECT_EQ(folder, dir + c.folder) << c.what;
    EXPECT_EQ(field, c.field) << c.what;
    EXPECT_TRUE(fieldHasFocus) << c.what;
    EXPECT_EQ(sel, MAKELONG(0, c.field.size())) << c.what;
    EXPECT_TRUE(Exists(Path(c.saved))) << c.what;
    EXPECT_EQ(Caption(), "Zelwave - copy.WAV ") << c.what;
    std::filesystem::remove(Path(c.saved));
  }
}

// A name given on the command line below the current folder: Save As
// starts in that folder, and Enter keeps the name (the overwrite question
// follows, as for Save).
TEST_F(FileCommandsTest, SaveAsOfARelativeNameStartsInItsFolder) {
  std::filesystem::create_directory(Path("sub"));
  WriteWave("sub/tone.wav", 300);
  ASSERT_TRUE(Start({"sub/tone.wav"}));
  std::string folder, field;
  zt::ReplyWith([&](HWND d) {
    folder = zt::ControlText(d, FD_PATH);
    field = zt::ControlText(d, FD_NAME);
  });
  zt::ReplyKey(VK_RETURN);
  zt::ReplyButton(IDYES);  // "Target file exists, overwrite with new data?"
  EXPECT_TRUE(SaveAs());
  EXPECT_EQ(folder, dir + "/sub");
  EXPECT_EQ(field, "tone.wav");
  EXPECT_EQ(zt::LastModalText().rfind("Target file exists", 0), 0u) << zt::LastModalText();
  EXPECT_EQ(ReadFile(Path("sub/tone.wav")).size(), 344u);
}

TEST_F(FileCommandsTest, UntitledSaveMakesAFileDocument) {
  ASSERT_TRUE(Start());
  Command(IDM_RECORD);  // the document has no data yet: no question before recording
  zt::AdvanceMs(250);
  Command(IDM_STOP);
  ASSERT_GT(EditState.dataLength, 0u);
  EXPECT_EQ(Caption(), "Zelwave - (Untitled)*");
  EXPECT_TRUE(zt::ModalHistory().empty());
  zt::ReplyType("take.wav\n");
  EXPECT_TRUE(SaveCurrent());
  EXPECT_EQ(LaunchMode, LAUNCH_FILE);
  EXPECT_EQ(Caption(), "Zelwave - take.wav ");
  EXPECT_TRUE(Exists(Path("take.wav")));
}

TEST_F(FileCommandsTest, YesThenACancelledSaveAsKeepsTheRecording) {
  ASSERT_TRUE(Start());
  Command(IDM_RECORD);
  zt::AdvanceMs(250);
  Command(IDM_STOP);
  ASSERT_GT(EditState.dataLength, 0u);
  DWORD length = EditState.dataLength;
  // Closing: Yes to the question, then Cancel in the Save As dialog.
  zt::ReplyButton(IDYES);
  zt::ReplyKey(VK_ESCAPE);
  EXPECT_FALSE(Close());
  EXPECT_TRUE(IsWindowVisible(Main()));
  EXPECT_EQ(EditState.dataLength, length);
  EXPECT_EQ(DocumentDirty, 1);
  // New and Open stop the same way.
  zt::ReplyButton(IDYES);
  zt::ReplyKey(VK_ESCAPE);
  Command(IDM_NEW);
  EXPECT_EQ(EditState.dataLength, length);
  zt::ReplyButton(IDYES);
  zt::ReplyKey(VK_ESCAPE);
  EXPECT_FALSE(OpenCommand(WriteWave("b.wav").c_str()));
  EXPECT_EQ(EditState.dataLength, length);
  EXPECT_EQ(Caption(), "Zelwave - (Untitled)*");
}

TEST_F(FileCommandsTest, ASaveThatFailsSaysSoAndKeepsTheDocument) {
  std::filesystem::create_directory(Path("sub"));
  WriteWave("sub/a.wav");
  ASSERT_TRUE(Start({"sub/a.wav"}));
  std::filesystem::remove_all(Path("sub"));  // the folder is gone
  Change();
  zt::ReplyButton(IDOK);
  Command(IDM_SAVE);
  EXPECT_EQ(zt::LastModalText(), "The file a.wav could not be saved: its folder does not exist.\nOK");
  EXPECT_EQ(DocumentDirty, 1);
  // Closing with Yes: the save fails again, the program stays.
  zt::ReplyButton(IDYES);
  zt::ReplyButton(IDOK);
  EXPECT_FALSE(Close());
  EXPECT_TRUE(IsWindow(Main()));
  EXPECT_EQ(EditState.dataLength, 800u);
}

TEST_F(FileCommandsTest, CaptionForms) {
  WriteWave("BELL.WAV");
  ASSERT_TRUE(Start({"BELL.WAV"}));
  EXPECT_EQ(Caption(), "Zelwave - BELL.WAV ");
  Change();
  EXPECT_EQ(Caption(), "Zelwave - BELL.WAV*");
  // Names in Windows form, as containers hand them over, show their tail.
  SetTitle("C:\\WAVES\\BELL.WAV", FALSE);
  EXPECT_EQ(Caption(), "Zelwave - BELL.WAV*");
  SetTitle("plain", FALSE);
  EXPECT_EQ(Caption(), "Zelwave - plain*");
  // An object edited for a client.
  SetDocumentDirty(false);
  LPOLESERVERDOC doc = nullptr;
  EXPECT_EQ(SrvEdit(&ServerRecord, DocumentHandle, "ZELWV", "memo object", &doc), OLE_OK);
  EXPECT_EQ(Caption(), "Zelwave - WAVE File  in memo object");
  EXPECT_EQ(zt::MenuText(Main(), IDM_UPDATE), "&Update Client Document");
  EXPECT_EQ(zt::MenuText(Main(), IDM_EXIT), "E&xit && Return to Client Document");
  EXPECT_EQ(zt::MenuText(Main(), IDM_SAVEAS), "Save Copy As..");
  EXPECT_EQ(DocSetHostNames(doc, "Writer", "C:\\DOCS\\MEMO.WRI"), OLE_OK);
  EXPECT_EQ(Caption(), "Zelwave - WAVE File  in MEMO.WRI");
  EXPECT_EQ(zt::MenuText(Main(), IDM_UPDATE), "&Update MEMO.WRI");
  EXPECT_EQ(zt::MenuText(Main(), IDM_EXIT), "E&xit && Return to MEMO.WRI");
  Change();
  EXPECT_EQ(Caption(), "Zelwave - WAVE File* in MEMO.WRI");
  // Back to file editing, twice: 106 comes back once, the other texts each time.
  SetFileMenus();
  SetFileMenus();
  EXPECT_EQ(zt::MenuText(Main(), IDM_SAVE), "&Save");
  EXPECT_EQ(zt::MenuState(Main(), IDM_UPDATE), (UINT)-1);
  EXPECT_EQ(zt::MenuText(Main(), IDM_SAVEAS), "Save As..");
  EXPECT_EQ(zt::MenuText(Main(), IDM_EXIT), "E&xit");
  EXPECT_STREQ(ClientDocName, "Client Document");
}

TEST_F(FileCommandsTest, TheEmbeddedSavePromptSpeaksOfTheClient) {
  ASSERT_TRUE(Start());
  LPOLESERVERDOC doc = nullptr;
  ASSERT_EQ(SrvCreate(&ServerRecord, DocumentHandle, "ZELWV", "C:\\DOCS\\MEMO.WRI", &doc), OLE_OK);
  Change();
  zt::ReplyButton(IDCANCEL);
  WORD later = 9;
  EXPECT_EQ(QuerySaveChanges(&later), IDCANCEL);
  EXPECT_EQ(later, 0);
  EXPECT_EQ(zt::LastModalText().rfind(
                "The object has been changed.\n\nUpdate MEMO.WRI before closing the object?", 0),
            0u);
  // Yes with no client connected: the library has nobody to tell, the answer is Yes.
  zt::ReplyButton(IDYES);
  EXPECT_EQ(QuerySaveChanges(&later), IDYES);
  EXPECT_EQ(later, 0);
}

}  // namespace

namespace {

// A WAVE file dropped on the window opens as File, Open opens the file
// chosen in its dialog: the save prompt first (Cancel keeps all, No opens
// it), the recent-file list takes it; what is no sound says so.
TEST_F(FileCommandsTest, AFileDroppedOnTheWindowOpensAsFileOpenWould) {
  OpenFile("a.wav", 500);
  std::string b = WriteWave("b.wav", 300);
  HWND view = ViewWindow();
  ASSERT_TRUE(view);
  Change();
  zt::ReplyButton(IDCANCEL);
  ASSERT_TRUE(zt::Drop(view, POINT{20, 20}, {b}));
  ASSERT_EQ(zt::ModalHistory().size(), 1u);
  EXPECT_EQ(Caption(), "Zelwave - a.wav*");
  EXPECT_EQ(EditState.dataLength, 500u);

  zt::ReplyButton(IDNO);
  ASSERT_TRUE(zt::Drop(view, POINT{20, 20}, {b, Path("a.wav")}));  // the first one opens
  EXPECT_EQ(zt::ModalHistory().size(), 2u);
  EXPECT_EQ(Caption(), "Zelwave - b.wav ");
  EXPECT_EQ(EditState.dataLength, 300u);
  EXPECT_EQ(DocumentDirty, 0);
  EXPECT_TRUE(ButtonEnabled(IDC_BUTTON_PLAY));
  ASSERT_GE(RecentCount, 1);
  EXPECT_EQ(std::string(RecentFiles[0]), b);

  WriteFile(Path("notes.wav"), "RIFF....TEXTnothing here");
  zt::ReplyButton(IDOK);
  ASSERT_TRUE(zt::Drop(Main(), POINT{5, 5}, {Path("notes.wav")}));
  EXPECT_EQ(zt::LastModalText(), "File read failed.\nFile may not be in proper .WAV format\nOK");
  EXPECT_EQ(EditState.dataLength, 300u);
  EXPECT_EQ(zt::PendingReplies(), 0u);
}

}  // namespace
