// Files whose headers do not match what they hold: written to a pipe
// (sizes 0xFFFFFFFF), cut short by a crash, RF64 with its sizes in
// "ds64", and format records that carry no sound.  What the reader takes
// from each, what it tells, and what it leaves when memory or the disk
// fails along the way.
#include <gtest/gtest.h>
#include <string.h>

#include "platform/kernel/kernel.h"
#include "support/scratch_dir.h"
#include "wave_bytes.h"
#include "wavefile/WaveFile.h"

namespace {

std::string Bytes(HGLOBAL h) {
  std::string s((const char*)GlobalLock(h), GlobalSize(h));
  GlobalUnlock(h);
  return s;
}

class WaveCut : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string path = dir / "in.wav";
  HGLOBAL format = 0, data = 0;
  DWORD formatSize = 0, dataSize = 0;
  void TearDown() override {
    KernelFailAllocation(0);
    KernelFailRead(0);
    Free();
  }
  void Free() {
    if (format) GlobalFree(format);
    if (data) GlobalFree(data);
    format = data = 0;
  }
  WORD Read(DWORD offset = 0) {
    return ReadWaveFile(path.c_str(), &format, &formatSize, &data, &dataSize, offset);
  }
};

const std::string kFmt8 = Chunk("fmt ", Fmt16(1, 1, 8000, 8));
const std::string kFmtStereo16 = Chunk("fmt ", Fmt16(1, 2, 44100, 16));
const std::string kList = Chunk("LIST", "INFOISFT" + Le32(14) + "Lavf59.27.100" + std::string(1, 0));

// A RIFF file as a writer that died leaves it: no pad byte at the end.
std::string Unpadded(const std::string& chunks) {
  return "RIFF" + Le32((uint32_t)(4 + chunks.size())) + "WAVE" + chunks;
}

// The file's own bytes from `at`, as far as it goes.
std::string Tail(const std::string& file, size_t at, size_t n) { return file.substr(at, n); }

TEST_F(WaveCut, ReadAsFarAsTheFileGoesInWholeBlocks) {
  const std::string pcm = Samples(1003);
  struct Case {
    const char* name;
    std::string file;
    size_t dataAt;   // where the samples start in the file
    DWORD size;      // what is read
    BOOL cut;
  } cases[] = {
      {"streamed: both sizes 0xFFFFFFFF",
       "RIFF" + Le32(0xFFFFFFFF) + "WAVE" + kFmtStereo16 + "data" + Le32(0xFFFFFFFF) + pcm, 44,
       1000, TRUE},
      {"streamed with a LIST first",
       "RIFF" + Le32(0xFFFFFFFF) + "WAVE" + kFmtStereo16 + kList + "data" + Le32(0xFFFFFFFF) + pcm,
       44 + kList.size(), 1000, TRUE},
      {"cut by a crash, 16-bit stereo", Unpadded(kFmtStereo16 + "data" + Le32(88200) + pcm), 44, 1000,
       TRUE},
      {"cut by a crash, 8-bit mono, one byte short", Unpadded(kFmt8 + "data" + Le32(1004) + pcm), 44,
       1003, TRUE},
      {"cut inside the first block", Unpadded(kFmtStereo16 + "data" + Le32(88200) + pcm.substr(0, 3)),
       44, 0, TRUE},
      {"only the RIFF size streamed",
       "RIFF" + Le32(0xFFFFFFFF) + "WAVE" + kFmtStereo16 + Chunk("data", pcm), 44, 1003, FALSE},
      {"a RIFF size shorter than the data", "RIFF" + Le32(40) + "WAVE" + kFmt8 + Chunk("data", pcm),
       44, 1003, FALSE},
      {"whole", Riff(kFmtStereo16 + Chunk("data", pcm)), 44, 1003, FALSE},
      // A recorder that died before it wrote its header leaves sizes of 0.
      {"data size 0, the samples after it",
       "RIFF" + Le32(36) + "WAVE" + kFmtStereo16 + "data" + Le32(0) + pcm, 44, 1000, TRUE},
      {"RIFF size 0, the data size right",
       "RIFF" + Le32(0) + "WAVE" + kFmtStereo16 + Chunk("data", pcm) + kList, 44, 1003, TRUE},
      {"both sizes 0", "RIFF" + Le32(0) + "WAVE" + kFmt8 + "data" + Le32(0) + pcm, 44, 1003, TRUE},
      // An empty data chunk that chunks follow is empty.
      {"data size 0, chunks after it",
       Riff(kFmtStereo16 + Chunk("data", "") + kList + Chunk("JUNK", "abc")), 44, 0, FALSE},
      // A coding that gives no sample size may say blocks of 0: cut in bytes.
      {"cut, blocks of 0",
       Unpadded(Chunk("fmt ", Le16(0x55) + Le16(2) + Le32(44100) + Le32(16000) + Le16(0) + Le16(0)) +
                "data" + Le32(5000) + pcm),
       44, 1003, TRUE},
  };
  for (const Case& c : cases) {
    Spit(path, c.file);
    // The size told by a format-only read is the size then read, so a
    // paste makes room for exactly what arrives.
    ASSERT_EQ(Read(WAVE_FORMAT_ONLY), WF_OK) << c.name;
    EXPECT_EQ(dataSize, c.size) << c.name;
    EXPECT_EQ(LastWaveReadCut(), c.cut) << c.name;
    Free();
    ASSERT_EQ(Read(), WF_OK) << c.name;
    EXPECT_EQ(dataSize, c.size) << c.name;
    EXPECT_EQ(GlobalSize(data), c.size) << c.name;
    EXPECT_TRUE(Bytes(data) == Tail(c.file, c.dataAt, c.size)) << c.name;
    EXPECT_EQ(LastWaveReadCut(), c.cut) << c.name;
    Free();
  }
}

TEST_F(WaveCut, TheCutIsToldByTheLastReadOnly) {
  Spit(path, Riff(kFmt8 + Chunk("data", Samples(10), 20)));
  ASSERT_EQ(Read(), WF_OK);
  EXPECT_TRUE(LastWaveReadCut());
  Free();
  // A read that fails, then one of a whole file, each say no cut.
  std::string other = dir / "none.wav";
  EXPECT_EQ(ReadWaveFile(other.c_str(), &format, &formatSize, &data, &dataSize, 0), WF_CANNOT_OPEN);
  EXPECT_FALSE(LastWaveReadCut());
  ASSERT_EQ(Read(), WF_OK);
  Free();
  Spit(path, Riff(kFmt8 + Chunk("data", Samples(10))));
  ASSERT_EQ(Read(), WF_OK);
  EXPECT_FALSE(LastWaveReadCut());
}

TEST_F(WaveCut, IntoTheCallersBlockAtAnOffset) {
  const std::string file = Riff(kFmtStereo16 + Chunk("data", Samples(201), 0xFFFFFFFF));
  Spit(path, file);
  HGLOBAL mine = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 300);
  data = mine;
  ASSERT_EQ(Read(100), WF_OK);
  EXPECT_EQ(dataSize, 200u);
  EXPECT_EQ(data, mine);
  std::string got = Bytes(mine);
  EXPECT_TRUE(got.substr(0, 100) == std::string(100, 0));
  EXPECT_TRUE(got.substr(100) == file.substr(44, 200));
}

TEST_F(WaveCut, Rf64) {
  const std::string pcm = Samples(1000);
  const std::string fmt24 = Chunk("fmt ", Fmt16(1, 2, 48000, 24));
  struct Case {
    const char* name;
    std::string file;
    WORD status;
    DWORD size;
    BOOL cut;
  } cases[] = {
      {"data size in ds64", Rf64(kFmt8 + "data" + Le32(0xFFFFFFFF) + pcm, 1000), WF_OK, 1000, FALSE},
      {"data size in both", Rf64(kFmt8 + Chunk("data", pcm), 1000), WF_OK, 1000, FALSE},
      {"a chunk between", Rf64(kFmt8 + kList + "data" + Le32(0xFFFFFFFF) + pcm, 1000), WF_OK, 1000,
       FALSE},
      {"BW64", Rf64(kFmt8 + "data" + Le32(0xFFFFFFFF) + pcm, 1000, "BW64"), WF_OK, 1000, FALSE},
      {"ds64 says less than the file holds", Rf64(kFmt8 + "data" + Le32(0xFFFFFFFF) + pcm, 600),
       WF_OK, 600, FALSE},
      {"cut short: ds64 says 5 GB", Rf64(fmt24 + "data" + Le32(0xFFFFFFFF) + pcm, 5000000000ULL),
       WF_OK, 996, TRUE},
      {"no ds64", "RF64" + Le32(0xFFFFFFFF) + "WAVE" + kFmt8 + Chunk("data", pcm), WF_BAD_CHUNK, 0,
       FALSE},
      {"ds64 too short", "RF64" + Le32(0xFFFFFFFF) + "WAVE" + Chunk("ds64", Le64(0) + Le64(0)) +
       kFmt8 + Chunk("data", pcm), WF_BAD_CHUNK, 0, FALSE},
      {"RF64 of another form", "RF64" + Rf64(kFmt8 + Chunk("data", pcm), 1000).substr(4, 4) + "AVI " +
       Rf64(kFmt8 + Chunk("data", pcm), 1000).substr(12), WF_BAD_CHUNK, 0, FALSE},
  };
  for (const Case& c : cases) {
    Spit(path, c.file);
    EXPECT_EQ(Read(), c.status) << c.name;
    EXPECT_EQ(dataSize, c.size) << c.name;
    if (c.status == WF_OK) {
      EXPECT_TRUE(Bytes(data) == c.file.substr(c.file.size() - pcm.size(), c.size)) << c.name;
      EXPECT_EQ(LastWaveReadCut(), c.cut) << c.name;
    } else {
      EXPECT_EQ(format, 0) << c.name;
      EXPECT_EQ(data, 0) << c.name;
    }
    Free();
  }
}

// Nothing can be played or drawn from these; each is refused as a file
// not in proper form, and nothing of it is kept.
TEST_F(WaveCut, FormatsWithoutSoundAreRefused) {
  auto raw = [](uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits) {
    return FormatRecordBytes(tag, channels, rate, bits, align);
  };
  struct Case {
    const char* name;
    std::string fmt;
    WORD status;
  } cases[] = {
      {"no channels", raw(1, 0, 8000, 1, 8), WF_BAD_CHUNK},
      {"rate 0", raw(1, 1, 0, 1, 8), WF_BAD_CHUNK},
      {"block align 0", raw(1, 1, 8000, 0, 8), WF_BAD_CHUNK},
      {"16-bit stereo in 2 bytes", raw(1, 2, 8000, 2, 16), WF_BAD_CHUNK},
      {"extensible 24-bit stereo in 3 bytes",
       FmtExtensible(1, 2, 48000, 24, 24, 3).replace(12, 2, Le16(3)), WF_BAD_CHUNK},
      {"float mono in 2 bytes", raw(3, 1, 8000, 2, 32), WF_BAD_CHUNK},
      {"IMA stereo in blocks of 0", raw(0x11, 2, 8000, 0, 4) + Le16(2) + Le16(505), WF_BAD_CHUNK},
      // The same records with room for their samples are read.
      {"16-bit stereo in 4 bytes", raw(1, 2, 8000, 4, 16), WF_OK},
      {"rate 0xFFFFFFFF", raw(1, 1, 0xFFFFFFFF, 1, 8), WF_OK},
      {"IMA stereo in blocks of 512", raw(0x11, 2, 8000, 512, 4) + Le16(2) + Le16(505), WF_OK},
  };
  for (const Case& c : cases) {
    Spit(path, Riff(Chunk("fmt ", c.fmt) + Chunk("data", Samples(1024))));
    EXPECT_EQ(Read(), c.status) << c.name;
    EXPECT_EQ(Read(WAVE_FORMAT_ONLY), c.status) << c.name;
    if (c.status != WF_OK) {
      EXPECT_EQ(format, 0) << c.name;
      EXPECT_EQ(data, 0) << c.name;
      EXPECT_EQ(dataSize, 0u) << c.name;
    } else {
      EXPECT_EQ(Bytes(format), c.fmt) << c.name;
    }
    Free();
  }
}

// Every allocation and every read of the new paths failing in turn: each
// run ends in a status and nothing kept, or in the whole read; the
// caller's block is never touched by a failed one.
TEST_F(WaveCut, FaultSweeps) {
  // Longer than the file layer's buffer, so a read can fail inside the samples.
  const std::string pcm = Samples(200000);
  const std::string files[] = {
      "RIFF" + Le32(0xFFFFFFFF) + "WAVE" + kFmtStereo16 + kList + "data" + Le32(0xFFFFFFFF) + pcm,
      Riff(Chunk("fmt ", FmtExtensible(3, 2, 48000, 32, 32, 3)) + Chunk("data", pcm, 1 << 20)),
      Rf64(kFmt8 + kList + "data" + Le32(0xFFFFFFFF) + pcm, 1ULL << 33),
  };
  const char* names[] = {"streamed", "cut extensible float", "cut RF64"};
  for (int f = 0; f < 3; f++) {
    Spit(path, files[f]);
    ASSERT_EQ(Read(), WF_OK) << names[f];
    const std::string want = Bytes(data);
    const DWORD wantSize = dataSize;
    Free();
    for (int kind = 0; kind < 2; kind++) {
      bool done = false;
      for (int n = 1; n < 50 && !done; n++) {
        const std::string before(wantSize + 10, 'c');
        HGLOBAL mine = GlobalAlloc(GMEM_MOVEABLE, before.size());
        memcpy(GlobalLock(mine), before.data(), before.size());
        GlobalUnlock(mine);
        for (int into = 0; into < 2 && !done; into++) {
          data = into ? mine : 0;
          if (kind == 0) KernelFailAllocation(n);
          else KernelFailRead(n);
          WORD rc = Read(into ? 5 : 0);
          int left = kind == 0 ? KernelFailAllocation(0) : KernelFailRead(0);
          if (kind == 0) EXPECT_EQ(rc == WF_OK, left > 0);
          SCOPED_TRACE(std::string(names[f]) + (kind ? " read " : " allocation ") +
                       std::to_string(n) + (into ? " into the caller's block" : ""));
          // The sweep is over when the operation made fewer transfers
          // than the one set to fail.
          if (left > 0 && into) done = true;
          if (rc == WF_OK) {
            // A failure the layer below rode over (a read at the end of
            // the file, after all was read) must still give it all.
            EXPECT_EQ(dataSize, wantSize);
            EXPECT_TRUE(Bytes(data).substr(into ? 5 : 0, wantSize) == want);
            EXPECT_TRUE(LastWaveReadCut());
          } else {
            // No memory says so; a disk that fails leaves a chunk unread
            // or unfound, both told as a file not in proper form.
            if (kind == 0) EXPECT_EQ(rc, WF_NO_MEMORY);
            else EXPECT_TRUE(rc == WF_BAD_CHUNK || rc == WF_SHORT_READ) << rc;
            EXPECT_EQ(format, 0);
            EXPECT_EQ(dataSize, 0u);
            EXPECT_FALSE(LastWaveReadCut());
            EXPECT_EQ(data, into ? mine : 0);
            // A disk that fails inside the samples may have left some of
            // them in the room they were for (the callers put that right);
            // nothing outside it is touched.
            if (into) {
              std::string now = Bytes(mine);
              EXPECT_TRUE(now.substr(0, 5) == before.substr(0, 5));
              EXPECT_TRUE(now.substr(5 + wantSize) == before.substr(5 + wantSize));
              if (kind == 0) EXPECT_TRUE(now == before);
            }
          }
          if (!into && data) GlobalFree(data);
          if (format) GlobalFree(format);
          format = data = 0;
        }
        GlobalFree(mine);
      }
      EXPECT_TRUE(done) << names[f] << (kind ? " reads" : " allocations");
    }
  }
}

}  // namespace
