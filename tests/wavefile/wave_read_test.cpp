// The WAVE reader: chunk layouts it accepts, files it refuses and with
// which status, reads into a caller's block, the format-only read, and
// what it leaves behind on failure (no block locked, the caller's block
// untouched, nothing allocated for a size the file cannot hold).
#include <gtest/gtest.h>
#include <string.h>

#include "platform/kernel/kernel.h"
#include "support/global_block.h"
#include "support/scratch_dir.h"
#include "wave_bytes.h"
#include "wavefile/WaveFile.h"

namespace {

using zt::Block;
using zt::Bytes;

// The low byte of GlobalFlags is the lock count; the bits above it are other flags, so they are
// masked off.
int Locks(HGLOBAL h) { return (int)(GlobalFlags(h) & 0xFF); }

// Global blocks alive now: every handle that can be locked.  A failed read
// must leave as many as there were, or it lost a block it made.
int LiveGlobalBlocks() {
  // The count takes in blocks that have nothing to do with the test, so only the difference
  // between two calls means anything. Handle 0 is skipped as the null handle, and each lock is
  // undone at once so that counting changes no block's lock count.
  int n = 0;
  for (unsigned h = 1; h < 65536; h++)
    if (GlobalLock((HGLOBAL)h)) {
      GlobalUnlock((HGLOBAL)h);
      n++;
    }
  return n;
}

class WaveRead : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string path = dir / "in.wav";
  // TearDown frees whatever is non-zero here, so a test that frees a handle itself must also set
  // it back to 0.
  HGLOBAL format = 0, data = 0;
  // Starting at 99 shows that a size of 0 or a real size after a read was put there by the reader.
  DWORD formatSize = 99, dataSize = 99;
  void TearDown() override {
    // Disarms a failure left armed, either by a test that stopped at an ASSERT or by one that
    // leaves the disarming to this line.
    KernelFailAllocation(0);
    if (format) GlobalFree(format);
    if (data) GlobalFree(data);
  }
  // What `data` holds on entry matters: with 0 the reader makes a block, otherwise it reads into
  // that block from `offset`. WAVE_FORMAT_ONLY goes in through the same argument.
  WORD Read(DWORD offset = 0) {
    return ReadWaveFile(path.c_str(), &format, &formatSize, &data, &dataSize, offset);
  }
};

TEST_F(WaveRead, AcceptsOtherChunksAnywhere) {
  // The 16 fixed bytes plus a zero count of extra bytes make the 18-byte form of the record.
  const std::string fmt = Fmt16(1, 2, 22050, 16) + Le16(0);
  // An odd length, so the chunk carries a pad byte; dataSize must still come back as 1001, not
  // 1002.
  const std::string pcm = Samples(1001);
  const std::string list = Chunk("LIST", "INFOICMT" + Le32(5) + "hello" + std::string(1, 0));
  struct Layout {
    const char* name;
    std::string file;
  } layouts[] = {
      {"plain", Riff(Chunk("fmt ", fmt) + Chunk("data", pcm))},
      {"LIST between", Riff(Chunk("fmt ", fmt) + list + Chunk("data", pcm))},
      {"LIST after", Riff(Chunk("fmt ", fmt) + Chunk("data", pcm) + list)},
      {"odd chunks before", Riff(Chunk("JUNK", "abc") + Chunk("fmt ", fmt) + Chunk("fact", "x") +
                                 Chunk("data", pcm))},
      {"other RIFF first", Chunk("RIFF", "AVI " + Chunk("data", "zz")) +
                               Riff(Chunk("fmt ", fmt) + Chunk("data", pcm))},
  };
  for (Layout& l : layouts) {
    Spit(path, l.file);
    ASSERT_EQ(Read(), WF_OK) << l.name;
    EXPECT_EQ(formatSize, 18u) << l.name;
    EXPECT_EQ(Bytes(format), fmt) << l.name;
    EXPECT_EQ(dataSize, 1001u) << l.name;
    EXPECT_EQ(Bytes(data), pcm) << l.name;
    EXPECT_EQ(Locks(format), 0) << l.name;
    EXPECT_EQ(Locks(data), 0) << l.name;
    GlobalFree(format);
    GlobalFree(data);
    // Without this the next Read would be handed a freed handle as the caller's block.
    format = data = 0;
  }
}

TEST_F(WaveRead, RefusesWithItsStatus) {
  const std::string fmt = Chunk("fmt ", Fmt16(1, 1, 8000, 8));
  const std::string pcm = Chunk("data", Samples(100));
  // The layouts turn on exact sizes. Cutting at 40 leaves the 12-byte RIFF header, the 24-byte fmt
  // chunk and just 4 bytes of the data header. In the last case the RIFF size covers 4 + 24 = 28
  // bytes, so the data chunk starts right where the form ends and does not count.
  struct Case {
    const char* name;
    std::string file;
    WORD status;
  } cases[] = {
      {"data before fmt", Riff(pcm + fmt), WF_BAD_CHUNK},
      {"not RIFF", "RIFX" + Riff(fmt + pcm).substr(4), WF_BAD_CHUNK},
      {"text file", "just some words, not a sound at all", WF_BAD_CHUNK},
      {"empty file", "", WF_BAD_CHUNK},
      {"RIFF of another form", Chunk("RIFF", "AVI " + fmt + pcm), WF_BAD_CHUNK},
      {"no fmt", Riff(pcm), WF_BAD_CHUNK},
      {"no data", Riff(fmt), WF_BAD_CHUNK},
      {"fmt of 14 bytes", Riff(Chunk("fmt ", Fmt16(1, 1, 8000, 8).substr(0, 14)) + pcm), WF_BAD_CHUNK},
      {"fmt of 0 bytes", Riff(Chunk("fmt ", "") + pcm), WF_BAD_CHUNK},
      {"data header cut off", Riff(fmt + Chunk("data", Samples(100))).substr(0, 40), WF_BAD_CHUNK},
      {"fmt past the file", Riff(Chunk("fmt ", Fmt16(1, 1, 8000, 8), 0x7FFFFFFF)), WF_SHORT_READ},
      {"data outside the RIFF", Chunk("RIFF", "WAVE" + fmt) + pcm, WF_BAD_CHUNK},
  };
  for (Case& c : cases) {
    Spit(path, c.file);
    format = 77;  // whatever was there, a failure says 0
    data = 0;
    // Taken just before the read, so a format block made and then lost on the way to a refusal
    // shows up as one too many.
    int live = LiveGlobalBlocks();
    EXPECT_EQ(Read(), c.status) << c.name;
    EXPECT_EQ(LiveGlobalBlocks(), live) << c.name << ": a block made for the read is left";
    EXPECT_EQ(format, 0) << c.name;
    EXPECT_EQ(data, 0) << c.name;
    EXPECT_EQ(formatSize, 0u) << c.name;
    EXPECT_EQ(dataSize, 0u) << c.name;
  }
  path = dir / "missing.wav";
  EXPECT_EQ(Read(), WF_CANNOT_OPEN);
  EXPECT_EQ(format, 0);
}

// A data chunk that claims gigabytes costs a block of what the file holds.
TEST_F(WaveRead, HugeClaimsAllocateOnlyWhatTheFileHolds) {
  // The header claims 4294967280 bytes and 10 are there. Unlike a fmt chunk that runs past the
  // file, this is no error: the read succeeds and LastWaveReadCut tells that data was missing.
  Spit(path, Riff(Chunk("fmt ", Fmt16(1, 1, 8000, 8)) + Chunk("data", Samples(10), 0xFFFFFFF0)));
  ASSERT_EQ(Read(), WF_OK);
  EXPECT_EQ(dataSize, 10u);
  EXPECT_EQ(GlobalSize(data), 10u);
  EXPECT_TRUE(LastWaveReadCut());
}

TEST_F(WaveRead, FormatOnlyAllocatesNoDataBlock) {
  Spit(path, Riff(Chunk("fmt ", Fmt16(7, 1, 8000, 8)) + Chunk("data", Samples(500))));
  // Counts allocations from here: the first, for the format, succeeds and the second fails.
  KernelFailAllocation(2);  // a data block would fail
  ASSERT_EQ(Read(WAVE_FORMAT_ONLY), WF_OK);
  KernelFailAllocation(0);
  EXPECT_EQ(formatSize, 16u);
  EXPECT_EQ(FormatRecordWord((const BYTE*)Bytes(format).data(), formatSize, WFR_TAG), 7);
  // The size is still reported, though no block was made to hold the data.
  EXPECT_EQ(dataSize, 500u);
  EXPECT_EQ(data, 0);
  // Without a data handle at all.
  GlobalFree(format);
  format = 0;
  ASSERT_EQ(ReadWaveFile(path.c_str(), &format, &formatSize, nullptr, &dataSize, WAVE_FORMAT_ONLY),
            WF_OK);
  EXPECT_EQ(dataSize, 500u);
}

TEST_F(WaveRead, IntoTheCallersBlockAtAnOffset) {
  const std::string pcm = Samples(300);
  Spit(path, Riff(Chunk("fmt ", Fmt16(1, 1, 8000, 8)) + Chunk("data", pcm)));
  const std::string before(1000, 'c');
  HGLOBAL mine = Block(before);
  // Picks the block to read into and also leaves it to TearDown to free.
  data = mine;
  ASSERT_EQ(Read(200), WF_OK);
  EXPECT_EQ(data, mine);
  EXPECT_EQ(dataSize, 300u);
  // 200 + 300 = 500, so bytes 0 to 199 and 500 to 999 must still be the old ones.
  EXPECT_EQ(Bytes(mine), before.substr(0, 200) + pcm + before.substr(500));
  EXPECT_EQ(Locks(mine), 0);
  // Exactly full is fine too.
  ASSERT_EQ(Read(700), WF_OK);
  // 700 + 300 is the block's whole 1000 bytes.
  EXPECT_EQ(Bytes(mine).substr(700), pcm);
}

// Failures with the caller's block: its handle, its bytes and its lock
// count are as they were, and the block is still the caller's.
TEST_F(WaveRead, FailureLeavesTheCallersBlockAlone) {
  const std::string fmt = Chunk("fmt ", Fmt16(1, 1, 8000, 8));
  // Offset 701 misses by a single byte: even the 300 bytes really in the cut file would end at
  // 1001 in a block of 1000. With failAlloc 1 the format's block is the one refused, as the data
  // needs none of its own.
  struct Case {
    const char* name;
    std::string file;
    DWORD offset;
    int failAlloc;
    WORD status;
  } cases[] = {
      {"fmt past the file", Riff(Chunk("fmt ", Fmt16(1, 1, 8000, 8), 99)), 0, 0, WF_SHORT_READ},
      {"a cut file, block too small", Riff(fmt + Chunk("data", Samples(300), 9999)), 701, 0,
       WF_NO_MEMORY},
      {"data before fmt", Riff(Chunk("data", Samples(30)) + fmt), 0, 0, WF_BAD_CHUNK},
      {"block too small", Riff(fmt + Chunk("data", Samples(300))), 800, 0, WF_NO_MEMORY},
      {"no memory for the format", Riff(fmt + Chunk("data", Samples(300))), 0, 1, WF_NO_MEMORY},
  };
  const std::string before(1000, 'c');
  for (Case& c : cases) {
    Spit(path, c.file);
    HGLOBAL mine = Block(before);
    GlobalLock(mine);  // the caller's own lock stays counted as it was
    data = mine;
    // Armed only after Block has made the caller's block, which would otherwise use up the
    // failure.
    KernelFailAllocation(c.failAlloc);
    EXPECT_EQ(Read(c.offset), c.status) << c.name;
    KernelFailAllocation(0);
    EXPECT_EQ(data, mine) << c.name;
    // 0 would mean the reader gave back the caller's lock, 2 that it kept its own.
    EXPECT_EQ(Locks(mine), 1) << c.name;
    GlobalUnlock(mine);
    EXPECT_EQ(Bytes(mine), before) << c.name;
    EXPECT_EQ(format, 0) << c.name;
    // GlobalFree returns 0 on success and the handle on failure.
    EXPECT_EQ(GlobalFree(mine), 0) << c.name;  // still a live block
    data = 0;
  }
}

TEST_F(WaveRead, NoMemoryForTheDataBlock) {
  Spit(path, Riff(Chunk("fmt ", Fmt16(1, 1, 8000, 8)) + Chunk("data", Samples(300))));
  // The format block has already been made when the data block fails, so the reader has to give it
  // up too.
  KernelFailAllocation(2);
  EXPECT_EQ(Read(), WF_NO_MEMORY);
  EXPECT_EQ(format, 0);
  EXPECT_EQ(data, 0);
}

TEST_F(WaveRead, EmptyDataChunk) {
  Spit(path, Riff(Chunk("fmt ", Fmt16(1, 1, 8000, 8)) + Chunk("data", "")));
  ASSERT_EQ(Read(), WF_OK);
  EXPECT_EQ(dataSize, 0u);
  // An empty chunk still yields a real handle, to a block of size 0, unlike a format-only read,
  // which leaves 0.
  ASSERT_NE(data, 0);
  EXPECT_EQ(GlobalSize(data), 0u);
}

TEST(FormatRecord, DefaultAndTheFieldsNeverDividedByZero) {
  // The record is a global that other code can change, so it is reset before its values are
  // checked.
  ResetDefaultRecordingFormat();
  const WaveFormatRecord& d = DefaultRecordingFormat;
  EXPECT_EQ(d.wFormatTag, 1);
  EXPECT_EQ(d.nChannels, 1);
  EXPECT_EQ(d.nSamplesPerSec, 8000u);
  EXPECT_EQ(d.nAvgBytesPerSec, 8000u);
  EXPECT_EQ(d.nBlockAlign, 1);
  EXPECT_EQ(d.wBitsPerSample, 8);
  EXPECT_EQ(d.cbSize, 0);
  EXPECT_EQ(d.extraData, 0);
  const BYTE* r = (const BYTE*)&d;
  EXPECT_EQ(FormatRecordDword(r, 20, WFR_RATE), 8000u);
  EXPECT_EQ(FormatRecordWord(r, 20, WFR_BITS), 8);

  // A 16-byte record whose average and block align are both 0. The two helpers answer 1 for them,
  // so callers can divide by the result.
  std::string zeros = Le16(1) + Le16(1) + Le32(8000) + Le32(0) + Le16(0) + Le16(8);
  const BYTE* z = (const BYTE*)zeros.data();
  EXPECT_EQ(FormatBlockAlign(z, 16), 1);
  EXPECT_EQ(FormatAvgBytesPerSec(z, 16), 1u);
  EXPECT_EQ(FormatRecordWord(z, 16, WFR_EXTRACOUNT), 0);  // not in a 16-byte record
  EXPECT_EQ(FormatBlockAlign(z, 12), 1);                  // too short to hold it
  // Non-zero fields come through as they are: 2 channels of 2 bytes make 4, and 4 * 44100 =
  // 176400.
  std::string real = Fmt16(1, 2, 44100, 16);
  EXPECT_EQ(FormatBlockAlign((const BYTE*)real.data(), 16), 4);
  EXPECT_EQ(FormatAvgBytesPerSec((const BYTE*)real.data(), 16), 176400u);
}

}  // namespace
