// The start-up offer of a take that a crashed instance left: the files as
// a crash leaves them (the format file, the record file, a lock file no
// one holds), the question with the take's time and length, what Yes and
// No do, and what must be left alone: a running instance's take, a damaged
// or missing format file, a number whose take still waits.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/time.h>
#include <time.h>

#include "document/DocumentInternal.h"
#include "document/TempFiles.h"
#include "shell_fixture.h"
#include "support/format_record.h"
#include "transport/TakeRecovery.h"

using namespace shelltest;

namespace {

std::string Name(const char* pattern, int n) {
  char name[TEMP_NAME_SIZE];
  wsprintfn(name, sizeof name, pattern, n);
  return name;
}
std::string Rec(int n) { return Name("~%06d~.REC", n); }
std::string Rcf(int n) { return Name("~%06d~.RCF", n); }
std::string Lck(int n) { return Name("~%06d~.LCK", n); }

std::string Hex(const std::vector<BYTE>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (BYTE b : bytes) s += {digits[b >> 4], digits[b & 15]};
  return s;
}

std::string Samples(size_t n, int seed = 0) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; i++) s[i] = (char)((i * 7 + seed) % 253);
  return s;
}

// 16-bit stereo at 22050 Hz: 88200 bytes a second, blocks of 4.
std::vector<BYTE> TakeFormat() { return FormatRecord(WAVE_FORMAT_PCM, 2, 22050, 16, 4, 20); }

const time_t kChanged = 1798000000;  // a moment in 2026

class TakeOfferTest : public ShellTest {
 protected:
  // What an instance numbered n leaves when it is killed while recording:
  // its lock file (no longer locked), the format file and the record file.
  void LeaveTake(int n, const std::string& samples, const std::string& formatText = "") {
    WriteFile(Path(Lck(n)), "");
    WriteFile(Path(Rcf(n)), formatText.empty()
                                ? "kind=recording\nformat=" + Hex(TakeFormat()) + "\n"
                                : formatText);
    WriteFile(Path(Rec(n)), samples);
    struct timeval tv[2] = {{kChanged, 0}, {kChanged, 0}};
    utimes(Path(Rec(n)).c_str(), tv);
  }
  bool Left(int n) { return Exists(Path(Rec(n))) || Exists(Path(Rcf(n))); }
  std::string Data() {
    const WaveEditState& ws = EditState;
    if (!ws.hData) return "";
    const char* p = (const char*)GlobalLock(ws.hData);
    std::string s(p, ws.dataLength);
    GlobalUnlock(ws.hData);
    return s;
  }
  std::vector<BYTE> DocFormat() {
    const WaveEditState& ws = EditState;
    return std::vector<BYTE>(ws.lpFormat, ws.lpFormat + ws.formatSize);
  }
  static std::string ChangedText() {
    char s[64];
    struct tm tm;
    localtime_r(&kChanged, &tm);
    strftime(s, sizeof s, "%Y-%m-%d %H:%M:%S", &tm);
    return s;
  }
  void TearDown() override {
    ReleaseTempFileNumber();
    ShellTest::TearDown();
  }
};

TEST_F(TakeOfferTest, YesOpensTheTakeAsTheUntitledChangedDocumentAndNoRemovesIt) {
  // 2.5 seconds and a half block that a kill cut off.
  std::string samples = Samples(2 * 88200 + 44100 + 2);
  for (int answer : {IDYES, IDNO}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    ResetProgram();
    LeaveTake(3, samples);
    zt::ReplyButton(answer);
    size_t modals = zt::ModalHistory().size();
    ASSERT_TRUE(Start());
    ASSERT_EQ(zt::ModalHistory().size(), modals + 1);
    std::string text = zt::LastModalText();
    EXPECT_EQ(zt::LastModalCaption(), "Zelwave");
    EXPECT_NE(text.find("Zelwave found a recording that was not saved."), std::string::npos)
        << text;
    EXPECT_NE(text.find("Last changed: " + ChangedText()), std::string::npos) << text;
    EXPECT_NE(text.find("Length: 2.5 seconds"), std::string::npos) << text;
    EXPECT_NE(text.find("Open it?"), std::string::npos) << text;
    EXPECT_EQ(LaunchMode, LAUNCH_UNTITLED);
    EXPECT_NE(DocumentHandle, 0u);
    if (answer == IDYES) {
      EXPECT_TRUE(Data() == samples.substr(0, samples.size() - 2));  // whole blocks
      EXPECT_EQ(DocFormat(), TakeFormat());
      EXPECT_EQ(DocumentDirty, 1);
      EXPECT_NE(Caption().find("(Untitled)*"), std::string::npos) << Caption();
      EXPECT_TRUE(TransportFlags & TF_PLAYABLE);
      EXPECT_TRUE(ButtonEnabled(IDC_BUTTON_PLAY));
      // Its record file is gone: a kill before it is saved leaves a
      // journal that gives the take back.
      char own[32];
      snprintf(own, sizeof own, "~%06d~", TempFileNumber());
      AbandonJournalForTest();
      RebuildJournalOf(TempFileNumber());
      std::string again = ReadFile(Path(std::string(own) + ".RCV"));
      std::string whole = samples.substr(0, samples.size() - 2);
      ASSERT_GE(again.size(), whole.size()) << "a kill after Yes loses the take";
      EXPECT_TRUE(again.substr(again.size() - whole.size()) == whole);
      unlink(Path(std::string(own) + ".RCV").c_str());
      unlink(Path(std::string(own) + ".RCI").c_str());
    } else {
      EXPECT_EQ(EditState.dataLength, 0u);
      EXPECT_EQ(DocumentDirty, 0);
    }
    // Offered once: the take's files and the dead lock are gone either way.
    EXPECT_FALSE(Left(3));
    EXPECT_FALSE(Exists(Path(Lck(3))));
    if (answer == IDYES) zt::ReplyButton(IDNO);  // do not save the changed document
    SendMessage(Main(), WM_CLOSE, 0, 0);
    zt::RunUntilIdle();
    ASSERT_FALSE(IsWindow(Main()));
  }
}

TEST_F(TakeOfferTest, YesOverAFileOpenedFromTheCommandLineMakesTheTakeTheUntitledDocument) {
  std::string file = WriteWave("song.wav", 800);
  std::string samples = Samples(88200);
  LeaveTake(8, samples);
  zt::ReplyButton(IDYES);
  ASSERT_TRUE(Start({file}));
  EXPECT_EQ(LaunchMode, LAUNCH_UNTITLED);
  EXPECT_NE(DocumentHandle, 0u);
  EXPECT_TRUE(Data() == samples);
  EXPECT_NE(Caption().find("(Untitled)*"), std::string::npos) << Caption();
  // The file is as it was, and still in the recent files to open again.
  EXPECT_TRUE(ReadFile(file) == WaveBytes(800));
  EXPECT_EQ(IniValue("File1"), file);
  zt::ReplyButton(IDNO);
  SendMessage(Main(), WM_CLOSE, 0, 0);
  zt::RunUntilIdle();
  EXPECT_FALSE(IsWindow(Main()));
}

TEST_F(TakeOfferTest, ARunningInstancesTakeIsLeftAloneAndAFinishedOneIsNoTake) {
  LeaveTake(4, Samples(88200));
  // Instance 4 runs: its lock is held.
  int held = open(Path(Lck(4)).c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  // Instance 6 ended after its recording was loaded: a record file without
  // a format file is no take, as before.
  WriteFile(Path(Lck(6)), "");
  WriteFile(Path(Rec(6)), Samples(8000));
  ASSERT_TRUE(Start());
  EXPECT_TRUE(zt::ModalHistory().empty());
  EXPECT_TRUE(ReadFile(Path(Rec(4))) == Samples(88200));
  EXPECT_TRUE(Exists(Path(Rcf(4))));
  EXPECT_TRUE(Exists(Path(Lck(4))));
  close(held);
}

TEST_F(TakeOfferTest, ADamagedFormatFileIsSaidAndNeverCrashes) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"garbage", "\x01\x02 not a format file at all"},
      {"odd hex", "kind=recording\nformat=0100020022560000885801000400100000000\n"},
      {"a letter that is no digit",
       "kind=recording\nformat=01000200225600008858010004001000000g\n"},
      {"too short a record", "kind=recording\nformat=0100020022560000\n"},
      {"no channels", "kind=recording\nformat=0100000022560000885801000400100000000000\n"},
      {"the kind of a document", "kind=document\nformat=" + Hex(TakeFormat()) + "\n"},
      {"no format at all", "kind=recording\n"},
      {"empty", ""},
      {"huge", std::string(100000, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetProgram();
    LeaveTake(2, Samples(5000));
    WriteFile(Path(Rcf(2)), c.text);
    zt::ReplyButton(IDOK);
    size_t modals = zt::ModalHistory().size();
    ASSERT_TRUE(Start());
    ASSERT_EQ(zt::ModalHistory().size(), modals + 1);
    std::string text = zt::LastModalText();
    EXPECT_NE(text.find("Zelwave found a recording that was not saved (last changed " +
                        ChangedText() + "), but the record of its format is damaged"),
              std::string::npos)
        << text;
    EXPECT_EQ(EditState.dataLength, 0u);
    EXPECT_FALSE(Left(2));
    SendMessage(Main(), WM_CLOSE, 0, 0);
    zt::RunUntilIdle();
    zt::DropReplies();
  }
  // A take whose record file is empty (killed before the first half
  // second) has nothing to offer and goes without a word.
  ResetProgram();
  LeaveTake(5, "");
  size_t modals = zt::ModalHistory().size();
  ASSERT_TRUE(Start());
  EXPECT_EQ(zt::ModalHistory().size(), modals);
  EXPECT_FALSE(Left(5));
}

TEST_F(TakeOfferTest, ANumberWhoseTakeWaitsIsNotClaimedNorSwept) {
  LeaveTake(0, Samples(4000));
  // Another instance starts in embedding mode (no offer) and claims.
  EXPECT_EQ(TempFileNumber(), 1);
  EXPECT_TRUE(ReadFile(Path(Rec(0))) == Samples(4000));
  EXPECT_TRUE(Exists(Path(Rcf(0))));
  ReleaseTempFileNumber();
  // Offered and declined: the number is free again.
  zt::ReplyButton(IDNO);
  ASSERT_TRUE(Start());
  EXPECT_FALSE(Left(0));
  ReleaseTempFileNumber();
  EXPECT_EQ(TempFileNumber(), 0);
}

TEST_F(TakeOfferTest, SeveralTakesAreOfferedInTurnUntilOneIsOpened) {
  LeaveTake(1, Samples(8820, 1));
  LeaveTake(7, Samples(88200 * 61 + 8820, 7));  // a minute and a second and a tenth
  LeaveTake(9, Samples(4410, 9));
  zt::ReplyButton(IDNO);
  zt::ReplyButton(IDYES);
  ASSERT_TRUE(Start());
  ASSERT_EQ(zt::ModalHistory().size(), 2u);
  EXPECT_NE(zt::ModalHistory()[0].text.find("Length: 0.1 seconds"), std::string::npos);
  EXPECT_NE(zt::ModalHistory()[1].text.find("Length: 1 min 01.1 s"), std::string::npos)
      << zt::ModalHistory()[1].text;
  EXPECT_TRUE(Data() == Samples(88200 * 61 + 8820, 7));
  EXPECT_FALSE(Left(1));
  EXPECT_FALSE(Left(7));
  // One document at a time: the last waits for the next start.
  EXPECT_TRUE(Left(9));
}

TEST_F(TakeOfferTest, YesWithEachAllocationFailingOpensTheTakeOrKeepsItWithAMessage) {
  std::string samples = Samples(44100);
  for (int nth = 1;; nth++) {
    SCOPED_TRACE(nth);
    ASSERT_LT(nth, 100) << "the sweep does not end";
    ResetProgram();
    ASSERT_TRUE(Start());  // nothing to offer yet
    LeaveTake(3, samples);
    size_t modals = zt::ModalHistory().size();
    zt::ReplyButton(IDYES);
    zt::ReplyButton(IDOK);  // the message of a failure, when one comes
    KernelFailAllocation(nth);
    OfferLeftoverTakes();
    bool fired = KernelFailAllocation(0) == 0;
    zt::RunUntilIdle();
    zt::DropReplies();
    const auto& seen = zt::ModalHistory();
    bool asked = seen.size() > modals && seen[modals].text.find("Open it?") != std::string::npos;
    bool opened = Data() == samples;
    if (opened) {
      EXPECT_TRUE(asked);
      EXPECT_EQ(DocumentDirty, 1);
      EXPECT_FALSE(Left(3));
    } else {
      // The take stays for a later start; a Yes that could not be done
      // is answered with its reason.
      EXPECT_TRUE(ReadFile(Path(Rec(3))) == samples) << "the take is lost";
      EXPECT_TRUE(Exists(Path(Rcf(3))));
      if (asked) EXPECT_GE(seen.size(), modals + 2) << "Yes did nothing and said nothing";
    }
    zt::ReplyButton(IDNO);
    SendMessage(Main(), WM_CLOSE, 0, 0);
    zt::RunUntilIdle();
    zt::DropReplies();
    unlink(Path(Rec(3)).c_str());
    unlink(Path(Rcf(3)).c_str());
    if (!fired) {
      EXPECT_TRUE(opened) << "without a fault the take opens";
      break;
    }
  }
}

}  // namespace
