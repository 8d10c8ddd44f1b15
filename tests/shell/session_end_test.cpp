// The end of the desktop session through the running program: a signal
// asks the save question; Cancel keeps the program and its changes, No
// and Yes end it the normal way (settings written, temporary files gone,
// the server revoked), Yes after saving; a second signal while the
// question is open ends it at once the same way, without the changes.
#include <signal.h>

#include "shell_fixture.h"
#include "document/TempFiles.h"
#include "platform/user/session.h"

using namespace shelltest;

namespace {

class SessionEndTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(SessionEndSignalsInstall());
  }
  void TearDown() override {
    SessionEndSignalsRemove();
    ShellTest::TearDown();
  }
  // a.wav opened, a stretch cut (so the undo and clipboard files exist).
  void OpenAndCut() {
    WriteWave("a.wav");
    ASSERT_TRUE(Start({"a.wav"}));
    HWND v = ViewWindow();
    ASSERT_NE(v, 0);
    zt::Drag(v, POINT{10, 20}, POINT{60, 20});
    Command(IDM_CUT);
    ASSERT_EQ(DocumentDirty, 1);
    ASSERT_TRUE(Exists(TempName(TEMP_UNDO)));
    ASSERT_TRUE(Exists(TempName(TEMP_CLIPBOARD)));
  }
  static std::string TempName(TempFileKind kind) {
    char name[TEMP_NAME_SIZE];
    return TempFileName(kind, name, sizeof name);
  }
  void ExpectEndedTheNormalWay(HWND w) {
    EXPECT_FALSE(IsWindow(w));
    EXPECT_TRUE(zt::QuitSeen());
    EXPECT_EQ(zt::QuitCode(), 0);
    EXPECT_EQ(ServerHandle, 0u);
    EXPECT_EQ(IniValue("STARTX"), "10");
    EXPECT_EQ(IniValue("FILE1"), Path("a.wav"));
    for (TempFileKind k : {TEMP_RECORD, TEMP_UNDO, TEMP_CLIPBOARD, TEMP_SCRATCH})
      EXPECT_FALSE(Exists(TempName(k))) << TempName(k);
  }
};

TEST_F(SessionEndTest, TheSignalAsksTheSaveQuestionAndTheAnswerDecides) {
  struct Case {
    const char* what;
    std::vector<int> replies;  // the save question, then the overwrite question
    bool ends;
    bool saved;
  };
  const Case cases[] = {
      {"Cancel keeps the program", {IDCANCEL}, false, false},
      {"No ends it without saving", {IDNO}, true, false},
      {"Yes saves, then ends it", {IDYES, IDYES}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetProgram();
    // A session ends once in a process's life: each case is a new process.
    SessionEndSignalsRemove();
    ASSERT_TRUE(SessionEndSignalsInstall());
    OpenAndCut();
    HWND w = Main();
    std::string before = ReadFile(Path("a.wav"));
    for (int r : c.replies) zt::ReplyButton(r);
    size_t seen = zt::ModalHistory().size();
    ASSERT_EQ(raise(SIGTERM), 0);
    zt::RunUntilIdle();
    ASSERT_EQ(zt::ModalHistory().size(), seen + c.replies.size());
    EXPECT_EQ(zt::ModalHistory()[seen].text.rfind("The file a.wav has been changed.", 0), 0u)
        << zt::ModalHistory()[seen].text;
    if (c.ends) {
      ExpectEndedTheNormalWay(w);
    } else {
      ASSERT_TRUE(IsWindow(w));
      EXPECT_TRUE(IsWindowVisible(w));
      EXPECT_EQ(DocumentDirty, 1);
      EXPECT_NE(ServerHandle, 0u);
      EXPECT_EQ(IniValue("STARTX"), "");
      EXPECT_TRUE(Exists(TempName(TEMP_UNDO)));
      EXPECT_FALSE(zt::QuitSeen());
    }
    std::string after = ReadFile(Path("a.wav"));
    if (c.saved)
      EXPECT_LT(after.size(), before.size());
    else
      EXPECT_EQ(after, before);
  }
}

TEST_F(SessionEndTest, ASecondSignalWhileTheQuestionIsOpenEndsTheProgramWithoutTheChanges) {
  OpenAndCut();
  HWND w = Main();
  std::string before = ReadFile(Path("a.wav"));
  // The session manager asks again while the question waits for the user.
  zt::ReplyWith([](HWND) { raise(SIGTERM); });
  size_t seen = zt::ModalHistory().size();
  ASSERT_EQ(raise(SIGTERM), 0);
  zt::RunUntilIdle();
  EXPECT_EQ(zt::ModalHistory().size(), seen + 1);  // one question, nothing after it
  ExpectEndedTheNormalWay(w);
  EXPECT_EQ(ReadFile(Path("a.wav")), before);
}

TEST_F(SessionEndTest, AnUnchangedDocumentEndsWithoutAQuestion) {
  WriteWave("a.wav");
  ASSERT_TRUE(Start({"a.wav"}));
  HWND w = Main();
  size_t seen = zt::ModalHistory().size();
  ASSERT_EQ(raise(SIGINT), 0);
  zt::RunUntilIdle();
  EXPECT_EQ(zt::ModalHistory().size(), seen);
  ExpectEndedTheNormalWay(w);
}

TEST_F(SessionEndTest, TheSessionEndingWhileTheProgramClosesLeavesTheCloseToFinish) {
  WriteWave("a.wav");
  ASSERT_TRUE(Start({"a.wav"}));
  // The server is being revoked (its handle gone): nothing is asked and
  // the close under way is not started a second time.
  LHSERVER keep = ServerHandle;
  ServerHandle = 0;
  Change();
  size_t seen = zt::ModalHistory().size();
  EXPECT_EQ(SendMessage(Main(), WM_QUERYENDSESSION, 0, 0), 1);
  SendMessage(Main(), WM_ENDSESSION, TRUE, 0);
  zt::RunUntilIdle();
  EXPECT_EQ(zt::ModalHistory().size(), seen);  // neither the question nor message 9136
  EXPECT_TRUE(IsWindow(Main()));
  ServerHandle = keep;
  // The session goes on: nothing happens.
  SendMessage(Main(), WM_ENDSESSION, FALSE, 0);
  zt::RunUntilIdle();
  EXPECT_TRUE(IsWindow(Main()));
  EXPECT_NE(ServerHandle, 0u);
}

}  // namespace
