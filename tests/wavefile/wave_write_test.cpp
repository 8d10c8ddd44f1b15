// The WAVE writer: the exact layout it writes, round trips through the
// reader, the overwrite question answered through the harness, and the
// failures that must leave no partial file (a full disk simulated with a
// file-size limit) or must leave an existing file alone.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/kernel/kernel.h"
#include "platform/kernel/resource.h"
#include "support/global_block.h"
#include "support/scratch_dir.h"
#include "support/harness.h"
#include "wave_bytes.h"
#include "wavefile/WaveFile.h"

namespace {

using zt::Block;
using zt::Bytes;

size_t FilesIn(const std::string& folder) {
  size_t n = 0;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class WaveWrite : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string path = dir / "out.wav";
  HGLOBAL format = 0, data = 0;
  void SetUp() override {
    ResetDefaultRecordingFormat();
    format = Block(std::string((const char*)&DefaultRecordingFormat, 20));
  }
  void TearDown() override {
    if (format) GlobalFree(format);
    if (data) GlobalFree(data);
  }
  WORD Write(DWORD formatSize, DWORD start, DWORD end, BOOL ask = FALSE) {
    return WriteWaveFile(path.c_str(), format, formatSize, data, start, end, ask);
  }
};

TEST_F(WaveWrite, TwentyByteFormatAndThreeBytesMakeFiftyTwo) {
  data = Block("xyz");
  ASSERT_EQ(Write(20, 0, 3), WF_OK);
  std::string file = Slurp(path);
  ASSERT_EQ(file.size(), 52u);
  EXPECT_EQ(file, "RIFF" + Le32(44) + "WAVE" + "fmt " + Le32(20) +
                      std::string((const char*)&DefaultRecordingFormat, 20) + "data" + Le32(3) +
                      "xyz" + std::string(1, 0));
  // Every lock the writer took is gone; both blocks are still the caller's.
  EXPECT_EQ(GlobalFlags(format) & 0xFF, 0u);
  EXPECT_EQ(GlobalFlags(data) & 0xFF, 0u);
  EXPECT_EQ(Bytes(data), "xyz");
}

TEST_F(WaveWrite, RangesRoundTripThroughTheReader) {
  const std::string pcm = Samples(4001);
  data = Block(pcm);
  struct Range {
    DWORD start, end;
  } ranges[] = {{0, 4001}, {1, 4001}, {1000, 1001}, {17, 3000}, {2500, 2500}, {0, 0}, {4001, 4001}};
  for (const Range& r : ranges) {
    ASSERT_EQ(Write(20, r.start, r.end), WF_OK) << r.start << ".." << r.end;
    HGLOBAL f = 0, d = 0;
    DWORD fs = 0, ds = 0;
    ASSERT_EQ(ReadWaveFile(path.c_str(), &f, &fs, &d, &ds, 0), WF_OK) << r.start << ".." << r.end;
    EXPECT_EQ(fs, 20u);
    EXPECT_EQ(Bytes(f), Bytes(format));
    EXPECT_EQ(ds, r.end - r.start);
    EXPECT_EQ(Bytes(d), pcm.substr(r.start, r.end - r.start));
    std::string file = Slurp(path);
    size_t padded = (r.end - r.start + 1) / 2 * 2;
    EXPECT_EQ(file.size(), 12 + 28 + 8 + padded);
    EXPECT_EQ(file.substr(40, 8), "data" + Le32(r.end - r.start));  // empty data is still a chunk
    GlobalFree(f);
    GlobalFree(d);
  }
}

// A 16-byte record read from a file goes back out as a 16-byte chunk;
// an odd-sized one is padded and read back byte for byte.
TEST_F(WaveWrite, FormatRecordsGoBackUnchanged) {
  const std::string records[] = {Fmt16(1, 2, 44100, 16),
                                 Fmt16(2, 1, 22050, 4) + Le16(3) + "abc",
                                 Fmt16(0x55, 2, 48000, 0) + Le16(12) + std::string(12, 'e')};
  data = Block(Samples(64));
  for (const std::string& rec : records) {
    Spit(dir / "src.wav", Riff(Chunk("fmt ", rec) + Chunk("data", Samples(64))));
    HGLOBAL f = 0, d = 0;
    DWORD fs = 0, ds = 0;
    ASSERT_EQ(ReadWaveFile((dir / "src.wav").c_str(), &f, &fs, &d, &ds, 0), WF_OK);
    EXPECT_EQ(fs, rec.size());
    ASSERT_EQ(WriteWaveFile(path.c_str(), f, fs, d, 0, ds, FALSE), WF_OK);
    EXPECT_EQ(Slurp(path), Slurp(dir / "src.wav"));
    GlobalFree(f);
    GlobalFree(d);
  }
}

// Refusals that come before the file is touched: an existing file stays.
TEST_F(WaveWrite, BadArgumentsLeaveAnExistingFileAlone) {
  Spit(path, "precious");
  data = Block(Samples(10));
  EXPECT_EQ(Write(20, 5, 11), WF_CANNOT_LOCK);   // past the block
  EXPECT_EQ(Write(20, 6, 5), WF_CANNOT_LOCK);    // backwards
  EXPECT_EQ(Write(21, 0, 5), WF_CANNOT_LOCK);    // record larger than its block
  EXPECT_EQ(WriteWaveFile(path.c_str(), format, 20, 0, 0, 0, FALSE), WF_CANNOT_LOCK);
  EXPECT_EQ(WriteWaveFile(path.c_str(), 0, 20, data, 0, 5, FALSE), WF_CANNOT_LOCK);
  EXPECT_EQ(Slurp(path), "precious");
  EXPECT_EQ(GlobalFlags(format) & 0xFF, 0u);
  EXPECT_EQ(GlobalFlags(data) & 0xFF, 0u);
}

// When the file cannot be opened for writing, whatever is at the name
// stays: a link is not followed and not removed, a directory survives.
TEST_F(WaveWrite, CannotCreateLeavesTheNameAlone) {
  data = Block(Samples(10));
  std::string target = dir / "target.wav";
  Spit(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  EXPECT_EQ(Write(20, 0, 10), WF_CANNOT_OPEN);
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(Slurp(target), "keep");
  std::string sub = dir / "sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  EXPECT_EQ(WriteWaveFile(sub.c_str(), format, 20, data, 0, 10, FALSE), WF_CANNOT_OPEN);
  EXPECT_TRUE(Exists(sub));
  EXPECT_EQ(WriteWaveFile((dir / "no/such/dir.wav").c_str(), format, 20, data, 0, 10, FALSE),
            WF_CANNOT_OPEN);
}

// A full disk at different points of the file.  Each runs in a child with
// a file-size limit; afterwards no partial file is left anywhere, and a
// file that was already at the name is still there, unchanged.
TEST_F(WaveWrite, FullDiskLeavesNoPartialFile) {
  struct Case {
    const char* name;
    rlim_t limit;
    size_t bytes;
    WORD status;
  } cases[] = {
      {"in the headers", 30, 1000, WF_BAD_CHUNK},        // fmt cannot be closed
      {"in the data", 5000, 100000, WF_CANNOT_LOCK},    // the data not written whole
      {"at the pad", 12 + 28 + 8 + 999, 999, WF_BAD_CHUNK},  // data chunk cannot be closed
  };
  for (const Case& c : cases) for (bool existing : {true, false}) {
    if (existing) Spit(path, "old contents");
    else unlink(path.c_str());
    if (data) GlobalFree(data);
    data = Block(Samples(c.bytes));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl = {c.limit, c.limit};
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(100);
      _exit(Write(20, 0, (DWORD)c.bytes));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name;
    if (existing) EXPECT_EQ(Slurp(path), "old contents") << c.name;
    else EXPECT_FALSE(Exists(path)) << c.name;
    EXPECT_EQ(FilesIn(dir.path), existing ? 1u : 0u) << c.name << ": a temporary file was left";
  }
}

// The saved file replaces the old one whole and keeps its permissions.
TEST_F(WaveWrite, OverwriteReplacesTheFileAndKeepsItsMode) {
  Spit(path, "old contents");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  data = Block(Samples(10));
  ASSERT_EQ(Write(20, 0, 10), WF_OK);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_size, 12 + 28 + 8 + 10);
  EXPECT_EQ(FilesIn(dir.path), 1u);
}

TEST(WaveHuge, MovesLongRangesInPortions) {
  ScratchDir dir;
  std::string path = dir / "raw.REC";
  const std::string bytes = Samples(32767 * 3 + 1234);
  HFILE f = _lcreat(path.c_str(), 0);
  ASSERT_NE(f, HFILE_ERROR);
  EXPECT_EQ(WriteHuge(f, (const BYTE*)bytes.data(), (DWORD)bytes.size()), bytes.size());
  EXPECT_EQ(WriteHuge(f, (const BYTE*)bytes.data(), 0), 0u);
  _lclose(f);
  EXPECT_EQ(Slurp(path), bytes);

  std::string back(bytes.size() + 500, '?');
  f = _lopen(path.c_str(), READ);
  EXPECT_EQ(ReadHuge(f, (BYTE*)back.data(), 70000), 70000u);
  // Asking for more than is left gives what there is.
  EXPECT_EQ(ReadHuge(f, (BYTE*)back.data() + 70000, (DWORD)back.size() - 70000), bytes.size() - 70000);
  EXPECT_EQ(back.substr(0, bytes.size()), bytes);
  EXPECT_EQ(back.substr(bytes.size()), std::string(500, '?'));
  _lclose(f);

  f = _lopen(path.c_str(), READ);
  EXPECT_EQ(WriteHuge(f, (const BYTE*)bytes.data(), 10), 0xFFFFFFFFu);  // read-only file
  _lclose(f);
  EXPECT_EQ(ReadHuge(-1, (BYTE*)back.data(), 10), 0xFFFFFFFFu);
}

// The overwrite question, answered through the harness's modal replies.
class WaveOverwrite : public zt::UiTest {
 protected:
  ScratchDir dir;
  std::string path = dir / "exists.wav";
  HGLOBAL format = 0, data = 0;
  void SetUp() override {
    zt::UiTest::SetUp();
    RegisterResourceTable(&g_zelResources);
    ResetDefaultRecordingFormat();
    format = Block(std::string((const char*)&DefaultRecordingFormat, 20));
    data = Block(Samples(100));
  }
  void TearDown() override {
    GlobalFree(format);
    GlobalFree(data);
    zt::UiTest::TearDown();
  }
};

TEST_F(WaveOverwrite, NoOrCancelLeavesTheFileUnchanged) {
  for (int answer : {IDNO, IDCANCEL}) {
    Spit(path, "the user's own file");
    zt::ReplyButton(answer);
    EXPECT_EQ(WriteWaveFile(path.c_str(), format, 20, data, 0, 100, TRUE), WF_CANNOT_OPEN);
    EXPECT_EQ(Slurp(path), "the user's own file");
    EXPECT_EQ(zt::LastModalCaption(), "Zelwave");
    EXPECT_NE(zt::LastModalText().find("Target file exists, overwrite with new data?"),
              std::string::npos);
  }
}

TEST_F(WaveOverwrite, YesOverwrites) {
  Spit(path, "old");
  zt::ReplyButton(IDYES);
  ASSERT_EQ(WriteWaveFile(path.c_str(), format, 20, data, 0, 100, TRUE), WF_OK);
  EXPECT_EQ(Slurp(path).size(), 12u + 28 + 8 + 100);
  EXPECT_EQ(zt::ModalHistory().size(), 1u);
}

// No question when there is nothing to overwrite, or when not asked to:
// an unexpected message box would fail the test for want of a reply.
TEST_F(WaveOverwrite, AsksOnlyWhenTheFileExists) {
  std::string fresh = dir / "fresh.wav";
  ASSERT_EQ(WriteWaveFile(fresh.c_str(), format, 20, data, 0, 100, TRUE), WF_OK);
  ASSERT_EQ(WriteWaveFile(fresh.c_str(), format, 20, data, 0, 50, FALSE), WF_OK);
  EXPECT_EQ(Slurp(fresh).size(), 12u + 28 + 8 + 50);
  EXPECT_TRUE(zt::ModalHistory().empty());
}

}  // namespace

namespace {

// Into a file the caller holds open: the same bytes as WriteWaveFile,
// through that very descriptor (the same file, no new one beside it), a
// longer old content cut off, a failed write reported with its cause,
// and every lock given back.
TEST_F(WaveWrite, IntoAnOpenFileThroughItsDescriptor) {
  data = Block("xyz");
  ASSERT_EQ(Write(20, 0, 3), WF_OK);
  std::string expected = Slurp(path);
  std::string into = dir / "held";
  int fd = open(into.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, std::string(200, 'o').data(), 200), 200);
  struct stat made;
  ASSERT_EQ(fstat(fd, &made), 0);
  size_t files = FilesIn(dir.path);
  EXPECT_EQ(WriteWaveFileTo(fd, format, 20, data, 0, 3), WF_OK);
  EXPECT_EQ(FilesIn(dir.path), files) << "no temporary beside it";
  struct stat now;
  ASSERT_EQ(stat(into.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, made.st_ino);
  EXPECT_EQ(Slurp(into), expected);
  EXPECT_EQ(GlobalFlags(format) & 0xFF, 0u);
  EXPECT_EQ(GlobalFlags(data) & 0xFF, 0u);

  ASSERT_EQ(ftruncate(fd, 0), 0);
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  KernelFailWrite(1, EDQUOT);
  EXPECT_NE(WriteWaveFileTo(fd, format, 20, data, 0, 3), WF_OK);
  KernelFailWrite(0);
  EXPECT_EQ(LastWaveWriteFault(), WWF_DISK_FULL);
  EXPECT_EQ(GlobalFlags(data) & 0xFF, 0u);
  // A range beyond the block is refused before anything is written.
  EXPECT_EQ(WriteWaveFileTo(fd, format, 20, data, 0, 4), WF_CANNOT_LOCK);
  close(fd);
  EXPECT_EQ(WriteWaveFileTo(-1, format, 20, data, 0, 3), WF_CANNOT_OPEN);
}

}  // namespace
