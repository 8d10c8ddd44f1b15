// Screenshots as PNG: the file decodes (here with zlib, as any reader
// would) to exactly the pixels written, and a bad path or a symbolic link
// at the final name is refused without touching anything.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/gdi/gdi.h"

namespace {

// The first byte is widened before the shift because a promoted int would overflow when its top
// bit is set.
uint32_t Be32(const unsigned char* p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Picks whichever of left (a), above (b) and upper-left (c) is nearest to a + b - c, with ties
// going to a, then b. For a = 10, b = 20, c = 15 the estimate is 15, the distances are 5, 5 and 0,
// and the result is 15.
int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A small reader for 8-bit RGB files: checks every chunk's CRC, inflates
// the image data and undoes all five row filters.
bool ReadPng(const std::string& path, int* w, int* h, std::vector<uint32_t>* out) {
  std::ifstream f(path, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() < 8 || memcmp(b.data(), sig, 8) != 0) return false;
  std::vector<unsigned char> z;
  bool ended = false;
  // Twelve bytes is the smallest chunk: four of length, four of type and four of CRC, with no
  // data.
  for (size_t off = 8; off + 12 <= b.size() && !ended;) {
    uint32_t n = Be32(&b[off]);
    // This has to precede the CRC check, which reads the n data bytes and the four stored CRC
    // bytes after them.
    if (off + 12 + n > b.size()) return false;
    std::string type((const char*)&b[off + 4], 4);
    // The CRC covers the type and the data but not the length, hence n + 4 bytes starting at the
    // type.
    if (crc32(0, &b[off + 4], n + 4) != Be32(&b[off + 8 + n])) return false;
    const unsigned char* d = &b[off + 8];
    if (type == "IHDR") {
      *w = (int)Be32(d);
      *h = (int)Be32(d + 4);
      // Only 8 bits per sample, colour type 2 (RGB) and no interlacing are accepted, as the row
      // arithmetic below assumes three bytes per pixel in plain order.
      if (d[8] != 8 || d[9] != 2 || d[12] != 0) return false;
    } else if (type == "IDAT") {
      // The image is one zlib stream that may be split over several IDAT chunks, so the pieces are
      // joined before inflating.
      z.insert(z.end(), d, d + n);
    } else if (type == "IEND") {
      ended = true;
    }
    off += 12 + n;
  }
  if (!ended) return false;
  // Each row is a filter byte followed by three bytes per pixel, so a width of 37 gives 112.
  size_t stride = (size_t)*w * 3 + 1;
  std::vector<unsigned char> raw(stride * *h);
  uLongf len = raw.size();
  if (uncompress(raw.data(), &len, z.data(), z.size()) != Z_OK || len != raw.size()) return false;
  std::vector<unsigned char> prev(stride - 1, 0), cur(stride - 1);
  out->clear();
  for (int y = 0; y < *h; y++) {
    unsigned char ft = raw[y * stride];
    for (size_t i = 0; i < stride - 1; i++) {
      // The neighbours are already decoded bytes, three back for the same channel of the previous
      // pixel. Those left of the row count as 0, and prev starts as zeros to stand in for the row
      // above the first.
      int x = raw[y * stride + 1 + i], a = i >= 3 ? cur[i - 3] : 0, up = prev[i], c = i >= 3 ? prev[i - 3] : 0;
      int v = ft == 0 ? x : ft == 1 ? x + a : ft == 2 ? x + up : ft == 3 ? x + (a + up) / 2 : x + Paeth(a, up, c);
      // Filters work modulo 256, so the cast is part of the decoding: 200 + 100 becomes 44.
      cur[i] = (unsigned char)v;
    }
    for (int x = 0; x < *w; x++) out->push_back((uint32_t)cur[3 * x] << 16 | cur[3 * x + 1] << 8 | cur[3 * x + 2]);
    prev = cur;
  }
  return true;
}

std::string TempPath(const char* name) { return ::testing::TempDir() + "zelwave_png_" + name; }

TEST(Png, DecodesToThePixelsWritten) {
  // A wider buffer than the picture: only `width` pixels of each row count.
  const int w = 37, h = 11, stride = 40;
  // Columns 37 to 39 of each row keep this filler, so a writer that took the stride for the width
  // would fail the comparison.
  std::vector<uint32_t> px(stride * h, 0xDEADBE);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px[y * stride + x] = (uint32_t)(x * 7) << 16 | (uint32_t)(y * 23) << 8 | ((x ^ y) * 5 & 0xFF);
  std::string path = TempPath("pixels.png");
  ASSERT_TRUE(GdiWritePng(path.c_str(), px.data(), w, h, stride));
  int rw = 0, rh = 0;
  std::vector<uint32_t> back;
  ASSERT_TRUE(ReadPng(path, &rw, &rh, &back));
  EXPECT_EQ(rw, w);
  EXPECT_EQ(rh, h);
  ASSERT_EQ(back.size(), (size_t)w * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) ASSERT_EQ(back[y * w + x], px[y * stride + x]) << x << "," << y;
  // Writing again replaces the file.
  std::vector<uint32_t> one{0x123456};
  // The second picture is far smaller than the first. ReadPng clears its output, so a single pixel
  // coming back shows that the new file stands alone.
  ASSERT_TRUE(GdiWritePng(path.c_str(), one.data(), 1, 1, 1));
  ASSERT_TRUE(ReadPng(path, &rw, &rh, &back));
  EXPECT_EQ(back, one);
  unlink(path.c_str());
}

TEST(Png, RefusesBadPathsArgumentsAndLinks) {
  uint32_t p = 0;
  EXPECT_FALSE(GdiWritePng("/nonexistent-dir/x.png", &p, 1, 1, 1));
  EXPECT_FALSE(GdiWritePng(TempPath("zero.png").c_str(), &p, 0, 1, 1));
  // A stride of 1 is shorter than the width of 2, so rows would overlap.
  EXPECT_FALSE(GdiWritePng(TempPath("stride.png").c_str(), &p, 2, 1, 1));
  std::string target = TempPath("target.txt"), link = TempPath("link.png");
  // A link left behind by an interrupted run would make symlink fail.
  unlink(link.c_str());
  {
    // The inner scope closes the stream, so the text is on disk before the link is tried.
    std::ofstream t(target);
    t << "keep";
  }
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(GdiWritePng(link.c_str(), &p, 1, 1, 1));
  std::ifstream t(target);
  std::string s;
  t >> s;
  EXPECT_EQ(s, "keep");
  unlink(link.c_str());
  unlink(target.c_str());
}

}  // namespace
