// Files whose headers promise more than they hold, and headers the
// program cannot take, opened the ways a user opens them: the command
// line and File Open.  A cut file opens with what it holds and says so
// once; Save then writes a file whose sizes are right.
#include "shell_fixture.h"
#include "support/status_text.h"

using namespace shelltest;

namespace {

const char kCutText[] =
    "The file is shorter than its header says.\nZelwave has read the sound it holds; saving it "
    "writes the right sizes.\nOK";

std::string Le32(DWORD v) {
  std::string s;
  for (int i = 0; i < 4; i++) s += (char)(v >> (8 * i));
  return s;
}

// 16-bit stereo at 44100 Hz: the header of a file streamed to a pipe
// (both sizes 0xFFFFFFFF), then `n` bytes.
std::string StreamedWave(DWORD n) {
  std::string s = "RIFF" + Le32(0xFFFFFFFF) + "WAVEfmt " + Le32(16);
  s += std::string("\x01\x00\x02\x00", 4) + Le32(44100) + Le32(176400) + std::string("\x04\x00\x10\x00", 4);
  s += "data" + Le32(0xFFFFFFFF);
  for (DWORD i = 0; i < n; i++) s += (char)(i * 13);
  return s;
}

DWORD Field32(const std::string& s, size_t at) {
  return (DWORD)(BYTE)s[at] | (DWORD)(BYTE)s[at + 1] << 8 | (DWORD)(BYTE)s[at + 2] << 16 |
         (DWORD)(BYTE)s[at + 3] << 24;
}

class CutFileTest : public ShellTest {};

TEST_F(CutFileTest, ACutFileOpensWithWhatItHoldsSaysSoOnceAndSavesRight) {
  const std::string file = StreamedWave(4003);  // the last 3 bytes are no whole frame
  WriteFile(Path("piped.wav"), file);
  zt::ReplyButton(IDOK);
  ASSERT_TRUE(Start({"piped.wav"}));
  EXPECT_EQ(zt::PendingReplies(), 0u);
  EXPECT_EQ(zt::LastModalText(), kCutText);
  EXPECT_EQ(Caption(), "Zelwave - piped.wav ");
  EXPECT_EQ(EditState.dataLength, 4000u);
  EXPECT_EQ(zt::ControlText(EditState.hwndPanel, 210), zt::IdleStatus("PCM", 44100, 16, 2));
  EXPECT_EQ(DocumentDirty, 0);

  // Save writes the sizes of what the document holds.
  size_t seen = zt::ModalHistory().size();
  zt::ReplyButton(IDYES);  // overwrite the document's own file
  Command(IDM_SAVE);
  const std::string saved = ReadFile(Path("piped.wav"));
  ASSERT_EQ(saved.size(), 44u + 4000u);
  EXPECT_EQ(Field32(saved, 4), saved.size() - 8);
  EXPECT_EQ(Field32(saved, 40), 4000u);
  EXPECT_TRUE(saved.substr(44) == file.substr(44, 4000));
  EXPECT_EQ(zt::ModalHistory().size(), seen + 1);  // the overwrite question only

  // The file saved is whole: opening it says nothing.
  seen = zt::ModalHistory().size();
  ASSERT_TRUE(OpenCommand(Path("piped.wav").c_str()));
  EXPECT_EQ(zt::ModalHistory().size(), seen);
  EXPECT_EQ(EditState.dataLength, 4000u);

  // Through File Open a cut file is told the same way.
  std::string crashed = file.substr(0, 44 + 1001);
  crashed.replace(4, 4, Le32(36 + 88200));
  crashed.replace(40, 4, Le32(88200));
  WriteFile(Path("crashed.wav"), crashed);
  zt::ReplyButton(IDOK);
  ASSERT_TRUE(OpenCommand(Path("crashed.wav").c_str()));
  EXPECT_EQ(zt::PendingReplies(), 0u);
  EXPECT_EQ(zt::LastModalText(), kCutText);
  EXPECT_EQ(EditState.dataLength, 1000u);
  EXPECT_EQ(Caption(), "Zelwave - crashed.wav ");
}

// What a recorder leaves that died before it wrote its header: a data
// size of 0 (or a RIFF size of 0) with the sound after it.  It opens with
// the sound, says it was cut, and saves with the right sizes.  A file with
// a second stretch of sound says that Save keeps only the first.
TEST_F(CutFileTest, SizesOfZeroAndASecondDataChunkAreTold) {
  const std::string pcm = StreamedWave(88200).substr(44);  // a second of 16-bit stereo
  std::string dead = StreamedWave(0).substr(0, 44) + pcm;
  dead.replace(4, 4, Le32(36));
  dead.replace(40, 4, Le32(0));
  std::string riffZero = dead;
  riffZero.replace(4, 4, Le32(0));
  riffZero.replace(40, 4, Le32(88200));
  ASSERT_TRUE(Start({}));
  for (const std::string* file : {&dead, &riffZero}) {
    WriteFile(Path("dead.wav"), *file);
    zt::ReplyButton(IDOK);
    ASSERT_TRUE(OpenCommand(Path("dead.wav").c_str()));
    EXPECT_EQ(zt::PendingReplies(), 0u);
    EXPECT_EQ(zt::LastModalText(), kCutText);
    EXPECT_EQ(EditState.dataLength, 88200u);
    ASSERT_EQ(SaveDocument(EditState, Path("saved.wav").c_str()), 0);
    const std::string saved = ReadFile(Path("saved.wav"));
    EXPECT_EQ(Field32(saved, 4), saved.size() - 8);
    EXPECT_EQ(Field32(saved, 40), 88200u);
    unlink(Path("saved.wav").c_str());
  }

  std::string two = StreamedWave(0).substr(0, 36) + "data" + Le32(4000) + pcm.substr(0, 4000) +
                    "data" + Le32(4000) + pcm.substr(4000, 4000);
  two.replace(4, 4, Le32((DWORD)two.size() - 8));
  WriteFile(Path("two.wav"), two);
  zt::ReplyButton(IDOK);
  ASSERT_TRUE(OpenCommand(Path("two.wav").c_str()));
  EXPECT_EQ(zt::PendingReplies(), 0u);
  EXPECT_EQ(zt::LastModalText(),
            "The file holds more than one stretch of sound.\nZelwave shows the first; Save keeps "
            "only the first.\nOK");
  EXPECT_EQ(EditState.dataLength, 4000u);
}

// Nothing can be played or drawn from these headers: each is refused on
// the command line and through Open, and the document open stays.
TEST_F(CutFileTest, HeadersWithoutSoundAreNotInProperFormat) {
  struct Case {
    const char* name;
    WORD channels;
    DWORD rate;
    WORD align;
  } cases[] = {
      {"no channels", 0, 8000, 1},
      {"rate 0", 1, 0, 1},
      {"blocks too small", 2, 8000, 1},
  };
  bool started = false;
  for (const Case& c : cases) {
    std::string s = WaveBytes(100);
    s[22] = (char)c.channels, s[23] = 0;
    s.replace(24, 4, Le32(c.rate));
    s[32] = (char)c.align, s[33] = 0;
    WriteFile(Path("bad.wav"), s);
    if (!started) {
      zt::ReplyButton(IDOK);
      ASSERT_TRUE(Start({"bad.wav"}));
      EXPECT_EQ(zt::LastModalText(), "File bad.wav not in proper format.\nOK") << c.name;
      EXPECT_EQ(Caption(), "Zelwave - (Untitled) ") << c.name;
      started = true;
    }
    std::string good = WriteWave("good.wav", 300);
    ASSERT_TRUE(OpenCommand(good.c_str()));
    zt::ReplyButton(IDOK);
    EXPECT_FALSE(OpenCommand(Path("bad.wav").c_str())) << c.name;
    EXPECT_EQ(zt::LastModalText(), "File read failed.\nFile may not be in proper .WAV format\nOK")
        << c.name;
    EXPECT_EQ(zt::PendingReplies(), 0u) << c.name;
  }
}

// An RF64 file of more than 4 GB is refused as too large; a sparse file,
// so no gigabytes reach the disk.
TEST_F(CutFileTest, AnRf64FileTooLargeForRiffIsRefusedAsSuch) {
  const uint64_t data = 5000000000ULL;
  std::string head = "RF64" + Le32(0xFFFFFFFF) + "WAVE" + "ds64" + Le32(28);
  auto le64 = [](uint64_t v) { return Le32((DWORD)v) + Le32((DWORD)(v >> 32)); };
  head += le64(data + 36 + 36) + le64(data) + le64(data) + Le32(0);
  head += WaveBytes(0).substr(12, 24) + "data" + Le32(0xFFFFFFFF);
  std::string big = Path("big.wav");
  WriteFile(big, head);
  ASSERT_EQ(truncate(big.c_str(), (off_t)(head.size() + data)), 0);
  zt::ReplyButton(IDOK);
  ASSERT_TRUE(Start({"big.wav"}));
  EXPECT_EQ(zt::LastModalText(),
            "File too large.\nZelwave cannot open sound files of more than 4 GB.\nOK");
  EXPECT_EQ(Caption(), "Zelwave - (Untitled) ");
}

// Opening a cut file with the 1st, 2nd, ... allocation, or read, failing:
// each run ends with the file open, whole blocks and the message of the
// cut, or with the file refused by its message and the waveform that was
// there kept under the untitled name; nothing half-opened either way.
TEST_F(CutFileTest, OpeningACutFileWhileMemoryOrTheDiskFails) {
  // Longer than the file layer's buffer, so a read can fail inside the samples.
  const std::string file = StreamedWave(200003);
  WriteFile(Path("piped.wav"), file);
  ASSERT_TRUE(Start());
  for (int kind = 0; kind < 2; kind++) {
    bool done = false;
    int refused = 0;
    for (int n = 1; n < 200 && !done; n++) {
      SCOPED_TRACE(std::string(kind ? "read " : "allocation ") + std::to_string(n));
      SetDocumentDirty(false);
      const DWORD before = EditState.dataLength;
      zt::ReplyButton(IDOK);  // the message of the cut, or of the failure
      if (kind == 0) KernelFailAllocation(n);
      else KernelFailRead(n);
      BOOL opened = OpenCommand(Path("piped.wav").c_str());
      int left = kind == 0 ? KernelFailAllocation(0) : KernelFailRead(0);
      zt::RunUntilIdle();
      EXPECT_EQ(zt::PendingReplies(), 0u) << "a message was shown";
      if (opened) {
        EXPECT_EQ(zt::LastModalText(), kCutText);
        EXPECT_EQ(Caption(), "Zelwave - piped.wav ");
        EXPECT_EQ(EditState.dataLength, 200000u);
        BYTE* p = (BYTE*)GlobalLock(EditState.hData);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(std::string((const char*)p, 200000) == file.substr(44, 200000));
        GlobalUnlock(EditState.hData);
        EXPECT_EQ(zt::ControlText(EditState.hwndPanel, 210), zt::IdleStatus("PCM", 44100, 16, 2));
        done = left > 0;  // nothing was made to fail: the sweep is through
      } else {
        EXPECT_TRUE(zt::LastModalText() == "File read failed.\nFile may not be in proper .WAV format\nOK" ||
                    zt::LastModalText() == "Not enough memory for this operation.\nOK")
            << zt::LastModalText();
        refused++;
        // The waveform that was there stays, under the untitled name.
        EXPECT_EQ(Caption(), "Zelwave - (Untitled) ");
        EXPECT_EQ(EditState.dataLength, before);
      }
      zt::DropReplies();
    }
    EXPECT_TRUE(done) << (kind ? "reads" : "allocations");
    EXPECT_GT(refused, 0) << "some failure reached the open";
  }
}

}  // namespace
