// Cross-checks with an outside reader and writer, sox: what we write sox
// reads with the right format and length, and what sox writes we read
// with the right format record and sample bytes.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/kernel/kernel.h"
#include "support/global_block.h"
#include "support/scratch_dir.h"
#include "wave_bytes.h"
#include "wavefile/WaveFile.h"

namespace {

bool HaveSox() { return system("sox --version >/dev/null 2>&1") == 0; }

std::string Capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

using zt::Block;
using zt::Bytes;

// The body of the first chunk `id` at the top level of the RIFF form.
std::string TopChunk(const std::string& file, const char* id) {
  size_t at = 12;
  while (at + 8 <= file.size()) {
    uint32_t size = (uint8_t)file[at + 4] | (uint8_t)file[at + 5] << 8 |
                    (uint8_t)file[at + 6] << 16 | (uint32_t)(uint8_t)file[at + 7] << 24;
    if (file.compare(at, 4, id) == 0) return file.substr(at + 8, size);
    at += 8 + size + (size & 1);
  }
  return std::string();
}

// The sox here writes no LIST chunk of its own, so one goes in after its
// "fmt " chunk and another at the end, the RIFF size fixed to match.
std::string WithListChunks(const std::string& file) {
  std::string list = Chunk("LIST", "INFOICMT" + Le32(15) + "Recorded by sox" + std::string(1, 0));
  size_t fmtAt = file.find("fmt ");
  uint32_t fmtSize = (uint8_t)file[fmtAt + 4] | (uint8_t)file[fmtAt + 5] << 8;
  size_t after = fmtAt + 8 + fmtSize + (fmtSize & 1);
  std::string out = file.substr(0, after) + list + file.substr(after) + list;
  return out.substr(0, 4) + Le32((uint32_t)out.size() - 8) + out.substr(8);
}

class Sox : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed (scripts/install-deps.sh installs it)";
  }
  ScratchDir dir;
};

struct Format {
  const char* name;
  WORD tag;
  WORD channels;
  DWORD rate;
  WORD bits;
  const char* soxEncoding;  // as `sox --i -e` names it
  const char* soxArgs;      // to make sox write this format
};

const Format kFormats[] = {
    {"8-bit mono", 1, 1, 11025, 8, "Unsigned Integer PCM", "-r 11025 -c 1 -b 8 -e unsigned-integer"},
    {"8-bit stereo", 1, 2, 22050, 8, "Unsigned Integer PCM", "-r 22050 -c 2 -b 8 -e unsigned-integer"},
    {"16-bit mono", 1, 1, 8000, 16, "Signed Integer PCM", "-r 8000 -c 1 -b 16 -e signed-integer"},
    {"16-bit stereo", 1, 2, 44100, 16, "Signed Integer PCM", "-r 44100 -c 2 -b 16 -e signed-integer"},
    {"A-law", 6, 1, 8000, 8, "A-law", "-r 8000 -c 1 -b 8 -e a-law"},
    {"mu-law", 7, 2, 8000, 8, "u-law", "-r 8000 -c 2 -b 8 -e u-law"},
};

TEST_F(Sox, ReadsWhatWeWrite) {
  for (const Format& f : kFormats) {
    WORD align = (WORD)(f.channels * f.bits / 8);
    std::string rec = Fmt16(f.tag, f.channels, f.rate, f.bits);
    if (f.tag != 1) rec += Le16(0);  // non-PCM records carry the extra count
    const DWORD frames = 12345;      // odd byte counts for the 8-bit mono case
    std::string pcm = Samples(frames * align);
    HGLOBAL hf = Block(rec), hd = Block(pcm);
    std::string path = dir / "ours.wav";
    ASSERT_EQ(WriteWaveFile(path.c_str(), hf, (DWORD)rec.size(), hd, 0, (DWORD)pcm.size(), FALSE),
              WF_OK)
        << f.name;
    std::string q = "sox --i ";
    EXPECT_EQ(Capture(q + "-c " + path), std::to_string(f.channels)) << f.name;
    EXPECT_EQ(Capture(q + "-r " + path), std::to_string(f.rate)) << f.name;
    EXPECT_EQ(Capture(q + "-b " + path), std::to_string(f.bits)) << f.name;
    EXPECT_EQ(Capture(q + "-s " + path), std::to_string(frames)) << f.name;
    EXPECT_EQ(Capture(q + "-e " + path), f.soxEncoding) << f.name;
    // And the samples it decodes are ours: byte for byte for PCM; for the
    // companded codes (where sox re-encodes a few equivalent bytes) the
    // decoded samples equal those of our bytes given to sox as raw data.
    std::string raw = dir / "ours.raw";
    if (f.tag == 1) {
      ASSERT_EQ(system(("sox " + path + " -t raw " + raw).c_str()), 0) << f.name;
      EXPECT_EQ(Slurp(raw), pcm) << f.name;
    } else {
      Spit(raw, pcm);
      std::string fromWav = Capture("sox " + path + " -t raw -e signed -b 16 - | md5sum");
      std::string fromRaw = Capture("sox -t raw " + std::string(f.soxArgs) + " " + raw +
                                    " -t raw -e signed -b 16 - | md5sum");
      EXPECT_EQ(fromWav, fromRaw) << f.name;
    }
    GlobalFree(hf);
    GlobalFree(hd);
  }
}

TEST_F(Sox, WeReadWhatSoxWrites) {
  for (const Format& f : kFormats) {
    for (bool withList : {false, true}) {
      std::string path = dir / "sox.wav";
      std::string cmd = "sox -n ";
      cmd += std::string(f.soxArgs) + " " + path + " synth 0.25 sine 440 sine 660";
      ASSERT_EQ(system((cmd + " 2>/dev/null").c_str()), 0) << cmd;
      if (withList) {
        Spit(path, WithListChunks(Slurp(path)));
        ASSERT_EQ(Capture("sox --i -s " + path), std::to_string(f.rate / 4)) << "sox reads it still";
      }
      std::string file = Slurp(path);
      HGLOBAL hf = 0, hd = 0;
      DWORD fs = 0, ds = 0;
      ASSERT_EQ(ReadWaveFile(path.c_str(), &hf, &fs, &hd, &ds, 0), WF_OK) << f.name;
      std::string rec = Bytes(hf);
      const BYTE* r = (const BYTE*)rec.data();
      EXPECT_GE(fs, 16u);
      EXPECT_EQ(FormatRecordWord(r, fs, WFR_TAG), f.tag) << f.name;
      EXPECT_EQ(FormatRecordWord(r, fs, WFR_CHANNELS), f.channels) << f.name;
      EXPECT_EQ(FormatRecordDword(r, fs, WFR_RATE), f.rate) << f.name;
      EXPECT_EQ(FormatRecordWord(r, fs, WFR_BITS), f.bits) << f.name;
      EXPECT_EQ(FormatRecordWord(r, fs, WFR_BLOCKALIGN), f.channels * f.bits / 8) << f.name;
      EXPECT_EQ(FormatRecordDword(r, fs, WFR_AVGBYTES), f.rate * f.channels * f.bits / 8) << f.name;
      // The record is the file's "fmt " chunk exactly.
      EXPECT_EQ(TopChunk(file, "fmt "), rec) << f.name;
      // The samples are the file's "data" chunk, which sox itself decodes
      // to the same bytes for PCM.
      EXPECT_EQ(Bytes(hd), TopChunk(file, "data")) << f.name;
      if (f.tag == 1) {
        std::string raw = dir / "sox.raw";
        ASSERT_EQ(system(("sox " + path + " -t raw " + raw).c_str()), 0);
        EXPECT_EQ(Bytes(hd), Slurp(raw)) << f.name;
      }
      EXPECT_EQ(ds, (DWORD)(f.rate / 4) * f.channels * f.bits / 8) << f.name;
      GlobalFree(hf);
      GlobalFree(hd);
    }
  }
}

}  // namespace
