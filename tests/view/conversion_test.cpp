// Conversions between pixel columns and byte offsets: double precision,
// truncation toward zero, each in its own operand order, and no division
// by a width or length of 0.
#include <gtest/gtest.h>

#include <cmath>

#include "view/ViewRecord.h"
#include "wavefile/wave_bytes.h"

namespace {

struct SelCase {
  const char* what;
  int width;
  DWORD length;
  SHORT bits;
  SHORT anchor, end;
  DWORD start, stop;
};

TEST(Conversions, SelectionToBytes) {
  const SelCase cases[] = {
      {"no data", 370, 0, 8, 10, 200, 0, 0},
      {"rightward", 100, 1000, 8, 10, 25, 100, 250},
      {"leftward drag", 100, 1000, 8, 25, 10, 100, 250},
      {"8-bit stereo may be odd", 100, 1010, 8, 11, 31, 111, 313},
      {"16-bit always even", 100, 1010, 16, 11, 31, 110, 312},
      {"whole view", 370, 600000, 16, 0, 370, 0, 600000},
      {"no columns", 0, 5000, 8, 3, 9, 0, 0},
  };
  for (const SelCase& c : cases) {
    WaveformView v{};
    v.width = (SHORT)c.width;
    v.dataLength = c.length;
    v.bitsPerSample = c.bits;
    v.selAnchor = c.anchor;
    v.selEnd = c.end;
    DWORD s = 99, e = 99;
    DWORD n = SelectionBytes(&v, &s, &e);
    EXPECT_EQ(s, c.start) << c.what;
    EXPECT_EQ(e, c.stop) << c.what;
    EXPECT_EQ(n, e - s) << c.what;
    EXPECT_LE(s, e) << c.what;
  }
}

TEST(Conversions, FollowTheirOwnOperandOrder) {
  // A length that does not divide by the width, so that the order of the
  // quotient and the product decides the last bit of the result.
  const int width = 10;
  const DWORD length = 44100;
  for (int x = 0; x <= width; ++x) {
    EXPECT_EQ(SelectionStartByte(width, length, x),
              (DWORD)std::trunc((double)length / (double)width * (double)x))
        << x;
    EXPECT_EQ(ReleasePosition(width, length, x),
              (DWORD)std::trunc((double)x / (double)width * (double)length))
        << x;
  }
  // 4410 * 7 and 0.7 * 44100 part in the last bit of their double.
  EXPECT_EQ(SelectionStartByte(width, length, 7), 30870u);
  EXPECT_EQ(ReleasePosition(width, length, 7), 30869u);
  // The selection's own order: a drag to the right edge of an 11-column
  // view of 100000 bytes ends one byte short.
  WaveformView v{};
  v.width = 11;
  v.dataLength = 100000;
  v.bitsPerSample = 8;
  v.selEnd = 11;
  DWORD s, e;
  SelectionBytes(&v, &s, &e);
  EXPECT_EQ(e, 99999u);
  for (DWORD off : {0u, 1u, 4410u, 30870u, 44099u})
    EXPECT_EQ(CaretColumn(width, length, off),
              (int)std::trunc((double)width / (double)length * (double)off))
        << off;
  // The end of the data maps to one past the last column; the caret is
  // drawn on the last one, where it can be seen.
  EXPECT_EQ(CaretColumn(width, length, length), width - 1);
  EXPECT_EQ(CaretColumn(324, 1000, 1000), 323);
  EXPECT_EQ(CaretColumn(324, 1000, 997), 323);
  EXPECT_EQ(CaretColumn(324, 1000, 996), 322);
  EXPECT_EQ(CaretColumn(1, 1000, 1000), 0);
}

TEST(Conversions, ZeroWidthOrLengthNeverDivides) {
  EXPECT_EQ(CaretColumn(370, 0, 0), 0);
  EXPECT_EQ(CaretColumn(370, 0, 12345), 0);
  EXPECT_EQ(SelectionStartByte(0, 1000, 5), 0u);
  EXPECT_EQ(ReleasePosition(0, 1000, 5), 0u);
  EXPECT_EQ(SelectionStartByte(370, 0, 100), 0u);
  EXPECT_EQ(ReleasePosition(370, 0, 100), 0u);
  // A column left of the view never wraps to a huge offset.
  EXPECT_EQ(SelectionStartByte(100, 1000, -3), 0u);
}

TEST(Conversions, DrawableFormats) {
  EXPECT_EQ(DrawingStyleFor(1), 1);
  EXPECT_EQ(DrawingStyleFor(3), 3);
  EXPECT_EQ(DrawingStyleFor(6), 6);
  EXPECT_EQ(DrawingStyleFor(7), 7);
  for (WORD tag : {0, 2, 5, 17, 53, 0xFFFE, 0xFFFF}) EXPECT_EQ(DrawingStyleFor(tag), -1) << tag;
}

// Whole records: the classic ones keep the classic walk (step and
// alignment 0), the wider and the extensible ones are walked a sample and
// selected a block at a time, the rest show the picture.
TEST(Conversions, DrawingOfWholeRecords) {
  std::string adpcm = Fmt16(2, 1, 8000, 4);
  adpcm.replace(12, 2, Le16(256));
  std::string padded = Fmt16(1, 2, 48000, 24);
  padded.replace(12, 2, Le16(8));  // 24 bits in 4-byte slots: drawn by the slot
  std::string odd = Fmt16(1, 2, 48000, 24);
  odd.replace(12, 2, Le16(7));  // a block no slot size divides: not drawn
  struct Case {
    const char* name;
    std::string record;
    SHORT style;
    WORD step, alignment;
  } cases[] = {
      {"PCM 8 stereo", Fmt16(1, 2, 8000, 8), 1, 0, 0},
      {"PCM 16 stereo", Fmt16(1, 2, 44100, 16), 1, 0, 0},
      {"A-law", Fmt16(6, 1, 8000, 8), 6, 0, 0},
      {"mu-law", Fmt16(7, 2, 8000, 8), 7, 0, 0},
      {"PCM 24 stereo", Fmt16(1, 2, 48000, 24), 1, 3, 6},
      {"PCM 32 mono", Fmt16(1, 1, 48000, 32), 1, 4, 4},
      {"float 32 stereo", Fmt16(3, 2, 44100, 32), 3, 4, 8},
      {"float 64 mono", Fmt16(3, 1, 44100, 64), 3, 8, 8},
      {"extensible PCM 16 stereo", FmtExtensible(1, 2, 44100, 16, 16, 3), 1, 2, 4},
      {"extensible PCM 20 in 24, six channels", FmtExtensible(1, 6, 48000, 24, 20, 0x3F), 1, 3,
       18},
      {"extensible float", FmtExtensible(3, 2, 96000, 32, 32, 3), 3, 4, 8},
      {"extensible mu-law", FmtExtensible(7, 1, 8000, 8, 8, 4), 7, 1, 1},
      {"extensible without its extension", FmtExtensible(1, 2, 44100, 24, 24, 3).substr(0, 18),
       -1, 0, 0},
      {"MS ADPCM", adpcm, -1, 0, 0},
      {"IMA ADPCM", Fmt16(0x11, 1, 8000, 4), -1, 0, 0},
      {"PCM 24 in 4-byte slots", padded, 1, 4, 8},
      {"PCM 24 in a block of 7", odd, -1, 0, 0},
      {"PCM 40", Fmt16(1, 1, 8000, 40), -1, 0, 0},
      {"float 16", Fmt16(3, 1, 8000, 16), -1, 0, 0},
      {"too short", Fmt16(1, 1, 8000, 16).substr(0, 12), -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewDrawing d = DrawingForFormat((const BYTE*)c.record.data(), (DWORD)c.record.size());
    EXPECT_EQ(d.style, c.style);
    EXPECT_EQ(d.sampleBytes, c.step);
    EXPECT_EQ(d.alignment, c.alignment);
  }
  EXPECT_EQ(DrawingForFormat(nullptr, 0).style, -1);
}

// The selection and the position of a 24-bit stereo view lie on whole
// frames of 6 bytes, whatever column they come from.
TEST(Conversions, WideFormatsSelectWholeBlocks) {
  WaveformView v{};
  v.width = 370;
  v.dataLength = 6 * 100003;
  v.bitsPerSample = 24;
  v.sampleBytes = 3;
  v.alignment = 6;
  for (int lo = 0; lo < 370; lo += 37)
    for (int hi = lo; hi <= 370; hi += 41) {
      v.selAnchor = (SHORT)hi;
      v.selEnd = (SHORT)lo;
      DWORD s, e;
      DWORD n = SelectionBytes(&v, &s, &e);
      EXPECT_EQ(s % 6, 0u);
      EXPECT_EQ(e % 6, 0u);
      EXPECT_EQ(n, e - s);
      DWORD rawS = SelectionStartByte(370, v.dataLength, lo);
      EXPECT_LE(s, rawS);
      EXPECT_LT(rawS - s, 6u);
    }
}

}  // namespace
