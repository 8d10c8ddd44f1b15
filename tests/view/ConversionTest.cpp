// Conversions between pixel columns and byte offsets: double precision,
// truncation toward zero, each in its own operand order, and no division
// by a width or length of 0.
#include <gtest/gtest.h>

#include <cmath>

#include "view/ViewRecord.h"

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
  EXPECT_EQ(DrawingStyleFor(6), 6);
  EXPECT_EQ(DrawingStyleFor(7), 7);
  for (WORD tag : {0, 2, 5, 17, 53, 0xFFFF}) EXPECT_EQ(DrawingStyleFor(tag), -1) << tag;
}

}  // namespace
