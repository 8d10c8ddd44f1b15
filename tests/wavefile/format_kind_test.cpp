// What the classifier makes of format records: the plain tags, extensible
// headers after their subformat, and the headers that carry no sound.
#include <gtest/gtest.h>

#include "wave_bytes.h"
#include "core/FormatKind.h"

namespace {

// A record with the 16 leading fields as given (block align not derived).
std::string Raw(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits) {
  // The two orders differ: Raw takes the block align before the bits, FormatRecordBytes takes the
  // bits before the align. Both are 16-bit numbers, so a swapped pair would compile without a
  // word.
  return FormatRecordBytes(tag, channels, rate, bits, align);
}

// The record must be long enough to classify, since a FALSE return counts as a test failure here.
// TRUE doesn't mean the header is playable: the records without sound pass through here too and
// differ only in k.sound.
FormatKind Kind(const std::string& r) {
  FormatKind k;
  EXPECT_TRUE(ClassifyFormat((const BYTE*)r.data(), (DWORD)r.size(), &k));
  return k;
}

TEST(FormatKind, Encodings) {
  struct Case {
    const char* name;
    std::string record;
    // The tag that decides the encoding: the record's own tag, or the one inside the subformat
    // when the extensible fields could be read. The short extensible record has none to read, so
    // it keeps 0xFFFE and extensible stays FALSE.
    WORD subTag;
    int encoding;
    BOOL extensible, linear;
    // sampleBytes is the room one channel's sample takes, rounded up to whole bytes (12 bits take
    // 2), and is 0 in the rows that are not linear. validBits may be smaller than the container,
    // as with 20 in 24; an extensible record that gives 0 gets the container's 16.
    WORD sampleBytes, validBits;
  } cases[] = {
      {"PCM 8", Fmt16(1, 1, 8000, 8), 1, FE_PCM, FALSE, TRUE, 1, 8},
      {"PCM 16 with extra count", Fmt16(1, 2, 44100, 16) + Le16(0), 1, FE_PCM, FALSE, TRUE, 2, 16},
      {"PCM 24", Fmt16(1, 2, 48000, 24), 1, FE_PCM, FALSE, TRUE, 3, 24},
      {"PCM 32", Fmt16(1, 1, 48000, 32), 1, FE_PCM, FALSE, TRUE, 4, 32},
      {"PCM 12 in 2 bytes", Fmt16(1, 1, 8000, 12), 1, FE_PCM, FALSE, TRUE, 2, 12},
      {"PCM 40 is not linear", Fmt16(1, 1, 8000, 40), 1, FE_PCM, FALSE, FALSE, 0, 40},
      {"float 32", Fmt16(3, 2, 44100, 32), 3, FE_FLOAT, FALSE, TRUE, 4, 32},
      {"float 64", Fmt16(3, 1, 44100, 64), 3, FE_FLOAT, FALSE, TRUE, 8, 64},
      {"float 16 is not linear", Fmt16(3, 1, 44100, 16), 3, FE_FLOAT, FALSE, FALSE, 0, 16},
      {"A-law", Fmt16(6, 1, 8000, 8), 6, FE_ALAW, FALSE, TRUE, 1, 8},
      {"mu-law", Fmt16(7, 2, 8000, 8), 7, FE_MULAW, FALSE, TRUE, 1, 8},
      {"MS ADPCM", Raw(2, 1, 8000, 256, 4) + Le16(32) + std::string(32, 0), 2, FE_MS_ADPCM, FALSE,
       FALSE, 0, 4},
      {"IMA ADPCM", Raw(0x11, 2, 8000, 512, 4) + Le16(2) + Le16(505), 0x11, FE_IMA_ADPCM, FALSE,
       FALSE, 0, 4},
      {"GSM", Raw(49, 1, 8000, 65, 0), 49, FE_OTHER, FALSE, FALSE, 0, 0},
      {"extensible PCM 24 in 24", FmtExtensible(1, 2, 48000, 24, 24, 3), 1, FE_PCM, TRUE, TRUE, 3,
       24},
      {"extensible PCM 20 in 24", FmtExtensible(1, 6, 48000, 24, 20, 0x3F), 1, FE_PCM, TRUE, TRUE,
       3, 20},
      {"extensible PCM, valid bits 0", FmtExtensible(1, 1, 8000, 16, 0, 0), 1, FE_PCM, TRUE, TRUE,
       2, 16},
      {"extensible float", FmtExtensible(3, 2, 96000, 32, 32, 3), 3, FE_FLOAT, TRUE, TRUE, 4, 32},
      {"extensible mu-law", FmtExtensible(7, 1, 8000, 8, 8, 4), 7, FE_MULAW, TRUE, TRUE, 1, 8},
      {"extensible, short record", Fmt16(0xFFFE, 2, 44100, 16) + Le16(0), 0xFFFE, FE_OTHER, FALSE,
       FALSE, 0, 16},
  };
  for (const Case& c : cases) {
    FormatKind k = Kind(c.record);
    EXPECT_EQ(k.subTag, c.subTag) << c.name;
    EXPECT_EQ(k.encoding, c.encoding) << c.name;
    EXPECT_EQ(k.extensible, c.extensible) << c.name;
    EXPECT_EQ(k.linear, c.linear) << c.name;
    EXPECT_EQ(k.sampleBytes, c.sampleBytes) << c.name;
    EXPECT_EQ(k.validBits, c.validBits) << c.name;
    // Sound and linear are separate answers: 40-bit PCM, 16-bit float and the ADPCM rows are not
    // linear, yet their headers still count as sound.
    EXPECT_TRUE(k.sound) << c.name;
  }
}

TEST(FormatKind, ExtensibleFields) {
  FormatKind k = Kind(FmtExtensible(1, 6, 48000, 24, 20, 0x3F));
  EXPECT_EQ(k.tag, 0xFFFE);
  EXPECT_EQ(k.channels, 6);
  EXPECT_EQ(k.rate, 48000u);
  // 6 channels of 3 bytes each make 18; the 20 valid bits don't shrink the block.
  EXPECT_EQ(k.blockAlign, 18);
  EXPECT_EQ(k.bits, 24);
  EXPECT_EQ(k.channelMask, 0x3Fu);

  // A GUID of another family, or a base GUID with a tag above 16 bits, is
  // no family the program knows.
  std::string other = FmtExtensible(1, 2, 44100, 16, 16, 3);
  // Flips a bit in the last of the GUID's 16 bytes. The tag bytes at its front still say 1, so a
  // classifier that looked only at them would answer PCM.
  other[WFR_SUBFORMAT + 15] ^= 1;
  EXPECT_EQ(Kind(other).subTag, 0xFFFE);
  EXPECT_EQ(Kind(other).encoding, FE_OTHER);
  std::string wide = FmtExtensible(1, 2, 44100, 16, 16, 3);
  // The GUID starts with a 32-bit little-endian number, which this turns from 1 into 0x00010001.
  // Its low 16 bits are still 1, so the upper half has to be checked as well.
  wide[WFR_SUBFORMAT + 2] = 1;
  EXPECT_EQ(Kind(wide).encoding, FE_OTHER);
}

// The rows agree with one rule: channels and rate are not 0, and a block holds at least channels *
// bits / 8 bytes. Stereo at 24 bits needs 6, so 5 fails and 8 passes; IMA stereo at 4 bits needs
// just 1. With bits 0 the need is 0, so even block align 0 passes. The extensible row overwrites
// the align at offset 12 with 17, one less than the 18 needed.
TEST(FormatKind, HeadersWithoutSound) {
  struct Case {
    const char* name;
    std::string record;
    BOOL sound;
  } cases[] = {
      {"no channels", Raw(1, 0, 8000, 1, 8), FALSE},
      {"rate 0", Raw(1, 1, 0, 1, 8), FALSE},
      {"block align 0", Raw(1, 1, 8000, 0, 8), FALSE},
      {"16-bit stereo in 3 bytes", Raw(1, 2, 8000, 3, 16), FALSE},
      {"16-bit stereo in 4 bytes", Raw(1, 2, 8000, 4, 16), TRUE},
      {"24-bit stereo in 5 bytes", Raw(1, 2, 8000, 5, 24), FALSE},
      {"24-bit stereo in 8 bytes", Raw(1, 2, 8000, 8, 24), TRUE},
      {"float stereo in 7 bytes", Raw(3, 2, 8000, 7, 32), FALSE},
      {"extensible 6 channels in 17 bytes",
       FmtExtensible(1, 6, 48000, 24, 24, 0x3F).replace(12, 2, Le16(17)), FALSE},
      {"IMA stereo in 1 byte", Raw(0x11, 2, 8000, 1, 4), TRUE},
      {"IMA stereo in block 0", Raw(0x11, 2, 8000, 0, 4), FALSE},
      {"GSM, bits 0, block 65", Raw(49, 1, 8000, 65, 0), TRUE},
      {"MPEG, bits 0, block 0", Raw(0x55, 2, 48000, 0, 0), TRUE},
      {"PCM 0 bits, block 0", Raw(1, 1, 8000, 0, 0), TRUE},
      {"rate 0xFFFFFFFF", Raw(1, 1, 0xFFFFFFFF, 1, 8), TRUE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Kind(c.record).sound, c.sound) << c.name;
    // The shortcut that takes only the record has to agree with the classifier's own flag on each
    // row.
    EXPECT_EQ(FormatRecordIsSound((const BYTE*)c.record.data(), (DWORD)c.record.size()), c.sound)
        << c.name;
  }
  FormatKind k;
  // One byte short of the 16 leading fields, which cuts the bits field in half.
  std::string shortRecord = Raw(1, 1, 8000, 1, 8).substr(0, 15);
  EXPECT_FALSE(ClassifyFormat((const BYTE*)shortRecord.data(), 15, &k));
  // A refused record must still leave sound FALSE in the result, not just return FALSE.
  EXPECT_FALSE(k.sound);
  EXPECT_FALSE(FormatRecordIsSound(nullptr, 0));
}

}  // namespace

namespace {

// The one reader of a record's fields reads only inside the size it is
// told, however large the buffer behind it: bytes past the size are 0xAA
// here, so a field that reaches into them reads as 0, never as 0xAAAA.
TEST(FormatRecordReader, FieldsInsideTheRecordOnly) {
  std::string bytes = Fmt16(1, 2, 44100, 16);  // align 4, 176400 bytes a second
  // These bytes really belong to the string, so a reader that goes too far gets a wrong value the
  // test can see, not memory outside the buffer.
  bytes += std::string(8, '\xAA');
  const BYTE* r = (const BYTE*)bytes.data();
  struct Case {
    const char* what;
    // size is what the reader is told, not the 24 bytes there are. In the wrapping rows,
    // 0xFFFFFFFF + 2 comes to 1 in 32 bits, which would pass a plain check of offset plus width
    // against 16.
    DWORD size, at;
    bool dword;
    DWORD want;
  } cases[] = {
      {"a word ending on the last byte", 16, WFR_BITS, false, 16},
      {"a word half past the end", 15, WFR_BITS, false, 0},
      {"a word wholly past the end", 16, WFR_EXTRACOUNT, false, 0},
      {"a dword ending on the last byte", 8, WFR_RATE, true, 44100},
      {"a dword one byte past the end", 7, WFR_RATE, true, 0},
      {"a dword three bytes past the end", 5, WFR_RATE, true, 0},
      {"an offset that wraps a 32-bit sum", 16, 0xFFFFFFFFu, false, 0},
      {"a dword offset that wraps", 16, 0xFFFFFFFEu, true, 0},
  };
  for (const Case& c : cases) {
    DWORD got = c.dword ? FormatRecordDword(r, c.size, c.at) : FormatRecordWord(r, c.size, c.at);
    EXPECT_EQ(got, c.want) << c.what;
  }
  // The size claims 16 bytes, so only a check of the pointer itself can give 0 here.
  EXPECT_EQ(FormatRecordWord(nullptr, 16, WFR_TAG), 0u);
  EXPECT_EQ(FormatRecordDword(nullptr, 16, WFR_RATE), 0u);
}

// The two fields the program divides by are never 0: a record that says 0,
// or is too short to say anything, counts as 1.
TEST(FormatRecordReader, DivisorsAreNeverZero) {
  const std::string full = Fmt16(1, 2, 44100, 16);
  const BYTE* r = (const BYTE*)full.data();
  EXPECT_EQ(FormatBlockAlign(r, 16), 4u);
  // 44100 frames of 4 bytes each.
  EXPECT_EQ(FormatAvgBytesPerSec(r, 16), 176400u);
  const std::string zero = Raw(1, 2, 0, 0, 16);  // rate, bytes a second and align 0
  EXPECT_EQ(FormatBlockAlign((const BYTE*)zero.data(), 16), 1u);
  EXPECT_EQ(FormatAvgBytesPerSec((const BYTE*)zero.data(), 16), 1u);
  // Just one of the field's two bytes lies inside the size. The full record says 4, so an answer
  // of 1 shows that the cut field was not used.
  EXPECT_EQ(FormatBlockAlign(r, WFR_BLOCKALIGN + 1), 1u) << "too short for the block align";
  EXPECT_EQ(FormatAvgBytesPerSec(r, WFR_AVGBYTES + 3), 1u) << "too short for the bytes a second";
  EXPECT_EQ(FormatBlockAlign(nullptr, 0), 1u);
}

}  // namespace
