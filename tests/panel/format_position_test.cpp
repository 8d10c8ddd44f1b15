// Byte offsets as the read-outs show them: minutes, seconds and hundredths
// truncated and running modulo one hour, or the plain number of bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/EditState.h"
#include "panel/EditPanel.h"

namespace {

// The text for `offset` in a record of `size` bytes.
std::string ShownIn(const BYTE* format, DWORD size, WORD mode, DWORD offset) {
  WaveEditState ws = {};
  ws.lpFormat = (BYTE*)format;
  ws.formatSize = size;
  WORD saved = DisplayMode;
  DisplayMode = mode;
  char text[32];
  memset(text, '#', sizeof text);
  std::string s = FormatPosition(ws, text, offset);
  DisplayMode = saved;
  return s;
}

// In 8-bit mono PCM of `perSecond` samples (and bytes) per second.
std::string Shown(DWORD perSecond, WORD mode, DWORD offset, bool withFormat = true) {
  BYTE format[16] = {1, 0, 1, 0};
  memcpy(format + 4, &perSecond, 4);
  memcpy(format + 8, &perSecond, 4);
  format[12] = 1;
  format[14] = 8;
  return withFormat ? ShownIn(format, sizeof format, mode, offset) : ShownIn(NULL, 0, mode, offset);
}

std::string Record(WORD tag, WORD channels, DWORD rate, DWORD avg, WORD align, WORD bits,
                   const std::string& extra = std::string()) {
  std::string r(16, '\0');
  auto put = [&](size_t at, DWORD v, int n) {
    for (int i = 0; i < n; i++) r[at + i] = (char)(v >> (8 * i));
  };
  put(0, tag, 2);
  put(2, channels, 2);
  put(4, rate, 4);
  put(8, avg, 4);
  put(12, align, 2);
  put(14, bits, 2);
  if (!extra.empty()) {
    r += std::string{(char)extra.size(), 0} + extra;
  }
  return r;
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

// Times come from the rate and the block (and ADPCM's samples per block),
// not from the average field, which writers often get wrong; only a
// coding that tells nothing better is timed by it.
TEST(FormatPosition, TimesComeFromTheRateAndTheBlock) {
  const std::string spb505 = std::string{(char)0xF9, 0x01};  // 505 samples per block
  const struct {
    const char* name;
    std::string record;
    DWORD offset;
    const char* text;
  } cases[] = {
      // 16-bit mono at 8000 Hz, 1.00 s = 16000 bytes, whatever the field says.
      {"PCM, average = the rate", Record(1, 1, 8000, 8000, 2, 16), 16000, "00:01.00"},
      {"PCM, average 0", Record(1, 1, 8000, 0, 2, 16), 16000, "00:01.00"},
      {"PCM 24 in 4-byte slots", Record(1, 1, 8000, 24000, 4, 24), 32000, "00:01.00"},
      {"float stereo", Record(3, 2, 44100, 1, 8, 32), 44100 * 8 / 2, "00:00.50"},
      {"mu-law", Record(7, 1, 8000, 16000, 1, 8), 12000, "00:01.50"},
      // IMA mono, 256-byte blocks of 505 samples at 22050 Hz with the
      // field saying 16000: 67 blocks are 33835 samples, 1.534 s.
      {"IMA ADPCM", Record(0x11, 1, 22050, 16000, 256, 4, spb505), 67 * 256, "00:01.53"},
      // MS ADPCM without the count told: a 256-byte mono block holds 500.
      {"MS ADPCM", Record(2, 1, 8000, 4096, 256, 4), 32 * 256, "00:02.00"},
      // GSM: nothing but the field.
      {"GSM 6.10", Record(0x31, 1, 8000, 1625, 65, 0), 1625 * 3, "00:03.00"},
      {"GSM, no field", Record(0x31, 1, 8000, 0, 65, 0), 1625 * 3, "00:00.00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ShownIn((const BYTE*)c.record.data(), (DWORD)c.record.size(), 0, c.offset), c.text)
        << c.name;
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
