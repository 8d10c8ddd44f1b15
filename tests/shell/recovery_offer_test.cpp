// The start-up's offer of what an instance that no longer runs could not
// keep: a recovery image left by the test (a whole WAVE file and its
// description), the question with its time and length, Yes opening it as
// an untitled changed document, No removing it, and a running instance's
// image left alone.
#include <sys/file.h>
#include <time.h>

#include "document/DocumentInternal.h"
#include "shell/shell_fixture.h"

namespace shelltest {
namespace {

class RecoveryOfferTest : public ShellTest {
 protected:
  // What instance `n` left: 10000 bytes at 8000 bytes a second.
  void LeaveImage(int n, const std::string& name) {
    char rcv[32], rci[32], lck[32];
    snprintf(rcv, sizeof rcv, "~%06d~.RCV", n);
    snprintf(rci, sizeof rci, "~%06d~.RCI", n);
    snprintf(lck, sizeof lck, "~%06d~.LCK", n);
    WriteFile(Path(lck), "");  // its lock, no longer held
    WriteFile(Path(rcv), WaveBytes(10000));
    WriteFile(Path(rci), "kind=document\nname=" + name + "\n");
    struct timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, Path(rcv).c_str(), times, 0);
  }
  std::string Expected(const std::string& named) {
    char stamp[64];
    struct tm local;
    localtime_r(&when, &local);
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &local);
    return "Zelwave found a document that was not saved" + named + ", last changed " + stamp +
           ", 1.25 seconds long.\n\nOpen it?\n&Yes\n&No";
  }
  std::vector<BYTE> Data() {
    const BYTE* p = (const BYTE*)GlobalLock(EditState.hData);
    std::vector<BYTE> v(p, p + EditState.dataLength);
    GlobalUnlock(EditState.hData);
    return v;
  }
  time_t when = time(nullptr) - 3600;
};

TEST_F(RecoveryOfferTest, YesOpensTheImageAsAnUntitledChangedDocument) {
  LeaveImage(5, "/home/u/take.wav");
  zt::ReplyButton(IDYES);
  ASSERT_TRUE(Start());
  EXPECT_EQ(zt::LastModalText(), Expected(": \"take.wav\""));
  EXPECT_EQ(Caption(), "Zelwave - (Untitled)*");
  EXPECT_EQ(LaunchMode, LAUNCH_UNTITLED);
  EXPECT_EQ(DocumentDirty, 1);
  std::string bytes = WaveBytes(10000);
  EXPECT_EQ(Data(), std::vector<BYTE>(bytes.end() - 10000, bytes.end()));
  EXPECT_TRUE(ButtonEnabled(IDC_BUTTON_PLAY)) << "the sound plays";
  EXPECT_FALSE(Exists(Path("~000005~.RCV"))) << "opened: it is the user's document now";
  EXPECT_FALSE(Exists(Path("~000005~.RCI")));
  EXPECT_FALSE(Exists(Path("~000005~.LCK"))) << "the dead instance's lock stays behind";
  // Only in memory now, and changed: a kill before it is saved leaves a
  // journal that gives it back, untitled.
  char own[32];
  snprintf(own, sizeof own, "~%06d~", TempFileNumber());
  AbandonJournalForTest();
  RebuildJournalOf(TempFileNumber());
  std::string again = ReadFile(Path(std::string(own) + ".RCV"));
  ASSERT_GE(again.size(), 10000u) << "a kill after Yes loses the document";
  EXPECT_EQ(again.substr(again.size() - 10000), bytes.substr(bytes.size() - 10000));
  EXPECT_EQ(ReadFile(Path(std::string(own) + ".RCI")), "kind=document\nname=\n");
  // The close asks to save it, as any changed document.
  zt::ReplyButton(IDNO);
  EXPECT_TRUE(Close());
  EXPECT_NE(zt::LastModalText().find("has been changed"), std::string::npos) << zt::LastModalText();
}

TEST_F(RecoveryOfferTest, NoRemovesTheLeftoversAndKeepsTheDocumentOfTheStart) {
  std::string file = WriteWave("a.wav", 800);
  LeaveImage(2, "");
  zt::ReplyButton(IDNO);
  ASSERT_TRUE(Start({"a.wav"}));
  EXPECT_EQ(zt::LastModalText(), Expected(""));
  EXPECT_EQ(Caption(), "Zelwave - a.wav ");
  EXPECT_EQ(EditState.dataLength, 800u);
  EXPECT_FALSE(Exists(Path("~000002~.RCV")));
  EXPECT_FALSE(Exists(Path("~000002~.RCI")));
  EXPECT_FALSE(Exists(Path("~000002~.LCK")));
  // Asked once: the next start finds nothing.
  EXPECT_TRUE(Close());
  ResetProgram();
  size_t shown = zt::ModalHistory().size();
  ASSERT_TRUE(Start());
  EXPECT_EQ(zt::ModalHistory().size(), shown);
}

TEST_F(RecoveryOfferTest, ARunningInstancesImageIsNotOffered) {
  LeaveImage(3, "");
  int held = open(Path("~000003~.LCK").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  size_t shown = zt::ModalHistory().size();
  ASSERT_TRUE(Start());
  EXPECT_EQ(zt::ModalHistory().size(), shown) << zt::LastModalText();
  EXPECT_EQ(ReadFile(Path("~000003~.RCV")), WaveBytes(10000));
  EXPECT_TRUE(Exists(Path("~000003~.RCI")));
  close(held);
}

// Yes with the 1st, 2nd, ... allocation failing: the image opens whole, or
// the program says it could not and everything stays as it was (the
// document of the start, the image and its description).
TEST_F(RecoveryOfferTest, AnOpenThatRunsOutOfMemoryLeavesEverythingAsItWas) {
  ASSERT_TRUE(Start());
  std::string bytes = WaveBytes(10000);
  std::vector<BYTE> sound(bytes.end() - 10000, bytes.end());
  int failures = 0;
  for (int nth = 1; nth < 100; nth++) {
    SCOPED_TRACE(nth);
    LeaveImage(6, "");
    zt::ReplyButton(IDYES);
    zt::ReplyButton(IDOK);  // the message, should the open fail
    KernelFailAllocation(nth);
    OfferRecoveryImages();
    bool failed = KernelFailAllocation(0) == 0;
    zt::RunUntilIdle();
    zt::DropReplies();
    if (!failed) {
      EXPECT_EQ(Data(), sound);
      EXPECT_EQ(DocumentDirty, 1);
      EXPECT_FALSE(Exists(Path("~000006~.RCV")));
      break;
    }
    failures++;
    EXPECT_NE(zt::LastModalText().find("could not be opened; it is left there."), std::string::npos)
        << zt::LastModalText();
    EXPECT_EQ(EditState.dataLength, 0u) << "the start's empty document stays";
    EXPECT_EQ(DocumentDirty, 0);
    EXPECT_EQ(Caption(), "Zelwave - (Untitled) ");
    EXPECT_EQ(ReadFile(Path("~000006~.RCV")), WaveBytes(10000));
    EXPECT_TRUE(Exists(Path("~000006~.RCI")));
  }
  EXPECT_GE(failures, 1);
}

}  // namespace
}  // namespace shelltest
