// The take in progress as a crash would leave it: the record file holds
// every byte the device recorded up to the last half second, in order,
// with the take's format beside it while it records; a take stops at the
// most a WAVE file can hold and keeps all of it.
#include <fcntl.h>

#include "transport/TakeRecovery.h"
#include "transport_fixture.h"

using namespace transporttest;

namespace {

std::string TakeFormatFileName() {
  char name[TEMP_NAME_SIZE];
  return TempFileName(TEMP_TAKE_FORMAT, name, sizeof name);
}

std::string Hex(const std::vector<BYTE>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (BYTE b : bytes) s += {digits[b >> 4], digits[b & 15]};
  return s;
}

DWORD g_cap = 0;
DWORD LowCap(const BYTE*, DWORD) { return g_cap; }

// Silence up to `g_soundFrom`, then the counting pattern.
uint64_t g_soundFrom = 0;
void SilenceThenPattern(void*, uint64_t offset, BYTE* dst, size_t n) {
  size_t silent = offset >= g_soundFrom ? 0 : (size_t)std::min<uint64_t>(n, g_soundFrom - offset);
  memset(dst, 0, silent);
  for (size_t i = silent; i < n; i++) dst[i] = (BYTE)((offset + i) % 251);
}

// Writes silence as a hole, so a take of 4 GB takes no room on the disk.
DWORD SparseWrite(HFILE file, const BYTE* p, DWORD count) {
  static const BYTE zeros[65536] = {};
  for (DWORD at = 0; at < count; at += sizeof zeros) {
    DWORD n = std::min<DWORD>(count - at, sizeof zeros);
    if (memcmp(p + at, zeros, n) != 0) return WriteHuge(file, p, count);
  }
  off_t at = lseek(file, count, SEEK_CUR);
  if (at < 0 || ftruncate(file, at) != 0) return 0xFFFFFFFF;
  return count;
}

// No block for the whole take: only the size asked is noted.
std::vector<size_t> g_asked;
HGLOBAL NoBlock(UINT, size_t bytes) {
  g_asked.push_back(bytes);
  return 0;
}

struct TakeRecoveryTest : TransportTest {
  void TearDown() override {
    RecordDataLimit = WaveDataLimitOfFormat;
    RecordFileWrite = WriteHuge;
    RecordAlloc = GlobalAlloc;
    TransportTest::TearDown();
  }
  static DWORD WaveDataLimitOfFormat(const BYTE* f, DWORD size) {
    return WaveDataLimit(size, FormatBlockAlign(f, size));
  }
  // What a crash at this moment would leave in the record file: the start
  // of the take, whole.
  void ExpectFileIsTheTakeSoFar(double seconds, const char* where) {
    std::vector<BYTE> file = ReadFile(RecordFileName());
    DWORD second = AvgBytes();
    DWORD due = (DWORD)(seconds * second);
    EXPECT_EQ(file, Pattern((DWORD)file.size())) << where << ": not the take's start, in order";
    EXPECT_LE(file.size(), due) << where;
    EXPECT_GE(file.size() + second, due) << where << ": more than a second of the take is missing";
  }
};

TEST_F(TakeRecoveryTest, WhileRecordingTheFileHoldsTheTakeToWithinASecondAndItsFormatBeside) {
  for (const std::vector<BYTE>& format : {Pcm8Mono(), Pcm16Stereo(44100)}) {
    SCOPED_TRACE(format.size() == 20 && format[2] == 1 ? "8-bit mono" : "16-bit stereo");
    SetDoc({}, format);
    ASSERT_EQ(StartRecording(), 0);
    std::vector<BYTE> rcf = ReadFile(TakeFormatFileName());
    EXPECT_EQ(std::string(rcf.begin(), rcf.end()), "kind=recording\nformat=" + Hex(format) + "\n");
    // Moments inside the first buffer, just past its return, deep in the
    // second and the third.
    double at = 0;
    for (double t : {0.7, 3.2, 10.01, 10.6, 19.95, 27.3}) {
      zt::AdvanceMs((uint32_t)((t - at) * 1000 + 0.5));
      at = t;
      ExpectFileIsTheTakeSoFar(t, std::to_string(t).c_str());
    }
    // A pause and a resume keep it whole.
    ASSERT_EQ(PauseResume(), 0);
    zt::RunUntilIdle();
    zt::AdvanceMs(2000);
    ASSERT_EQ(PauseResume(), 0);
    zt::AdvanceMs(1500);
    ExpectFileIsTheTakeSoFar(at + 1.5, "after a pause");
    ASSERT_EQ(StopTransport(), 0);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Data(), Pattern(ws.dataLength));
    EXPECT_EQ(ReadFile(RecordFileName()), Data());
    // The take is the document now: nothing to offer after a crash.
    EXPECT_FALSE(Exists(TakeFormatFileName()));
  }
}

TEST_F(TakeRecoveryTest, ATakeStopsAtTheMostAWaveFileHoldsAndKeepsAllOfIt) {
  // The limit lowered to a few seconds, so the edge is reached in a test:
  // inside a buffer (the timer meets it), at a buffer's end (its return
  // does) and just past one.
  struct Case {
    const char* where;
    DWORD cap;
  } cases[] = {{"inside the first buffer", 30000},
               {"at the first buffer's end", 80000},
               {"one block into the second", 80001},
               {"inside the second", 123457}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    SetDoc({});
    Seen().notifications.clear();
    g_cap = c.cap;
    RecordDataLimit = LowCap;
    zt::ReplyButton(IDOK);  // "Record limit reached"
    ASSERT_EQ(StartRecording(), 0);
    uint64_t started = zt::NowMs();
    ASSERT_TRUE(RunUntil([&] { return Idle(); }, 60000)) << "the recording did not stop";
    EXPECT_EQ(Notified(PN_RECORD_LIMIT), 1u);
    EXPECT_EQ(Notified(PN_ERROR), 0u);
    EXPECT_TRUE(ModalSaid("Record limit reached"));
    EXPECT_EQ(ws.bytesRecorded, c.cap);
    EXPECT_EQ(ws.dataLength, c.cap);
    EXPECT_EQ(Data(), Pattern(c.cap));
    EXPECT_EQ(ReadFile(RecordFileName()).size(), c.cap);
    // It stopped about when the limit was met, not ten seconds later.
    EXPECT_LE(zt::NowMs() - started, c.cap * 1000ull / AvgBytes() + 1000);
  }
}

TEST_F(TakeRecoveryTest, ATakeOfFourGigabytesStopsAtTheRealLimitWithoutWrapping) {
  // 16-bit stereo at a million samples a second: 4 MB a second, so the
  // device's 32-bit position passes 4 GiB in its last buffers.  Silence
  // goes to the file as holes; the last megabyte is sound, to show it
  // lies where it belongs.
  SetDoc({}, Pcm16Stereo(1000000));
  // Nobody looks: drawing 40 MB buffers would be most of the test's time.
  ShowWindow(panel, SW_HIDE);
  const DWORD limit = WaveDataLimit(20, 4);
  g_soundFrom = limit - 1000000;
  VirtualWaveSetCaptureSource(SilenceThenPattern, nullptr);
  RecordFileWrite = SparseWrite;
  RecordAlloc = NoBlock;
  g_asked.clear();
  for (int i = 0; i < 3; i++) zt::ReplyButton(IDOK);  // the limit; no memory to load it, twice
  ASSERT_EQ(StartRecording(), 0);
  uint64_t started = zt::NowMs();
  for (int i = 0; i < 12000 && !Idle(); i++) zt::AdvanceMs(100);
  ASSERT_TRUE(Idle()) << "the recording did not stop";
  EXPECT_EQ(Notified(PN_RECORD_LIMIT), 1u);
  EXPECT_TRUE(StatusShown("Record limit reached"));
  EXPECT_LE(zt::NowMs() - started, limit / 4000ull + 1000) << "it stopped late";
  EXPECT_EQ(ws.bytesRecorded, limit);
  ASSERT_FALSE(g_asked.empty());
  EXPECT_EQ(g_asked[0], (size_t)limit) << "the whole take asked for, not what is left past 4 GiB";
  struct stat st;
  ASSERT_EQ(stat(RecordFileName().c_str(), &st), 0);
  EXPECT_EQ((uint64_t)st.st_size, (uint64_t)limit);
  int fd = open(RecordFileName().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::vector<BYTE> tail(1000000);
  ASSERT_EQ(pread(fd, tail.data(), tail.size(), (off_t)g_soundFrom), (ssize_t)tail.size());
  close(fd);
  EXPECT_TRUE(tail == Pattern((DWORD)tail.size(), (DWORD)(g_soundFrom % 251)))
      << "the take's end is not where it belongs";
  zt::DropReplies();
}

TEST_F(TakeRecoveryTest, TheWaveLimitIsWhereTheRiffSizeEndsAndTheReaderAgrees) {
  // Just under 4 GiB, with the pad byte of an odd data chunk counted.
  struct Case {
    DWORD formatSize;
    WORD align;
  } cases[] = {{16, 1}, {16, 4}, {18, 2}, {20, 1}, {20, 3}, {20, 6}, {50, 2048}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.formatSize) + " / " + std::to_string(c.align));
    DWORD limit = WaveDataLimit(c.formatSize, c.align);
    auto riff = [&](uint64_t data) {
      return 4 + 8 + (uint64_t)c.formatSize + (c.formatSize & 1) + 8 + data + (data & 1);
    };
    EXPECT_EQ(limit % c.align, 0u);
    EXPECT_LE(riff(limit), 0xFFFFFFFFull);
    EXPECT_GT(riff((uint64_t)limit + c.align), 0xFFFFFFFFull);
    EXPECT_GT(limit, 0xFFFFFFFFu - 2 * c.align - 100);
  }
  // A file of exactly that much data, sparse, is one the reader takes; one
  // block more and it is too large.
  for (DWORD extra : {0u, 2u}) {
    std::vector<BYTE> fmt = Format(WAVE_FORMAT_PCM, 1, 8000, 16);
    fmt.resize(16);
    DWORD data = WaveDataLimit(16, 2) + extra;
    uint64_t riff = 4 + 8 + 16 + 8 + (uint64_t)data;
    std::string head = "RIFF";
    auto le32 = [&](uint64_t v) {
      for (int i = 0; i < 4; i++) head += (char)(v >> (8 * i));
    };
    le32(riff > 0xFFFFFFFFull ? 0xFFFFFFFFull : riff);
    head += "WAVEfmt ";
    le32(16);
    head.append((const char*)fmt.data(), 16);
    head += "data";
    le32(data);
    std::string path = dir + "/edge.wav";
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, head.data(), head.size()), (ssize_t)head.size());
    ASSERT_EQ(ftruncate(fd, (off_t)(head.size() + data)), 0);
    close(fd);
    HGLOBAL format = 0;
    DWORD formatSize = 0, dataSize = 0;
    WORD rc =
        ReadWaveFile(path.c_str(), &format, &formatSize, nullptr, &dataSize, WAVE_FORMAT_ONLY);
    if (extra == 0) {
      EXPECT_EQ(rc, WF_OK);
      EXPECT_EQ(dataSize, data);
    } else {
      EXPECT_EQ(rc, WF_TOO_LARGE);
    }
    if (format) GlobalFree(format);
    unlink(path.c_str());
  }
}

}  // namespace
