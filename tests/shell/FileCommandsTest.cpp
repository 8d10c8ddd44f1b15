// The File commands through the running program: replacing an unchanged
// document without a question, saving under the document's own name,
// opening what is not a sound, Save As and its way back, the caption's
// forms, and the saves that fail or are cancelled after the user said Yes.
#include "ShellFixture.h"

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
  Command(103);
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
  Command(106);
  EXPECT_EQ(zt::LastModalText().rfind("Target file exists, overwrite with new data?", 0), 0u);
  EXPECT_EQ(ReadFile(a), before);
  EXPECT_EQ(DocumentDirty, 1);
  EXPECT_EQ(zt::ModalHistory().size(), 1u);  // a declined overwrite is not reported as a failure
  EXPECT_FALSE(Grayed(106));

  zt::ReplyButton(IDYES);
  Command(106);
  EXPECT_EQ(DocumentDirty, 0);
  EXPECT_EQ(Caption(), "Zelwave - a.wav ");
  EXPECT_TRUE(Grayed(106));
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
  Command(107);
  EXPECT_TRUE(Exists(Path("copy.wav")));
  EXPECT_EQ(Caption(), "Zelwave - copy.wav ");
  EXPECT_EQ(LaunchMode, LAUNCH_FILE);
  // After a Save As the File menu is in its file form again.
  EXPECT_EQ(zt::MenuText(Main(), 107), "Save As..");
  EXPECT_EQ(zt::MenuText(Main(), 109), "E&xit");

  // Refusing to overwrite: the caption returns to the old name.
  WriteWave("other.wav", 10);
  zt::ReplyType("other.wav\n");
  zt::ReplyButton(IDNO);
  Command(107);
  EXPECT_EQ(Caption(), "Zelwave - copy.wav ");
  EXPECT_EQ(ReadFile(Path("other.wav")).size(), 54u);
}

TEST_F(FileCommandsTest, UntitledSaveMakesAFileDocument) {
  ASSERT_TRUE(Start());
  Command(104);  // the document has no data yet: no question before recording
  zt::AdvanceMs(250);
  Command(102);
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
  Command(104);
  zt::AdvanceMs(250);
  Command(102);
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
  Command(103);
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
  Command(106);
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
  DocumentDirty = 0;
  LPOLESERVERDOC doc = nullptr;
  EXPECT_EQ(SrvEdit(&ServerRecord, DocumentHandle, "ZELWV", "memo object", &doc), OLE_OK);
  EXPECT_EQ(Caption(), "Zelwave - WAVE File  in memo object");
  EXPECT_EQ(zt::MenuText(Main(), 108), "&Update Client Document");
  EXPECT_EQ(zt::MenuText(Main(), 109), "E&xit && Return to Client Document");
  EXPECT_EQ(zt::MenuText(Main(), 107), "Save Copy As..");
  EXPECT_EQ(DocSetHostNames(doc, "Writer", "C:\\DOCS\\MEMO.WRI"), OLE_OK);
  EXPECT_EQ(Caption(), "Zelwave - WAVE File  in MEMO.WRI");
  EXPECT_EQ(zt::MenuText(Main(), 108), "&Update MEMO.WRI");
  EXPECT_EQ(zt::MenuText(Main(), 109), "E&xit && Return to MEMO.WRI");
  Change();
  EXPECT_EQ(Caption(), "Zelwave - WAVE File* in MEMO.WRI");
  // Back to file editing, twice: 106 comes back once, the other texts each time.
  SetFileMenus();
  SetFileMenus();
  EXPECT_EQ(zt::MenuText(Main(), 106), "&Save");
  EXPECT_EQ(zt::MenuState(Main(), 108), (UINT)-1);
  EXPECT_EQ(zt::MenuText(Main(), 107), "Save As..");
  EXPECT_EQ(zt::MenuText(Main(), 109), "E&xit");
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
