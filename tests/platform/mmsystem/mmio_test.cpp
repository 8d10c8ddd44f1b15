// Buffered RIFF file I/O: chunk creation with sizes fixed on ascent and
// odd chunks padded, descent by form type and by id inside a parent, the
// bounds every search keeps, and transfers that mix the buffer with
// large direct ones.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/mmsystem/mmsystem.h"
#include "support/scratch_dir.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Le32(uint32_t v) {
  std::string s(4, 0);
  for (int i = 0; i < 4; i++) s[i] = (char)(v >> (8 * i));
  return s;
}

std::string Chunk(const char* id, const std::string& body, uint32_t claimed = 0xFFFFFFFF) {
  std::string s = std::string(id, 4) + Le32(claimed == 0xFFFFFFFF ? (uint32_t)body.size() : claimed) + body;
  if (body.size() & 1) s += '\0';
  return s;
}

const FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
const FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
const FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');

class Mmio : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string path = dir / "t.wav";
  HMMIO Open(DWORD flags) { return mmioOpen(path.data(), nullptr, flags); }
};

TEST_F(Mmio, CreatesChunksFixingSizesAndPaddingOddOnes) {
  HMMIO h = Open(MMIO_CREATE | MMIO_WRITE);
  ASSERT_NE(h, 0);
  MMCKINFO riff{}, fmt{}, list{}, data{};
  riff.fccType = kWave;
  ASSERT_EQ(mmioCreateChunk(h, &riff, MMIO_CREATERIFF), 0u);
  fmt.ckid = kFmt;
  fmt.cksize = 3;  // the right size up front
  ASSERT_EQ(mmioCreateChunk(h, &fmt, 0), 0u);
  ASSERT_EQ(mmioWrite(h, "abc", 3), 3);
  ASSERT_EQ(mmioAscend(h, &fmt, 0), 0u);
  list.fccType = mmioFOURCC('I', 'N', 'F', 'O');
  ASSERT_EQ(mmioCreateChunk(h, &list, MMIO_CREATELIST), 0u);
  ASSERT_EQ(mmioAscend(h, &list, 0), 0u);
  data.ckid = kData;  // size 0 up front, fixed on ascent
  ASSERT_EQ(mmioCreateChunk(h, &data, 0), 0u);
  ASSERT_EQ(mmioWrite(h, "12345", 5), 5);
  ASSERT_EQ(mmioAscend(h, &data, 0), 0u);
  EXPECT_EQ(data.cksize, 5u);
  ASSERT_EQ(mmioAscend(h, &riff, 0), 0u);
  ASSERT_EQ(mmioClose(h, 0), 0u);

  std::string body = "WAVE" + Chunk("fmt ", "abc") + Chunk("LIST", "INFO") + Chunk("data", "12345");
  EXPECT_EQ(Slurp(path), Chunk("RIFF", body));
  EXPECT_EQ(Slurp(path).size(), 12u + 12 + 12 + 14);
}

TEST_F(Mmio, DescendsByFormTypeAndByIdInsideTheParent) {
  std::string body = "WAVE" + Chunk("JUNK", "xyz") + Chunk("fmt ", "FORMAT") + Chunk("data", "DATA!");
  // A RIFF of another form first, and a "data" chunk after the WAVE form
  // that a search inside it must not find.
  Spit(path, Chunk("RIFF", "AVI " + Chunk("data", "no")) + Chunk("RIFF", body) + Chunk("cue ", "c"));
  HMMIO h = Open(MMIO_READ);
  ASSERT_NE(h, 0);
  MMCKINFO riff{}, ck{};
  riff.fccType = kWave;
  ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), 0u);
  EXPECT_EQ(riff.ckid, FOURCC_RIFF);
  EXPECT_EQ(riff.cksize, body.size());
  EXPECT_EQ(riff.dwDataOffset, 22u + 8);
  EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR_MM), riff.dwDataOffset + 4);  // past the form type

  ck.ckid = kData;
  ASSERT_EQ(mmioDescend(h, &ck, &riff, MMIO_FINDCHUNK), 0u);  // skips JUNK (odd) and fmt
  char buf[8] = {0};
  EXPECT_EQ(mmioRead(h, (HPSTR)buf, 8), 8);  // a read is not bounded by the chunk
  EXPECT_EQ(std::string(buf, 5), "DATA!");
  ASSERT_EQ(mmioAscend(h, &ck, 0), 0u);
  ck.ckid = mmioFOURCC('c', 'u', 'e', ' ');
  EXPECT_EQ(mmioDescend(h, &ck, &riff, MMIO_FINDCHUNK), (MMRESULT)MMIOERR_CHUNKNOTFOUND);

  // Searching again from the start of the form, for the format.
  mmioSeek(h, riff.dwDataOffset + 4, SEEK_SET_MM);
  ck.ckid = kFmt;
  ASSERT_EQ(mmioDescend(h, &ck, &riff, MMIO_FINDCHUNK), 0u);
  EXPECT_EQ(ck.cksize, 6u);
  EXPECT_EQ(mmioRead(h, (HPSTR)buf, 6), 6);
  EXPECT_EQ(std::string(buf, 6), "FORMAT");
  // Without a flag: the chunk that starts here.
  ASSERT_EQ(mmioAscend(h, &ck, 0), 0u);
  ASSERT_EQ(mmioDescend(h, &ck, &riff, 0), 0u);
  EXPECT_EQ(ck.ckid, kData);
  EXPECT_EQ(mmioClose(h, 0), 0u);
}

// Sizes that run past the parent or the file: searches end with "not
// found", quickly, and never read outside.
TEST_F(Mmio, ClaimedSizesNeverLeadOutOfBounds) {
  struct Case {
    const char* name;
    std::string file;
  };
  const std::string fmt = Chunk("fmt ", std::string(16, 'f'));
  const Case cases[] = {
      {"chunk past the parent", Chunk("RIFF", "WAVE" + Chunk("JUNK", "", 0x7FFFFFF0) + fmt)},
      {"chunk past the file", Chunk("RIFF", "WAVE" + Chunk("JUNK", "abcd", 0xFFFFFFF0), 0xFFFFFFFF - 8)},
      {"riff shorter than its contents", Chunk("RIFF", "WAVE" + fmt, 6)},
      {"header cut short", Chunk("RIFF", "WAVE", 40) + "fmt "},
      {"empty riff", Chunk("RIFF", "", 0)},
      {"nothing at all", ""},
  };
  for (const Case& c : cases) {
    Spit(path, c.file);
    HMMIO h = Open(MMIO_READ);
    ASSERT_NE(h, 0) << c.name;
    MMCKINFO riff{}, ck{};
    riff.fccType = kWave;
    MMRESULT r = mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF);
    if (r == 0) {
      ck.ckid = kFmt;
      r = mmioDescend(h, &ck, &riff, MMIO_FINDCHUNK);
    }
    EXPECT_EQ(r, (MMRESULT)MMIOERR_CHUNKNOTFOUND) << c.name;
    mmioClose(h, 0);
  }
}

TEST_F(Mmio, BufferedAndDirectTransfersAgree) {
  MMIOINFO info{};
  info.cchBuffer = 4096;
  HMMIO h = mmioOpen(path.data(), &info, MMIO_CREATE | MMIO_READWRITE);
  ASSERT_NE(h, 0);
  std::vector<char> big(1 << 20);
  for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 31 + 7);
  ASSERT_EQ(mmioWrite(h, "head", 4), 4);                     // buffered
  ASSERT_EQ(mmioWrite(h, big.data(), (int64_t)big.size()), (int64_t)big.size());  // direct
  ASSERT_EQ(mmioWrite(h, "tail", 4), 4);
  EXPECT_EQ(mmioSeek(h, 0, SEEK_END_MM), 4 + (int64_t)big.size() + 4);
  ASSERT_EQ(mmioSeek(h, 2, SEEK_SET_MM), 2);
  ASSERT_EQ(mmioWrite(h, "AD", 2), 2);  // overwrite inside what was written
  char small[8];
  ASSERT_EQ(mmioSeek(h, 0, SEEK_SET_MM), 0);
  ASSERT_EQ(mmioRead(h, (HPSTR)small, 6), 6);
  EXPECT_EQ(std::string(small, 6), std::string("heAD") + big[0] + big[1]);
  std::vector<char> back(big.size());
  ASSERT_EQ(mmioSeek(h, 4, SEEK_SET_MM), 4);
  ASSERT_EQ(mmioRead(h, (HPSTR)back.data(), (int64_t)back.size()), (int64_t)back.size());
  EXPECT_EQ(back, big);
  EXPECT_EQ(mmioRead(h, (HPSTR)small, 8), 4);  // to the end of the file only
  EXPECT_EQ(std::string(small, 4), "tail");
  EXPECT_EQ(mmioRead(h, (HPSTR)small, 8), 0);
  EXPECT_EQ(mmioSeek(h, -1, SEEK_SET_MM), -1);
  ASSERT_EQ(mmioClose(h, 0), 0u);
  std::string file = Slurp(path);
  EXPECT_EQ(file.size(), big.size() + 8);
  EXPECT_EQ(file.substr(0, 4), "heAD");
  EXPECT_EQ(file.substr(file.size() - 4), "tail");

  // Reading in odd steps through a small buffer, and one big read that
  // starts inside what the buffer holds.
  h = mmioOpen(path.data(), &info, MMIO_READ);
  ASSERT_NE(h, 0);
  std::vector<char> whole(file.size());
  int64_t at = 0;
  for (int64_t step : {3, 5000, 4093, 1}) {
    ASSERT_EQ(mmioRead(h, (HPSTR)whole.data() + at, step), step);
    at += step;
  }
  int64_t rest = (int64_t)whole.size() - at;
  ASSERT_EQ(mmioRead(h, (HPSTR)whole.data() + at, rest + 100), rest);
  EXPECT_EQ(std::string(whole.begin(), whole.end()), file);
  EXPECT_EQ(mmioWrite(h, "x", 1), -1);  // opened for reading
  mmioClose(h, 0);
}

// Reads large enough to be shared among threads: the bytes and the count
// one read would give, from any offset into any destination, past the
// end of the file, and with any one of the reads failing.
TEST_F(Mmio, LargeReadsGiveWhatOneReadGives) {
  const size_t size = (40u << 20) + 12345;
  std::string file(size, 0);
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < size; i++) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    file[i] = (char)x;
  }
  Spit(path, file);
  std::vector<char> out(size + (31u << 20));  // room for the longest ask
  struct Case {
    int64_t at;       // where in the file
    size_t shift;     // where in the destination
    int64_t extra;    // asked beyond the end of the file
  };
  for (const Case& c : {Case{0, 0, 0}, Case{7, 5, 0}, Case{4096, 3, 9999}, Case{1, 0, 1}, Case{0, 1, 30 << 20}}) {
    SCOPED_TRACE(testing::Message() << "at " << c.at << " shift " << c.shift);
    const int64_t want = (int64_t)size - c.at;
    // The reads a whole read makes, counted with nothing failing; then
    // each of them failing in turn (the last round fails none).
    for (int fail = 0; fail <= 8; ++fail) {
      HMMIO h = Open(MMIO_READ);
      ASSERT_NE(h, 0);
      ASSERT_EQ(mmioSeek(h, c.at, SEEK_SET_MM), c.at);
      std::fill(out.begin(), out.end(), 0);
      KernelFailRead(fail);
      int64_t got = mmioRead(h, (HPSTR)out.data() + c.shift, want + c.extra);
      int left = KernelFailRead(0);
      mmioClose(h, 0);
      if (fail == 0 || left > 0) {
        // Nothing failed: every byte, and no more than the file holds.
        ASSERT_EQ(got, want) << "fail " << fail;
      } else if (c.extra == 0) {
        ASSERT_LT(got, want) << "read " << fail << " failed unnoticed";
      } else {
        // Past the end, the failing read may be the one that finds the end.
        ASSERT_LE(got, want) << "fail " << fail;
      }
      // An error before any byte is -1, never an empty read.
      ASSERT_NE(got, 0) << "fail " << fail;
      if (got > 0)
        ASSERT_EQ(0, memcmp(out.data() + c.shift, file.data() + c.at, (size_t)got)) << fail;
    }
  }
}

TEST_F(Mmio, ExistDeleteAndOpenFailures) {
  MMIOINFO info{};
  EXPECT_EQ(mmioOpen(path.data(), &info, MMIO_EXIST), 0);
  EXPECT_EQ(info.wErrorRet, (UINT)MMIOERR_FILENOTFOUND);
  EXPECT_EQ(mmioOpen(path.data(), &info, MMIO_READ), 0);
  EXPECT_EQ(info.wErrorRet, (UINT)MMIOERR_FILENOTFOUND);
  Spit(path, "x");
  EXPECT_NE(mmioOpen(path.data(), &info, MMIO_EXIST), 0);
  EXPECT_NE(mmioOpen(path.data(), &info, MMIO_DELETE), 0);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  EXPECT_EQ(mmioOpen(path.data(), &info, MMIO_DELETE), 0);
  EXPECT_EQ(mmioClose(0, 0), (MMRESULT)MMSYSERR_INVALHANDLE);
}

// A link at the name is not followed by a create, and a pipe or a
// directory is refused instead of waited on.
TEST_F(Mmio, OnlyOrdinaryFilesAreOpened) {
  std::string target = dir / "target";
  std::string link = dir / "link";
  Spit(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(mmioOpen(link.data(), nullptr, MMIO_CREATE | MMIO_WRITE), 0);
  EXPECT_EQ(Slurp(target), "keep");
  std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(mmioOpen(fifo.data(), nullptr, MMIO_READ), 0);
  EXPECT_EQ(mmioOpen(dir.path.data(), nullptr, MMIO_READ), 0);
}

// A full disk, simulated with a file-size limit in a child process: the
// writes that cannot land are reported, at the latest by close.
TEST_F(Mmio, WriteFailuresAreReported) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {6000, 6000};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(10);
    std::vector<char> big(100000, 'b');
    HMMIO h = mmioOpen(path.data(), nullptr, MMIO_CREATE | MMIO_WRITE);
    if (!h) _exit(11);
    int64_t n = mmioWrite(h, big.data(), (int64_t)big.size());
    if (n != 6000) _exit(12);  // short: what fitted
    if (mmioWrite(h, big.data(), (int64_t)big.size()) != -1) _exit(13);
    if (mmioClose(h, 0) != 0) _exit(14);  // nothing was left in the buffer

    h = mmioOpen(path.data(), nullptr, MMIO_CREATE | MMIO_WRITE);
    if (mmioWrite(h, big.data(), 5990) != 5990) _exit(15);
    if (mmioWrite(h, big.data(), 100) != 100) _exit(16);  // buffered, not yet written
    MMRESULT r = mmioClose(h, 0);
    _exit(r == MMIOERR_CANNOTWRITE ? 0 : 17);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
