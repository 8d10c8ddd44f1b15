// Byte offsets as the read-outs show them: minutes, seconds and hundredths
// truncated and running modulo one hour, or the plain number of bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/EditState.h"
#include "panel/EditPanel.h"

namespace {

std::string Shown(DWORD perSecond, WORD mode, DWORD offset, bool withFormat = true) {
  BYTE format[16] = {1, 0, 1, 0};
  memcpy(format + 8, &perSecond, 4);
  WaveEditState ws = {};
  if (withFormat) {
    ws.lpFormat = format;
    ws.formatSize = sizeof format;
  }
  WORD saved = DisplayMode;
  DisplayMode = mode;
  char text[32];
  memset(text, '#', sizeof text);
  std::string s = FormatPosition(ws, text, offset);
  DisplayMode = saved;
  return s;
}

TEST(FormatPosition, TimeAndNumbers) {
  const struct {
    DWORD perSecond;
    WORD mode;
    DWORD offset;
    const char* text;
  } cases[] = {
      {8000, 0, 8000, "00:01.00"},
      {8000, 0, 7999, "00:00.99"},        // truncated, never rounded up
      {8000, 0, 79, "00:00.00"},
      {8000, 0, 80, "00:00.01"},
      {8000, 0, 8000u * 3600, "00:00.00"},  // one hour: the display starts over
      {8000, 0, 8000u * 3599 + 7999, "59:59.99"},
      {8000, 0, 8000u * 3661 + 4000, "01:01.50"},
      {176400, 0, 0xFFFFFFFFu, "45:47.88"},  // 24347.88 s of CD audio: no overflow
      {0, 0, 123456, "00:00.00"},          // no bytes per second
      {0, 0, 0, "00:00.00"},
      {8000, 1, 0, "0"},
      {8000, 1, 123457, "123457"},        // 16-bit or stereo data alike: bytes
      {44100 * 4, 1, 176399, "176399"},
      {8000, 1, 0xFFFFFFFFu, "4294967295"},  // never shown as a negative number
  };
  for (const auto& c : cases)
    EXPECT_EQ(Shown(c.perSecond, c.mode, c.offset), c.text)
        << c.perSecond << " bytes/s, mode " << c.mode << ", offset " << c.offset;
}

TEST(FormatPosition, WithoutAFormatEveryTimeIsZero) {
  EXPECT_EQ(Shown(8000, 0, 16000, false), "00:00.00");
  EXPECT_EQ(Shown(8000, 1, 16000, false), "16000");
}

TEST(FormatPosition, ReturnsTheBufferItWasGiven) {
  WaveEditState ws = {};
  char text[32];
  EXPECT_EQ(FormatPosition(ws, text, 5), text);
}

}  // namespace
