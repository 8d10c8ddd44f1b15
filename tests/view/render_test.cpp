// Drawing into the BackBuffer, checked pixel by pixel on small memory
// bitmaps: the column walk's edge cases, the G.711 display values, and the
// fast pass against a plain, sample-by-sample transcription of the walk.
#include <gtest/gtest.h>

#include <functional>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "resources/ErrorCodes.h"
#include "view/ViewRecord.h"
#include "view/WaveformRender.h"

namespace {

// The view's colours as the bitmap's pixels hold them (0xRRGGBB).
constexpr uint32_t Bits(COLORREF c) {
  return (uint32_t)GetRValue(c) << 16 | (uint32_t)GetGValue(c) << 8 | GetBValue(c);
}
constexpr uint32_t kBackground = Bits(VIEW_BACKGROUND);
constexpr uint32_t kTrace = Bits(VIEW_PEN);
constexpr uint32_t kCentre = Bits(VIEW_CENTRE_LINE);
// What a test paints the bitmap with before the view draws on it.
constexpr uint32_t kFilled = 0x000000;

// A view record over a memory bitmap, with its data in a global block.
// The bitmap may be wider than the view so that a trace running past the
// view's right edge can be seen.
struct RenderFixture : ::testing::Test {
  HDC screen = 0;
  WaveformView v{};
  int bmpWidth = 0, bmpHeight = 0;

  void SetUp() override {
    screen = CreateCompatibleDC(0);
    ASSERT_NE(screen, 0);
  }
  void TearDown() override {
    if (v.BackBuffer) DeleteObject(v.BackBuffer);
    if (v.data) GlobalFree(v.data);
    DeleteDC(screen);
  }

  void Make(int width, int height, const std::vector<BYTE>& bytes, SHORT style, SHORT bits,
            int extraColumns = 0, WORD sampleBytes = 0) {
    v = {};
    v.sampleBytes = sampleBytes;
    v.alignment = sampleBytes;
    v.width = (SHORT)width;
    v.height = (SHORT)height;
    v.penColour = VIEW_PEN;
    v.DrawingStyle = style;
    v.bitsPerSample = bits;
    bmpWidth = width + extraColumns;
    bmpHeight = height;
    v.BackBuffer = CreateCompatibleBitmap(screen, bmpWidth, bmpHeight);
    ASSERT_NE(v.BackBuffer, 0);
    v.dataLength = (DWORD)bytes.size();
    v.drawnLength = v.dataLength;
    v.data = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
    ASSERT_NE(v.data, 0);
    BYTE* p = (BYTE*)GlobalLock(v.data);
    if (!bytes.empty()) memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(v.data);
  }

  std::vector<uint32_t> Pixels(HBITMAP bmp) const {
    std::vector<uint32_t> px((size_t)bmpWidth * bmpHeight);
    GetBitmapBits(bmp, (LONG)(px.size() * 4), px.data());
    for (auto& p : px) p &= 0xFFFFFF;
    return px;
  }
  uint32_t At(const std::vector<uint32_t>& px, int x, int y) const {
    return px[(size_t)y * bmpWidth + x];
  }
  bool ColumnHas(const std::vector<uint32_t>& px, int x, uint32_t c) const {
    for (int y = 0; y < bmpHeight; ++y)
      if (At(px, x, y) == c) return true;
    return false;
  }
  // Every row of the bitmap that holds colour c somewhere.
  std::vector<int> RowsWith(const std::vector<uint32_t>& px, uint32_t c) const {
    std::vector<int> rows;
    for (int y = 0; y < bmpHeight; ++y)
      for (int x = 0; x < bmpWidth; ++x)
        if (At(px, x, y) == c) {
          rows.push_back(y);
          break;
        }
    return rows;
  }
  void Fill(uint32_t colour) {
    std::vector<uint32_t> px((size_t)bmpWidth * bmpHeight, colour);
    SetBitmapBits(v.BackBuffer, (DWORD)(px.size() * 4), px.data());
  }
};

// ---- The plain walk -------------------------------------------------------
// A direct transcription: one sample at a time, each display value worked
// out from the code byte, drawing with the same pen into its own bitmap.

// A float's display value, worked out on its own: the value held to
// [-1, 1], then its step of 1/128 above -1 (1 itself in the top one).
// NaN is silence.
int RefFloatValue(double x) {
  if (std::isnan(x)) return 128;
  if (x < -1) x = -1;
  if (x > 1) x = 1;
  int step = 128 + (int)std::floor(x * 128);
  return step > 255 ? 255 : step;
}

int RefValue(const WaveformView& v, const BYTE* d, DWORD p) {
  if (v.sampleBytes) {
    if (v.DrawingStyle == STYLE_FLOAT && v.sampleBytes == 4) {
      float f;
      memcpy(&f, d + p, 4);
      return RefFloatValue(f);
    }
    if (v.DrawingStyle == STYLE_FLOAT) {
      double f;
      memcpy(&f, d + p, 8);
      return RefFloatValue(f);
    }
    if (v.DrawingStyle == STYLE_PCM) return d[p + v.sampleBytes - 1] ^ 0x80;
  }
  switch (v.DrawingStyle) {
    case STYLE_ALAW: return ALawDisplayValue(d[p]);
    case STYLE_MULAW: {
      int m = MuLawToLinear14[(BYTE)~d[p]];
      int q = m / 64;
      if (m < 0 && m % 64) q -= 1;
      return q + 128;
    }
    default: return v.bitsPerSample > 8 ? (d[p + 1] ^ 0x80) : d[p];
  }
}

void ReferenceRender(HDC hdc, WaveformView& v, DWORD from, DWORD to) {
  const BYTE* d = (const BYTE*)GlobalLock(v.data);
  DWORD len = v.dataLength;
  int width = v.width, height = v.height;
  LONG start = (LONG)(from - (len / (DWORD)width + 1));
  if (start < 0) start = 0;
  if ((DWORD)start >= len || to == 0) {
    GlobalUnlock(v.data);
    return;
  }
  if (to > len) to = len;
  DWORD p = (DWORD)start;
  DWORD s = v.sampleBytes ? v.sampleBytes
                          : (v.DrawingStyle == 1 && v.bitsPerSample > 8) ? 2 : 1;
  if (v.sampleBytes) {
    p -= p % s;
    to -= to % s;
  } else if (v.bitsPerSample > 8) {
    p &= ~1u;
    to &= ~1u;
  }
  int x0 = (int)((double)width / (double)len * (double)p);
  int x1 = (int)((double)width / (double)len * (double)to);
  v.DrawnBand = {(SHORT)x0, 0, (SHORT)x1, (SHORT)height};
  HDC mem = CreateCompatibleDC(hdc);
  HGDIOBJ oldBmp = SelectObject(mem, v.BackBuffer);
  HBRUSH brush = CreateSolidBrush(VIEW_BACKGROUND);
  RECT band = {x0, 0, x1, height};
  FillRect(mem, &band, brush);
  DeleteObject(brush);
  HPEN pen = CreatePen(PS_SOLID, 1, v.penColour);
  HGDIOBJ oldPen = SelectObject(mem, pen);
  bool drawable = v.DrawingStyle == 1 || v.DrawingStyle == 3 || v.DrawingStyle == 6 ||
                  v.DrawingStyle == 7;
  if (drawable && p < to) {
    DWORD acc = 0;
    // Bytes the columns so far stand for, from the first: each column
    // ends on the last whole sample inside its share, so the columns
    // together cover every byte (and take one sample at least).
    uint64_t total = 0;
    const DWORD first = p;
    int x = x0;
    int last = RefValue(v, d, p);
    auto Y = [&](int val) { return height - (int)((LONG)val * height / 255); };
    MoveTo(mem, x, Y(last));
    while (p < to) {
      x = x + 1;
      acc = acc + len;
      DWORD n = acc / (DWORD)width;
      acc = acc % (DWORD)width;
      total += n;
      uint64_t end = first + (total - total % s);
      if (end < (uint64_t)p + s) end = (uint64_t)p + s;
      DWORD e = end > to ? to : (DWORD)end;
      int val = RefValue(v, d, p);
      int high = val, low = val;
      p = p + s;
      while (p < e) {
        val = RefValue(v, d, p);
        if (val > high) high = val;
        if (val < low) low = val;
        last = val;
        p = p + s;
      }
      LineTo(mem, x, Y(last));
      LineTo(mem, x, Y(high));
      LineTo(mem, x, Y(low));
      MoveTo(mem, x, Y(last));
    }
  }
  SelectObject(mem, oldPen);
  DeleteObject(pen);
  SelectObject(mem, oldBmp);
  DeleteDC(mem);
  GlobalUnlock(v.data);
}

// ---- Edge cases of the walk --------------------------------------------------

TEST_F(RenderFixture, KSamplesPerColumnEndAtTheBandEdge) {
  const int W = 12, H = 64, k = 5;
  std::vector<BYTE> d;
  for (int c = 0; c < W; ++c)
    for (int i = 0; i < k; ++i) d.push_back((BYTE)(60 + 10 * ((c + i) % 5)));
  Make(W, H, d, STYLE_PCM, 8, 6);
  RenderWaveform(screen, &v, 0, (DWORD)d.size());
  int x1 = (int)((double)W / d.size() * d.size());
  EXPECT_EQ(v.DrawnBand.left, 0);
  EXPECT_EQ(v.DrawnBand.right, x1);
  auto px = Pixels(v.BackBuffer);
  // Column c+1 draws a bar over the k bytes of share c: from its highest
  // value's row down to (not including) its lowest's.
  for (int c = 0; c < W; ++c) {
    int hi = 0, lo = 255;
    for (int i = 0; i < k; ++i) {
      hi = std::max<int>(hi, d[c * k + i]);
      lo = std::min<int>(lo, d[c * k + i]);
    }
    for (int y = ValueRow(H, hi); y < ValueRow(H, lo); ++y)
      EXPECT_EQ(At(px, c + 1, y), kTrace) << "column " << c + 1 << " row " << y;
  }
  EXPECT_TRUE(ColumnHas(px, x1, kTrace));
  for (int x = x1 + 1; x < bmpWidth; ++x) EXPECT_FALSE(ColumnHas(px, x, kTrace)) << x;
}

TEST_F(RenderFixture, DataShorterThanTheWidthEndsLeftOfTheBandEdge) {
  const int W = 20, H = 40;
  std::vector<BYTE> d = {10, 250, 30, 220, 50, 200, 70, 180};
  Make(W, H, d, STYLE_PCM, 8);
  RenderWaveform(screen, &v, 0, (DWORD)d.size());
  EXPECT_EQ(v.DrawnBand.right, W);
  auto px = Pixels(v.BackBuffer);
  // One sample per column whatever the share: the trace stops at column 8
  // and the rest of the band stays background.
  for (int x = 1; x <= (int)d.size(); ++x) EXPECT_TRUE(ColumnHas(px, x, kTrace)) << x;
  for (int x = (int)d.size() + 1; x < W; ++x)
    for (int y = 0; y < H; ++y) ASSERT_EQ(At(px, x, y), kBackground) << x << "," << y;
}

TEST_F(RenderFixture, SixteenBitColumnsCarryTheirOddByteAndEndAtTheEdge) {
  // Three bytes per column: the byte a column's share leaves of a whole
  // 16-bit sample is carried to the next, so columns take one sample and
  // two in turn and the 15 samples end in the last of the 10 columns
  // (the walk once dropped it and ran five columns past the edge).
  const int W = 10, H = 32;
  std::vector<BYTE> d(30);
  for (size_t i = 0; i < d.size(); i += 2) {
    d[i] = 0x00;
    d[i + 1] = (BYTE)((i / 2) % 2 ? 0x60 : 0xA0);  // alternate well away from silence
  }
  d[1] = 0x10;  // the first value, which every one-sample column joins from
  d[29] = 0x7F;  // the loudest, the last sample: drawn in the last column
  Make(W, H, d, STYLE_PCM, 16, 10);
  RenderWaveform(screen, &v, 0, (DWORD)d.size());
  auto px = Pixels(v.BackBuffer);
  for (int x = 1; x < W; ++x) EXPECT_TRUE(ColumnHas(px, x, kTrace)) << x;
  for (int x = W + 1; x < bmpWidth; ++x) EXPECT_FALSE(ColumnHas(px, x, kTrace)) << x;
  // The loud end reaches the top row only in the last columns.
  int topAt = -1;
  for (int x = 0; x < bmpWidth; ++x)
    if (At(px, x, ValueRow(H, 0x7F ^ 0x80)) == kTrace && topAt < 0) topAt = x;
  EXPECT_GE(topAt, W - 1);
  EXPECT_LE(topAt, W);
}

// Short sounds, a few bytes to a column: the columns together cover the
// whole sound, so a loud last fifth fills the view's last fifth and ends
// in its last column (dropping what made no whole sample lost a fifth of
// a 24-bit sound and a quarter of a float one).
TEST_F(RenderFixture, ShortSoundsEndInTheLastColumn) {
  const int W = 245, H = 40;
  struct Case {
    const char* name;
    SHORT style, bits;
    WORD sampleBytes;  // 0: the classic walk
    DWORD samples;     // of every channel together
    std::function<void(std::vector<BYTE>&, DWORD, bool)> put;  // sample i, loud or quiet
  } cases[] = {
      {"16-bit mono, 8 kHz 0.1 s", STYLE_PCM, 16, 0, 800,
       [](std::vector<BYTE>& d, DWORD i, bool loud) {
         int16_t v = loud ? (i % 2 ? 32767 : -32768) : 0;
         d[2 * i] = (BYTE)v;
         d[2 * i + 1] = (BYTE)(v >> 8);
       }},
      {"24-bit mono, 8 kHz 0.1 s", STYLE_PCM, 24, 3, 800,
       [](std::vector<BYTE>& d, DWORD i, bool loud) {
         int32_t v = loud ? (i % 2 ? 0x7FFFFF : -0x800000) : 0;
         for (int b = 0; b < 3; b++) d[3 * i + b] = (BYTE)(v >> (8 * b));
       }},
      {"float stereo, 441 frames", STYLE_FLOAT, 32, 4, 882,
       [](std::vector<BYTE>& d, DWORD i, bool loud) {
         float v = loud ? ((i / 2) % 2 ? 1.0f : -1.0f) : 0.0f;
         memcpy(&d[4 * i], &v, 4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD step = c.sampleBytes ? c.sampleBytes : 2;
    std::vector<BYTE> d(c.samples * step);
    for (DWORD i = 0; i < c.samples; i++) c.put(d, i, i >= c.samples * 4 / 5);
    Make(W, H, d, c.style, c.bits, 20, c.sampleBytes);
    RenderWaveform(screen, &v, 0, (DWORD)d.size());
    auto px = Pixels(v.BackBuffer);
    int firstLoud = -1, lastLoud = -1, lastDrawn = -1;
    for (int x = 0; x < bmpWidth; ++x) {
      if (At(px, x, 0) == kTrace) {
        if (firstLoud < 0) firstLoud = x;
        lastLoud = x;
      }
      if (ColumnHas(px, x, kTrace)) lastDrawn = x;
    }
    EXPECT_NEAR(firstLoud, W * 4 / 5, 2) << "the loud fifth starts four fifths in";
    EXPECT_EQ(lastLoud, lastDrawn) << "the trace ends with the loud part";
    EXPECT_GE(lastDrawn, W - 1) << "the last column shows the end of the sound";
    EXPECT_LE(lastDrawn, W) << "and nothing is drawn past the view";
  }
}

TEST_F(RenderFixture, SixteenBitRangesAlignToWholeSamples) {
  // Odd ends are taken down to even offsets; every column's share is even.
  const int W = 7, H = 50;
  std::vector<BYTE> d(301);
  std::mt19937 rng(5);
  for (auto& b : d) b = (BYTE)rng();
  Make(W, H, d, STYLE_PCM, 16);
  RenderWaveform(screen, &v, 0, 301);
  EXPECT_EQ(v.DrawnBand.right, (int)((double)W / 301 * 300));
}

TEST_F(RenderFixture, FlatColumnsDrawOneRow) {
  const int W = 10, H = 30;
  std::vector<BYTE> d(W * 4, 200);
  Make(W, H, d, STYLE_PCM, 8, 4);
  RenderWaveform(screen, &v, 0, (DWORD)d.size());
  auto px = Pixels(v.BackBuffer);
  auto rows = RowsWith(px, kTrace);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], ValueRow(H, 200));
  for (int x = 0; x < W; ++x) EXPECT_EQ(At(px, x, rows[0]), kTrace) << x;
}

// Silence lies one row above the cleared view's centre line for an even
// height and on it for an odd one.
struct SilenceCase {
  int height;
  SHORT style;
  SHORT bits;
  BYTE silence[2];
  int rowsAboveCentre;
};

class SilenceTest : public RenderFixture, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(SilenceTest, SitsAtTheRowOf128) {
  const SilenceCase& c = GetParam();
  const int W = 16;
  std::vector<BYTE> d;
  for (int i = 0; i < W * 6; ++i) d.push_back(c.silence[i % (c.bits > 8 ? 2 : 1)]);
  Make(W, c.height, d, c.style, c.bits);
  ClearBackBuffer(screen, &v);
  auto cleared = Pixels(v.BackBuffer);
  auto centre = RowsWith(cleared, kCentre);
  ASSERT_EQ(centre.size(), 1u);
  RenderWaveform(screen, &v, 0, (DWORD)d.size());
  auto px = Pixels(v.BackBuffer);
  auto trace = RowsWith(px, kTrace);
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0], ValueRow(c.height, 128));
  EXPECT_EQ(centre[0] - trace[0], c.rowsAboveCentre);
}

INSTANTIATE_TEST_SUITE_P(
    EvenAndOddHeights, SilenceTest,
    ::testing::Values(SilenceCase{100, STYLE_PCM, 8, {0x80, 0}, 1},
                      SilenceCase{99, STYLE_PCM, 8, {0x80, 0}, 0},
                      SilenceCase{40, STYLE_PCM, 16, {0x00, 0x00}, 1},
                      SilenceCase{41, STYLE_PCM, 16, {0x00, 0x00}, 0},
                      SilenceCase{64, STYLE_ALAW, 8, {0xD5, 0}, 1},
                      SilenceCase{63, STYLE_MULAW, 8, {0xFF, 0}, 0}));

TEST(G711, SilenceCodesGive128) {
  EXPECT_EQ(ALawDisplayValue(0xD5), 128);
  EXPECT_EQ(MuLawDisplayValue(0xFF), 128);
}

TEST(G711, TablesFollowThePublishedRule) {
  // Known points of the expansions: the smallest steps either side of
  // zero and the two extremes.
  EXPECT_EQ(ALawToLinear[0xD5], 8);
  EXPECT_EQ(ALawToLinear[0x55], -8);
  EXPECT_EQ(ALawToLinear[0xAA], 32256);
  EXPECT_EQ(ALawToLinear[0x2A], -32256);
  EXPECT_EQ(MuLawToLinear14[0x00], 0);     // stored 0xFF
  EXPECT_EQ(MuLawToLinear14[0x7F], 8031);  // stored 0x80
  EXPECT_EQ(MuLawToLinear14[0xFF], -8031);  // stored 0x00
  int maxMagnitude = 0;
  for (int c = 0; c < 256; ++c) {
    // The sign bit mirrors the value.
    EXPECT_EQ(ALawToLinear[c ^ 0x80], -ALawToLinear[c]) << c;
    EXPECT_EQ(MuLawToLinear14[c ^ 0x80], -MuLawToLinear14[c]) << c;
    maxMagnitude = std::max(maxMagnitude, std::abs((int)MuLawToLinear14[c]));
  }
  EXPECT_EQ(maxMagnitude, 8031);
  // Within one sign, a larger code byte (after the line inversion) is a
  // larger magnitude.
  for (int u = 1; u < 128; ++u) EXPECT_GT(MuLawToLinear14[u], MuLawToLinear14[u - 1]) << u;
  for (int c = 1; c < 128; ++c) {
    EXPECT_GT(ALawToLinear[0x80 | ((c ^ 0x55) & 0x7F)], ALawToLinear[0x80 | (((c - 1) ^ 0x55) & 0x7F)])
        << c;
  }
  // Display values: the high byte of the 16-bit value, XOR 0x80.
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(ALawDisplayValue((BYTE)c), ((((WORD)ALawToLinear[c]) >> 8) ^ 0x80) & 0xFF);
    EXPECT_EQ(MuLawDisplayValue((BYTE)c),
              ((((WORD)(4 * MuLawToLinear14[(BYTE)~c])) >> 8) ^ 0x80) & 0xFF);
  }
}

TEST_F(RenderFixture, UndrawableStyleClearsTheBandOnly) {
  const int W = 20, H = 20;
  std::vector<BYTE> d(400);
  for (size_t i = 0; i < d.size(); ++i) d[i] = (BYTE)(i * 37);
  Make(W, H, d, -1, 8, 5);
  Fill(kFilled);
  RenderWaveform(screen, &v, 200, 400);
  auto px = Pixels(v.BackBuffer);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < bmpWidth; ++x) {
      bool inBand = x >= v.DrawnBand.left && x < v.DrawnBand.right;
      ASSERT_EQ(At(px, x, y), inBand ? kBackground : kFilled) << x << "," << y;
    }
  EXPECT_EQ(v.DrawnBand.right, W);
  EXPECT_EQ(v.DrawnBand.left, (int)((double)W / 400 * (200 - (400 / W + 1))));
}

TEST_F(RenderFixture, EmptyRangesAndLockFailuresDrawNothing) {
  const int W = 10, H = 10;
  std::vector<BYTE> d(50, 90);
  Make(W, H, d, STYLE_PCM, 8);
  Fill(kFilled);
  v.DrawnBand = {1, 2, 3, 4};
  // From at or past the length, and a range ending at 0.
  RenderWaveform(screen, &v, 60, 80);
  RenderWaveform(screen, &v, 0, 0);
  // A block that cannot be locked.
  HGLOBAL keep = v.data;
  v.data = 0;
  ViewError = 0;
  RenderWaveform(screen, &v, 0, 50);
  EXPECT_EQ(ViewError, ERR_LOCK);
  ViewError = 0;
  v.data = keep;
  // No columns, or no data: nothing is divided by zero and nothing drawn.
  v.width = 0;
  RenderWaveform(screen, &v, 0, 50);
  v.width = W;
  v.dataLength = 0;
  RenderWaveform(screen, &v, 0, 50);
  auto px = Pixels(v.BackBuffer);
  for (uint32_t p : px) ASSERT_EQ(p, kFilled);
  EXPECT_EQ(v.DrawnBand.left, 1);
  EXPECT_EQ(v.DrawnBand.right, 3);
  EXPECT_EQ(GlobalFlags(keep) & 0xFF, 0u);  // never left locked
}

TEST_F(RenderFixture, OddSixteenBitTailNeverReadsPastTheData) {
  // A 5-byte 16-bit block drawn from its end: the aligned range is empty,
  // so no sample is read beyond byte 4.
  std::vector<BYTE> d = {1, 2, 3, 4, 5};
  Make(370, 20, d, STYLE_PCM, 16);
  Fill(kFilled);
  RenderWaveform(screen, &v, 5, 5);
  auto px = Pixels(v.BackBuffer);
  for (uint32_t p : px) ASSERT_NE(p, kTrace);
}

TEST_F(RenderFixture, ClearDrawsBackgroundAndCentreLine) {
  Make(9, 7, {}, -1, 8);
  Fill(kTrace);
  ClearBackBuffer(screen, &v);
  auto px = Pixels(v.BackBuffer);
  int c = (7 >> 1) + 1;
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) ASSERT_EQ(At(px, x, y), y == c ? kCentre : kBackground) << x << "," << y;
}

// ---- The fast pass against the plain walk --------------------------------------

struct RandomCase {
  SHORT style;
  SHORT bits;
  WORD sampleBytes;  // 0: the classic walk
};

// Random samples of one of the wider encodings: PCM of random bytes, or
// floats mostly within [-1.5, 1.5], some exactly -1, 0 and 1, some of any
// bits at all (NaN, infinities, huge and tiny values).
void FillWide(std::vector<BYTE>& d, const RandomCase& rc, std::mt19937& rng, bool narrow) {
  if (rc.style == STYLE_PCM) {
    for (size_t i = 0; i < d.size(); ++i)
      d[i] = narrow && i % rc.sampleBytes == rc.sampleBytes - 1u ? (BYTE)(126 + rng() % 5)
                                                                : (BYTE)rng();
    return;
  }
  std::uniform_real_distribution<double> near(narrow ? -0.03 : -1.5, narrow ? 0.03 : 1.5);
  for (size_t i = 0; i + rc.sampleBytes <= d.size(); i += rc.sampleBytes) {
    double x;
    switch (rng() % 16) {
      case 0: x = -1; break;
      case 1: x = 1; break;
      case 2: x = 0; break;
      case 3: x = std::nan(""); break;
      default: x = near(rng); break;
    }
    bool any = rng() % 64 == 0;
    if (rc.sampleBytes == 4) {
      float f = (float)x;
      uint32_t bits = (uint32_t)rng();
      if (any) memcpy(&f, &bits, 4);
      memcpy(&d[i], &f, 4);
    } else {
      uint64_t bits = (uint64_t)rng() << 32 | rng();
      if (any) memcpy(&x, &bits, 8);
      memcpy(&d[i], &x, 8);
    }
  }
}

class FastPassTest : public RenderFixture, public ::testing::WithParamInterface<RandomCase> {};

TEST_P(FastPassTest, GivesThePixelsOfThePlainWalk) {
  const RandomCase& rc = GetParam();
  std::mt19937 rng(1234 + rc.style * 31 + rc.bits);
  // Long columns too, so the lanes of the fast pass fill many times over.
  const int rounds = rc.sampleBytes ? 80 : 60;
  for (int round = 0; round < rounds; ++round) {
    int width = 1 + (int)(rng() % 90);
    int height = 1 + (int)(rng() % 70);
    DWORD len;
    switch (round % 4) {
      case 0: len = 1 + rng() % 64; break;                 // shorter than the width
      case 1: len = (DWORD)width * (1 + rng() % 5); break;  // whole shares
      default: len = 1 + rng() % (rc.sampleBytes ? 400000 : 40000); break;  // long columns
    }
    if (rc.sampleBytes) len -= len % rc.sampleBytes, len = len ? len : rc.sampleBytes;
    std::vector<BYTE> d(len);
    // Random bytes, sometimes only near silence so that equal values and
    // neighbouring rows come up.
    bool narrow = round % 3 == 0;
    if (rc.sampleBytes)
      FillWide(d, rc, rng, narrow);
    else
      for (auto& b : d) b = narrow ? (BYTE)(126 + rng() % 5) : (BYTE)rng();
    Make(width, height, d, rc.style, rc.bits, 8, rc.sampleBytes);
    DWORD from = 0, to = len;
    if (round % 5 == 1) {  // a later part, as while recording
      from = rng() % len;
      to = from + rng() % (len - from + 1) + 1;
    }
    Fill(0x123456);
    ReferenceRender(screen, v, from, to);
    ViewBand refBand = v.DrawnBand;
    auto expected = Pixels(v.BackBuffer);
    Fill(0x123456);
    v.DrawnBand = {};
    RenderWaveform(screen, &v, from, to);
    auto got = Pixels(v.BackBuffer);
    ASSERT_EQ(v.DrawnBand.left, refBand.left) << "round " << round;
    ASSERT_EQ(v.DrawnBand.right, refBand.right) << "round " << round;
    ASSERT_EQ(got, expected) << "round " << round << " width " << width << " height " << height
                             << " len " << len << " from " << from << " to " << to;
    DeleteObject(v.BackBuffer);
    v.BackBuffer = 0;
    GlobalFree(v.data);
    v.data = 0;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryEncoding, FastPassTest,
                         ::testing::Values(RandomCase{STYLE_PCM, 8, 0}, RandomCase{STYLE_PCM, 16, 0},
                                           RandomCase{STYLE_ALAW, 8, 0},
                                           RandomCase{STYLE_MULAW, 8, 0},
                                           RandomCase{STYLE_PCM, 24, 3}, RandomCase{STYLE_PCM, 32, 4},
                                           RandomCase{STYLE_FLOAT, 32, 4},
                                           RandomCase{STYLE_FLOAT, 64, 8}));

// ---- Shared out among threads against one thread ------------------------------

// Puts the sharing back as it was, whatever the test did.
struct ThreadingGuard {
  RenderThreading old = GetRenderThreading();
  ~ThreadingGuard() { SetRenderThreading(old); }
};

class ThreadedRenderTest : public RenderFixture, public ::testing::WithParamInterface<RandomCase> {
 protected:
  // The pixels and band of one render of from..to with the given sharing,
  // on a bitmap filled with a colour no render draws.
  std::pair<std::vector<uint32_t>, ViewBand> Render(RenderThreading t, DWORD from, DWORD to) {
    SetRenderThreading(t);
    Fill(0x123456);
    v.DrawnBand = {};
    RenderWaveform(screen, &v, from, to);
    return {Pixels(v.BackBuffer), v.DrawnBand};
  }
};

TEST_P(ThreadedRenderTest, GivesThePixelsOfOneThread) {
  const RandomCase& rc = GetParam();
  ThreadingGuard guard;
  std::mt19937 rng(777 + rc.style * 31 + rc.bits + rc.sampleBytes);
  const int widths[] = {1, 2, 3, 7, 90, 370, 1000};
  const DWORD unit = rc.sampleBytes ? rc.sampleBytes : 1;
  for (int round = 0; round < 28; ++round) {
    int width = widths[round % 7];
    int height = 10 + (int)(rng() % 90);
    DWORD len;
    switch (round % 4) {
      case 0: len = 1 + rng() % (DWORD)(2 * width); break;  // about the width, or less
      case 1: len = (DWORD)width * (1 + rng() % 9) * unit; break;  // whole shares
      default: len = 1 + rng() % 300000; break;  // long columns
    }
    if (rc.sampleBytes) len -= len % rc.sampleBytes, len = len ? len : rc.sampleBytes;
    std::vector<BYTE> d(len);
    bool narrow = round % 3 == 0;
    if (rc.sampleBytes && (rc.style == STYLE_PCM || rc.style == STYLE_FLOAT))
      FillWide(d, rc, rng, narrow);
    else
      for (auto& b : d) b = narrow ? (BYTE)(126 + rng() % 5) : (BYTE)rng();
    Make(width, height, d, rc.style, rc.bits, 8, rc.sampleBytes);
    // The whole, a later part (as while recording), one running past the
    // end, and a few bytes.
    DWORD from = 0, to = len;
    switch (round % 5) {
      case 1: from = rng() % len; to = from + rng() % (len - from + 1) + 1; break;
      case 2: from = rng() % len; to = len + 1 + rng() % 50; break;
      case 3: from = rng() % len; to = from + 1 + rng() % 9; break;
      default: break;
    }
    auto one = Render({0, 1}, from, to);
    for (int threads = 2; threads <= 5; ++threads) {
      auto many = Render({0, threads}, from, to);
      ASSERT_EQ(many.second.left, one.second.left) << "round " << round;
      ASSERT_EQ(many.second.right, one.second.right) << "round " << round;
      ASSERT_EQ(many.first, one.first) << "round " << round << " threads " << threads
                                       << " width " << width << " len " << len << " from "
                                       << from << " to " << to;
    }
    DeleteObject(v.BackBuffer);
    v.BackBuffer = 0;
    GlobalFree(v.data);
    v.data = 0;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryEncoding, ThreadedRenderTest,
                         ::testing::Values(RandomCase{STYLE_PCM, 8, 0}, RandomCase{STYLE_PCM, 16, 0},
                                           RandomCase{STYLE_ALAW, 8, 0},
                                           RandomCase{STYLE_MULAW, 8, 0},
                                           RandomCase{STYLE_ALAW, 16, 0},
                                           RandomCase{STYLE_ALAW, 8, 1},
                                           RandomCase{STYLE_MULAW, 8, 1},
                                           RandomCase{STYLE_PCM, 16, 2},
                                           RandomCase{STYLE_PCM, 24, 3}, RandomCase{STYLE_PCM, 32, 4},
                                           RandomCase{STYLE_FLOAT, 32, 4},
                                           RandomCase{STYLE_FLOAT, 64, 8}));

// A document past the size at which the render shares itself out, drawn
// as the program draws it, against one thread, and against the plain walk.
TEST_F(RenderFixture, LargeDocumentDrawsAsOneThreadDoes) {
  ThreadingGuard guard;
  const RenderThreading standard = GetRenderThreading();
  ASSERT_GT(standard.minBytes, 0u);
  std::vector<BYTE> d(2 * standard.minBytes + 4098);
  std::mt19937 rng(99);
  for (auto& b : d) b = (BYTE)rng();
  Make(370, 100, d, STYLE_PCM, 16, 8);
  for (DWORD from : {0u, (DWORD)(standard.minBytes / 2) + 1}) {
    const DWORD to = (DWORD)d.size();
    SetRenderThreading({standard.minBytes, 4});
    Fill(0x123456);
    RenderWaveform(screen, &v, from, to);
    auto many = Pixels(v.BackBuffer);
    SetRenderThreading({standard.minBytes, 1});
    Fill(0x123456);
    RenderWaveform(screen, &v, from, to);
    auto one = Pixels(v.BackBuffer);
    Fill(0x123456);
    ReferenceRender(screen, v, from, to);
    auto plain = Pixels(v.BackBuffer);
    EXPECT_EQ(many, one) << "from " << from;
    EXPECT_EQ(many, plain) << "from " << from;
  }
}

}  // namespace
