// A-law and mu-law conversion: the published code points, every code
// surviving a round trip, and encoding that keeps order and clips.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/mmsystem/wavedrv.h"

namespace {

TEST(G711, KnownCodePoints) {
  struct {
    uint8_t code;
    int16_t alaw;
    int16_t mulaw;
  } cases[] = {
      {0xD5, 8, 716},    {0x55, -8, -716},  {0xAA, 32256, 5372},  {0x2A, -32256, -5372},
      {0xFF, 848, 0},    {0x7F, -848, 0},   {0x80, 5504, 32124},  {0x00, -5504, -32124},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << int(c.code));
    EXPECT_EQ(AlawToLinear(c.code), c.alaw);
    EXPECT_EQ(MulawToLinear(c.code), c.mulaw);
  }
  EXPECT_EQ(LinearToAlaw(0), 0xD5);
  EXPECT_EQ(LinearToAlaw(-1), 0x55);
  EXPECT_EQ(LinearToMulaw(0), 0xFF);
  EXPECT_EQ(LinearToAlaw(32767), 0xAA);
  EXPECT_EQ(LinearToAlaw(-32768), 0x2A);
  EXPECT_EQ(LinearToMulaw(32767), 0x80);
  EXPECT_EQ(LinearToMulaw(-32768), 0x00);
}

TEST(G711, EveryCodeSurvivesARoundTrip) {
  for (int c = 0; c < 256; c++) {
    SCOPED_TRACE(c);
    EXPECT_EQ(LinearToAlaw(AlawToLinear((uint8_t)c)), c);
    // mu-law has two codes for zero (0x7F, 0xFF); zero encodes as 0xFF.
    uint8_t expected = c == 0x7F ? 0xFF : (uint8_t)c;
    EXPECT_EQ(LinearToMulaw(MulawToLinear((uint8_t)c)), expected);
  }
}

TEST(G711, EncodingKeepsOrderAndStaysNearTheSample) {
  int prevA = AlawToLinear(LinearToAlaw(-32768));
  int prevU = MulawToLinear(LinearToMulaw(-32768));
  for (int s = -32768; s <= 32767; s++) {
    int a = AlawToLinear(LinearToAlaw((int16_t)s));
    int u = MulawToLinear(LinearToMulaw((int16_t)s));
    ASSERT_GE(a, prevA) << s;
    ASSERT_GE(u, prevU) << s;
    // Within one step of the segment: 1/16 of the magnitude plus the
    // smallest step, and never further than the clip level allows.
    int mag = s < 0 ? -s : s;
    if (mag < 32000) {
      ASSERT_LE(std::abs(a - s), mag / 16 + 16) << s;
      ASSERT_LE(std::abs(u - s), mag / 16 + 8) << s;
    }
    prevA = a;
    prevU = u;
  }
}

}  // namespace
