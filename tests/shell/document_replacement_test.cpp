// What replacing the document leaves behind: Open during embedded editing
// gives the File menu its file form back, New and Open leave the release
// of a document ending the program again, and a registration the library
// will not revoke stops New with its message and Open without one.  Also
// where the main window opens when the settings hold the unset position.
#include "shell_fixture.h"

using namespace shelltest;

namespace {

class DocumentReplacementTest : public ShellTest {};

TEST_F(DocumentReplacementTest, OpenDuringEmbeddedEditingGivesTheFileMenuItsFileFormBack) {
  ASSERT_TRUE(Start());
  std::string b = WriteWave("b.wav", 300);
  LPOLESERVERDOC doc = nullptr;
  ASSERT_EQ(SrvEdit(&ServerRecord, DocumentHandle, "ZELWV", "memo object", &doc), OLE_OK);
  ASSERT_EQ(DocSetHostNames(doc, "Writer", "C:\\DOCS\\MEMO.WRI"), OLE_OK);
  ASSERT_EQ(zt::MenuText(Main(), IDM_UPDATE), "&Update MEMO.WRI");
  ASSERT_EQ(LaunchMode, LAUNCH_EMBEDDED);
  EXPECT_TRUE(OpenCommand(b.c_str()));
  EXPECT_EQ(LaunchMode, LAUNCH_FILE);
  EXPECT_EQ(Caption(), "Zelwave - b.wav ");
  EXPECT_EQ(zt::MenuText(Main(), IDM_SAVE), "&Save");
  EXPECT_EQ(zt::MenuState(Main(), IDM_UPDATE), (UINT)-1) << "Update is still in the menu";
  EXPECT_EQ(zt::MenuText(Main(), IDM_SAVEAS), "Save As..");
  EXPECT_EQ(zt::MenuText(Main(), IDM_EXIT), "E&xit");
  EXPECT_STREQ(ClientDocName, "Client Document");
}

// The document's release ends a program that serves nobody visible again
// once the replacement is in place.
TEST_F(DocumentReplacementTest, NewAndOpenLeaveTheReleaseEndingTheProgramAgain) {
  std::string a = WriteWave("a.wav");
  ASSERT_TRUE(Start({"a.wav"}));
  struct Case {
    const char* what;
    std::function<void()> replace;
    std::string caption;
  };
  const Case cases[] = {
      {"New", [&] { Command(IDM_NEW); }, "Zelwave - (Untitled) "},
      {"Open", [&] { EXPECT_TRUE(OpenCommand(a.c_str())); }, "Zelwave - a.wav "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RevokeOnRelease = 0;
    c.replace();
    EXPECT_EQ(Caption(), c.caption);
    EXPECT_EQ(DocRevokePending, 0);
    EXPECT_EQ(RevokeOnRelease, 1);
  }
  EXPECT_TRUE(zt::ModalHistory().empty());
  // And so the library's release of the server, with the window hidden,
  // revokes it: the program ends.
  ShowWindow(Main(), SW_HIDE);
  HWND w = Main();
  EXPECT_EQ(SrvRelease(&ServerRecord), OLE_OK);
  zt::RunUntilIdle();
  EXPECT_EQ(ServerHandle, 0u);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_TRUE(zt::QuitSeen());
}

TEST_F(DocumentReplacementTest, ARevokeTheLibraryRefusesStopsNewWithItsMessageAndOpenSilently) {
  struct Case {
    const char* what;
    bool open;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"New", false, {"Cannot revoke client document\nOK"}},
      {"Open", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetProgram();
    WriteWave("a.wav", 800);
    std::string b = WriteWave("b.wav", 300);
    ASSERT_TRUE(Start({"a.wav"}));
    // A handle the library does not know: its revoke fails.
    DocumentHandle = 0x7777;
    size_t seen = zt::ModalHistory().size();
    for (size_t i = 0; i < c.messages.size(); i++) zt::ReplyButton(IDOK);
    if (c.open)
      EXPECT_FALSE(OpenCommand(b.c_str()));
    else
      Command(IDM_NEW);
    std::vector<std::string> shown;
    for (size_t i = seen; i < zt::ModalHistory().size(); i++)
      shown.push_back(zt::ModalHistory()[i].text);
    EXPECT_EQ(shown, c.messages);
    // The command stopped: the waveform stays, no document is registered.
    EXPECT_EQ(EditState.dataLength, 800u);
    EXPECT_EQ(DocumentHandle, 0u);
    EXPECT_EQ(RevokeOnRelease, 0);
    EXPECT_EQ(Caption(), "Zelwave - a.wav ");
    ResetProgram();
  }
}

TEST_F(DocumentReplacementTest, TheUnsetStartPositionOpensTheWindowAtTen) {
  struct Case {
    const char* ini;
    int x, y;
  };
  const Case cases[] = {
      {"STARTX=-32768\nSTARTY=-32768\n", 10, 10},
      {"STARTX=-32768\nSTARTY=200\n", 10, 200},
      {"STARTX=300\nSTARTY=-32768\n", 300, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    ResetProgram();
    WriteIni(c.ini);
    ASSERT_TRUE(Start());
    RECT r;
    GetWindowRect(Main(), &r);
    EXPECT_EQ(r.left, c.x);
    EXPECT_EQ(r.top, c.y);
    EXPECT_EQ(StartX, c.x);
    EXPECT_EQ(StartY, c.y);
    ResetProgram();
  }
}

}  // namespace
