// The compression table: the records its rules build (arithmetic widths,
// truncation, the extra bytes by record size), its lists and labels, and
// the six searches with their different ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/Format.h"
#include "wavefile/WaveFile.h"

namespace {

const CompressionEntry* Entry(const char* name) {
  int i = FindCompressionByName(name);
  return i < 0 ? nullptr : &CompressionTable[i];
}

// A record built from an entry and the rows holding these values; the
// unwritten bytes keep the filler 0xEE.
WaveFormatRecord Build(const char* name, WORD channels, DWORD rate, WORD bits, UINT size = 20) {
  WaveFormatRecord r;
  std::memset(&r, 0xEE, sizeof r);
  const CompressionEntry* e = Entry(name);
  EXPECT_NE(e, nullptr) << name;
  if (!e) return r;
  int k = FindValueRow(e->channels, channels), q = FindRateRow(e->rates, rate),
      s = FindValueRow(e->sizes, bits);
  EXPECT_TRUE(k >= 0 && q >= 0 && s >= 0) << name << " has no row for " << channels << "/" << rate
                                          << "/" << bits;
  if (k < 0 || q < 0 || s < 0) return r;
  BuildFormatRecord(e, &e->channels[k], &e->rates[q], &e->sizes[s], (BYTE*)&r, size);
  return r;
}

struct RecordCase {
  const char* name;
  WORD channels;
  DWORD rate;
  WORD bits;
  WORD tag;
  DWORD avgBytes;
  WORD blockAlign;
  WORD cbSize;
};

TEST(CompressionTable, RulesCompleteTheRecord) {
  const RecordCase cases[] = {
      {"PCM", 1, 8000, 8, 1, 8000, 1, 0},
      {"PCM", 2, 44100, 16, 1, 176400, 4, 0},
      {"A-Law", 2, 22050, 8, 6, 44100, 2, 0},
      {"Mu-Law", 1, 11025, 16, 7, 22050, 2, 0},
      // 33075 / 8 truncated; 3 bits mono aligns on 3 bytes.
      {"OKI ADPCM", 1, 11025, 3, 0x10, 4134, 3, 2},
      // 4 bits align on 1 byte whatever the channels (not 8).
      {"OKI ADPCM", 2, 11025, 4, 0x10, 11025, 1, 2},
      {"OKI ADPCM", 2, 8000, 2, 0x10, 4000, 4, 2},
      {"DVI ADPCM", 2, 22050, 4, 0x11, 22050, 1, 2},
      {"CVSD", 2, 14400, 1, 5, 3600, 2048, 0},
      {"CVSD", 1, 14400, 1, 5, 1800, 2048, 0},
      {"CVSD", 1, 38400, 1, 5, 4800, 2048, 0},
      // RELP stores 2 bits under the label "1.65 bit"; fixed rate and align.
      {"RELP", 1, 8000, 2, 0x35, 1650, 33, 0},
      {"ZEL ADPCM", 1, 44100, 3, 0x36, 16537, 3, 0},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.rate) + " " + std::to_string(c.bits));
    WaveFormatRecord r = Build(c.name, c.channels, c.rate, c.bits);
    EXPECT_EQ(r.wFormatTag, c.tag);
    EXPECT_EQ(r.nChannels, c.channels);
    EXPECT_EQ(r.nSamplesPerSec, c.rate);
    EXPECT_EQ(r.wBitsPerSample, c.bits);
    EXPECT_EQ(r.nAvgBytesPerSec, c.avgBytes);
    EXPECT_EQ(r.nBlockAlign, c.blockAlign);
    EXPECT_EQ(r.cbSize, c.cbSize);
    // Only the ADPCM rule with its extra word writes the last two bytes.
    EXPECT_EQ(r.extraData, c.cbSize ? 0 : 0xEEEE);
  }
}

TEST(CompressionTable, RuleArithmetic) {
  // Whole bytes: bits round up to whole bytes.
  EXPECT_EQ(WholeByteAvg(8000, 2, 12), 32000u);
  EXPECT_EQ(WholeByteAlign(2, 12), 4);
  // The 32-bit product first, then the division: no early truncation.
  EXPECT_EQ(PackedBitsAvg(11025, 1, 3), 33075u / 8);
  EXPECT_EQ(PackedBitsAvg(7, 1, 3), 2u);  // 21 / 8, where 7 / 8 * 3 would give 0
  EXPECT_EQ(AdpcmAlign(2, 3), 6);
  EXPECT_EQ(AdpcmAlign(2, 4), 1);
  // CVSD divides the rate first: 14407 / 8 = 1800, times 2.
  EXPECT_EQ(CvsdAvg(14407, 2, 1), 3600u);
  EXPECT_EQ(CvsdAvg(14400, 1, 2), 0u);
  EXPECT_EQ(CvsdAlign(1, 1), 2048);
  EXPECT_EQ(CvsdAlign(2, 16), 2048);
  EXPECT_EQ(RelpAvg(44100, 2, 16), 1650u);
  EXPECT_EQ(RelpAlign(2, 16), 33);
  // 32-bit results keep their low 32 bits.
  EXPECT_EQ(WholeByteAvg(0x80000000u, 2, 8), 0u);
  EXPECT_EQ(PackedBitsAvg(0x40000000u, 2, 4), (DWORD)(0x40000000u * 8u) / 8u);
}

TEST(CompressionTable, ExtraBytesFollowTheRecordSize) {
  struct Case {
    ExtraBytesRule rule;
    UINT size;
    WORD cbSize, extra;
  } cases[] = {
      {AdpcmExtraWord, 20, 2, 0},
      {AdpcmExtraWord, 19, 0xEEEE, 0xEEEE},
      {AdpcmExtraWord, 18, 0xEEEE, 0xEEEE},
      {NoExtraBytes, 20, 0, 0xEEEE},
      {NoExtraBytes, 18, 0, 0xEEEE},
      {NoExtraBytes, 17, 0xEEEE, 0xEEEE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    WaveFormatRecord r;
    std::memset(&r, 0xEE, sizeof r);
    c.rule((BYTE*)&r, c.size);
    EXPECT_EQ(r.cbSize, c.cbSize);
    EXPECT_EQ(r.extraData, c.extra);
  }
}

TEST(CompressionTable, BuildWritesNothingPastTheRecordSize) {
  // A DVI record of 18 bytes keeps its count; one of 16 bytes (a file's
  // short record) gets the fields up to the bits and no more.
  WaveFormatRecord r = Build("DVI ADPCM", 2, 22050, 4, 18);
  EXPECT_EQ(r.nBlockAlign, 1);
  EXPECT_EQ(r.cbSize, 0xEEEE);
  r = Build("PCM", 2, 44100, 16, 16);
  EXPECT_EQ(r.wBitsPerSample, 16);
  EXPECT_EQ(r.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(r.cbSize, 0xEEEE);
  r = Build("PCM", 2, 44100, 16, 6);
  EXPECT_EQ(r.nChannels, 2);
  EXPECT_EQ(r.nSamplesPerSec, 0xEEEEEEEEu);
  EXPECT_EQ(r.nAvgBytesPerSec, 0xEEEEEEEEu);
}

template <typename Row>
std::vector<std::string> Labels(const Row* rows) {
  std::vector<std::string> out;
  for (int i = 0; rows[i].value; i++) out.push_back(rows[i].label);
  return out;
}

TEST(CompressionTable, EntriesListsAndLabels) {
  using V = std::vector<std::string>;
  const V names = {"PCM",       "CVSD",      "A-Law", "Mu-Law",
                   "OKI ADPCM", "DVI ADPCM", "RELP",  "ZEL ADPCM"};
  const WORD tags[] = {1, 5, 6, 7, 16, 17, 53, 54};
  for (int i = 0; i < COMPRESSION_COUNT; i++) {
    EXPECT_EQ(CompressionTable[i].name, names[i]);
    EXPECT_EQ(CompressionTable[i].tag, tags[i]);
  }
  EXPECT_EQ(CompressionTable[COMPRESSION_COUNT].tag, 0);
  EXPECT_STREQ(CompressionTable[COMPRESSION_COUNT].name, "");

  const V standard = {"8,000 Hz", "11,025 Hz", "22,050 Hz", "44,100 Hz"};
  const V cvsd = {"14,400 Hz", "19,200 Hz", "24,000 Hz", "28,800 Hz", "33,600 Hz", "38,400 Hz"};
  struct Lists {
    const char* name;
    V channels, rates, sizes;
  } want[] = {
      {"PCM", {"1 (Mono)", "2 (Stereo)"}, standard, {"8 bit", "16 bit"}},
      {"CVSD", {"1 (Mono)", "2 (Stereo)"}, cvsd, {"1 bit"}},
      {"A-Law", {"1 (Mono)", "2 (Stereo)"}, standard, {"8 bit", "16 bit"}},
      {"Mu-Law", {"1 (Mono)", "2 (Stereo)"}, standard, {"8 bit", "16 bit"}},
      {"OKI ADPCM", {"1 (Mono)", "2 (Stereo)"}, standard, {"2 bit", "3 bit", "4 bit"}},
      {"DVI ADPCM", {"1 (Mono)", "2 (Stereo)"}, standard, {"2 bit", "3 bit", "4 bit"}},
      {"RELP", {"1 (Mono)"}, {"8,000 Hz"}, {"1.65 bit"}},
      {"ZEL ADPCM", {"1 (Mono)"}, standard, {"2 bit", "3 bit", "4 bit"}},
  };
  for (const Lists& l : want) {
    SCOPED_TRACE(l.name);
    const CompressionEntry* e = Entry(l.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Labels(e->channels), l.channels);
    EXPECT_EQ(Labels(e->rates), l.rates);
    EXPECT_EQ(Labels(e->sizes), l.sizes);
    EXPECT_EQ(RowCount(e->rates), (int)l.rates.size());
  }
  // The values under the labels.
  EXPECT_EQ(CvsdRates[5].value, 38400u);
  EXPECT_EQ(RelpSizes[0].value, 2);
  EXPECT_EQ(MonoStereoChannels[1].value, 2);
  EXPECT_EQ(AdpcmSizes[2].value, 4);
  EXPECT_EQ(CompressionTable[6].extraBytes, NoExtraBytes);
  EXPECT_EQ(CompressionTable[5].extraBytes, AdpcmExtraWord);
  EXPECT_EQ(CompressionTable[7].extraBytes, NoExtraBytes);  // ZEL ADPCM has no extra word
}

TEST(CompressionTable, SearchesAndTheirEnds) {
  // By tag: stops at the end entry, so tag 0 is not found.
  EXPECT_EQ(FindCompressionByTag(1), 0);
  EXPECT_EQ(FindCompressionByTag(0x36), 7);
  EXPECT_EQ(FindCompressionByTag(2), -1);
  EXPECT_EQ(FindCompressionByTag(0), -1);
  // By name: exact and case-sensitive; the end entry's empty name is no entry.
  EXPECT_EQ(FindCompressionByName("RELP"), 6);
  EXPECT_EQ(FindCompressionByName("relp"), -1);
  EXPECT_EQ(FindCompressionByName("PCM "), -1);
  EXPECT_EQ(FindCompressionByName(""), -1);
  // Rates: 0 is the end, never a row.
  EXPECT_EQ(FindRateRow(StandardRates, 22050), 2);
  EXPECT_EQ(FindRateRow(StandardRates, 48000), -1);
  EXPECT_EQ(FindRateRow(StandardRates, 0), -1);
  EXPECT_EQ(FindRateRow(CvsdRates, 8000), -1);
  // Values: the end row is compared like the others.
  EXPECT_EQ(FindValueRow(MonoStereoChannels, 2), 1);
  EXPECT_EQ(FindValueRow(MonoStereoChannels, 3), -1);
  EXPECT_EQ(FindValueRow(MonoStereoChannels, 0), 2);
  EXPECT_EQ(FindValueRow(MonoChannels, 2), -1);
  EXPECT_EQ(FindValueRow(AdpcmSizes, 0), 3);
  EXPECT_EQ(FindValueRow(RelpSizes, 2), 0);
  // Labels: exact, case-sensitive, stopping at the end row.
  EXPECT_EQ(FindRateByLabel(CvsdRates, "24,000 Hz"), 2);
  EXPECT_EQ(FindRateByLabel(StandardRates, "24,000 Hz"), -1);
  EXPECT_EQ(FindRateByLabel(StandardRates, "8000 Hz"), -1);
  EXPECT_EQ(FindRateByLabel(StandardRates, ""), -1);
  EXPECT_EQ(FindSizeByLabel(RelpSizes, "1.65 bit"), 0);
  EXPECT_EQ(FindSizeByLabel(AdpcmSizes, "4 bit"), 2);
  EXPECT_EQ(FindSizeByLabel(AdpcmSizes, "4 Bit"), -1);
  EXPECT_EQ(FindSizeByLabel(WholeByteSizes, ""), -1);
}

}  // namespace
