// Recovery images: what WriteRecoveryImage leaves (a whole WAVE file and
// its description, nothing half-written whatever write fails), what
// ReadRecoveryInfo reads back, and which images count as leftovers: never
// those of an instance that still runs.
#include <sys/file.h>

#include "document/document_fixture.h"

namespace documenttest {
namespace {

using Recovery = DocumentTest;

std::vector<std::string> Leftovers() {
  int numbers[8];
  int n = FindLeftoverRecoveryImages(numbers, 8);
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) out.push_back(std::to_string(numbers[i]));
  return out;
}

std::vector<std::string> TildeFiles() {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::directory_iterator("."))
    if (e.path().filename().string()[0] == '~') out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Recovery, TheImageIsTheWholeDocumentAndItsDescription) {
  std::vector<BYTE> fmt = Format(1, 2, 22050, 16, 4);
  std::vector<BYTE> data = Ramp(4410 * 4);
  SetDoc(data, fmt);
  ASSERT_EQ(WriteRecoveryImage(ws, "document", "/home/u/take.wav\nkind=recording"), 0);
  EXPECT_EQ(ReadFile("~000000~.RCV"), WaveImage(fmt, data));
  EXPECT_EQ(ReadFile("~000000~.RCI"), "kind=document\nname=/home/u/take.wav\n")
      << "a name cannot add a line of its own";

  RecoveryInfo info;
  ASSERT_TRUE(ReadRecoveryInfo(0, &info));
  EXPECT_STREQ(info.kind, "document");
  EXPECT_STREQ(info.name, "/home/u/take.wav");
  EXPECT_EQ(info.dataLength, data.size());
  EXPECT_EQ(info.formatSize, 20u);
  EXPECT_EQ(FormatRecordDword(info.format, sizeof info.format, WFR_RATE), 22050u);
  EXPECT_EQ(FormatRecordDword(info.format, sizeof info.format, WFR_AVGBYTES), 88200u);
  EXPECT_GE(info.changed, time(nullptr) - 60);

  // Untitled: an empty name.
  ASSERT_EQ(WriteRecoveryImage(ws, "recording", nullptr), 0);
  ASSERT_TRUE(ReadRecoveryInfo(0, &info));
  EXPECT_STREQ(info.kind, "recording");
  EXPECT_STREQ(info.name, "");
  EXPECT_FALSE(ReadRecoveryInfo(1, &info)) << "no image of number 1";
}

// Every write and every flush failing in turn: either the image is whole
// with its description, or neither is there, and nothing half-written
// stays.
TEST_F(Recovery, AFailedWriteLeavesNoImageAndNoPendingFile) {
  std::vector<BYTE> data = Ramp(3000);
  SetDoc(data);
  ASSERT_EQ(TempFileNumber(), 0);
  int failures = 0;
  for (int nth = 1; nth < 200; nth++) {
    SCOPED_TRACE(nth);
    KernelFailWrite(nth);
    WORD rc = WriteRecoveryImage(ws, "document", "a.wav");
    bool failed = KernelFailWrite(0) == 0;
    std::vector<std::string> files = TildeFiles();
    if (!failed) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(ReadFile("~000000~.RCV"), WaveImage(Pcm8Mono(), data));
      break;
    }
    failures++;
    EXPECT_NE(rc, 0);
    EXPECT_EQ(files, std::vector<std::string>{"~000000~.LCK"});
  }
  EXPECT_GE(failures, 4) << "the description, the image, and a flush of each";
}

// Leftovers are the images of instances that no longer hold their number;
// this instance's own and a running instance's are neither listed nor
// removed by another.
TEST_F(Recovery, ARunningInstancesImageIsNeitherOfferedNorRemoved) {
  ASSERT_EQ(TempFileNumber(), 0);
  SetDoc(Ramp(10));
  std::string image = WaveImage(Pcm8Mono(), Ramp(10));
  for (const char* n : {"000000", "000003", "000004"}) {
    WriteFile(std::string("~") + n + "~.RCV", image);
    WriteFile(std::string("~") + n + "~.RCI", "kind=document\nname=\n");
  }
  WriteFile("~000004~.RCVX", image);  // not an image's name
  // Instance 3 runs: it holds its lock.
  int held = open("~000003~.LCK", O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_TRUE(TempNumberLive(3));
  EXPECT_FALSE(TempNumberLive(4));
  EXPECT_EQ(Leftovers(), (std::vector<std::string>{"4"}));
  RemoveRecoveryImage(3);
  EXPECT_TRUE(Exists("~000003~.RCV")) << "a running instance's image was removed";
  EXPECT_TRUE(Exists("~000003~.RCI"));
  RemoveRecoveryImage(4);
  EXPECT_FALSE(Exists("~000004~.RCV"));
  EXPECT_FALSE(Exists("~000004~.RCI"));
  // Once instance 3 has ended, its image is a leftover.
  close(held);
  EXPECT_EQ(Leftovers(), (std::vector<std::string>{"3"}));
}

// A number whose instance left an image is not claimed until the image is
// gone, so nothing this instance writes can take its place.
TEST_F(Recovery, ANumberWithAnImageIsPassedOver) {
  std::string theirs = WaveImage(Pcm8Mono(), Ramp(50));
  WriteFile("~000000~.RCV", theirs);
  ASSERT_EQ(TempFileNumber(), 1);
  SetDoc(Ramp(20));
  ASSERT_EQ(WriteRecoveryImage(ws, "document", ""), 0);
  EXPECT_EQ(ReadFile("~000000~.RCV"), theirs);
  EXPECT_EQ(ReadFile("~000001~.RCV"), WaveImage(Pcm8Mono(), Ramp(20)));
  EXPECT_EQ(Leftovers(), (std::vector<std::string>{"0"})) << "our own is not a leftover";
}

}  // namespace
}  // namespace documenttest
