// Memory metafiles: an icon drawn into a metafile with a window extent
// becomes standard Windows Metafile bytes (header, records, end record)
// that play back into a bitmap as the icon, scaled by the player's
// viewport; other drawing calls round-trip too; bad bytes are refused.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/kernel.h"
#include "platform/kernel/resource.h"
#include "canvas.h"

namespace {

// A 32 x 32 icon: a red square with a green diagonal on a transparent field.
std::vector<DWORD> IconPixels() {
  std::vector<DWORD> px(32 * 32, 0x00000000);
  for (int y = 4; y < 28; y++)
    for (int x = 4; x < 28; x++) px[y * 32 + x] = x == y ? 0xFF00FF00 : 0xFFFF0000;
  return px;
}
const std::vector<DWORD> kIcon = IconPixels();
const ResImage kImages[] = {{RES_ICON, 7500, 32, 32, 4, 0, 0, kIcon.data()}};
const ResourceTable kTable = {nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, kImages, 1};

WORD W(const std::vector<BYTE>& b, size_t off) { return (WORD)(b[off] | b[off + 1] << 8); }
DWORD D(const std::vector<BYTE>& b, size_t off) { return W(b, off) | (DWORD)W(b, off + 2) << 16; }

struct Record {
  size_t offset;
  DWORD words;
  WORD function;
};

std::vector<Record> Records(const std::vector<BYTE>& b) {
  std::vector<Record> out;
  size_t off = 18;
  while (off + 6 <= b.size()) {
    Record r{off, D(b, off), W(b, off + 4)};
    out.push_back(r);
    if (r.words < 3 || r.function == 0) break;
    off += r.words * 2;
  }
  return out;
}

class Metafiles : public ::testing::Test {
 protected:
  void SetUp() override { RegisterResourceTable(&kTable); }
  void TearDown() override { UnregisterResourceTable(&kTable); }

  // The picture a client gets: window origin 0, extent 32 x 32, the icon at (0, 0).
  HMETAFILE RecordIcon() {
    HDC mdc = CreateMetaFile(nullptr);
    EXPECT_NE(mdc, 0);
    SetWindowOrg(mdc, 0, 0);
    SetWindowExt(mdc, 32, 32);
    EXPECT_TRUE(DrawIcon(mdc, 0, 0, LoadIcon(ZEL_HINSTANCE, 7500)));
    HMETAFILE mf = CloseMetaFile(mdc);
    EXPECT_NE(mf, 0);
    return mf;
  }

  // Plays into a size x size page of light grey as an embedding client does.
  static void Play(Canvas& cv, HMETAFILE mf, int size) {
    SetMapMode(cv.dc, MM_ANISOTROPIC);
    SetViewportExt(cv.dc, size, size);
    EXPECT_TRUE(PlayMetaFile(cv.dc, mf));
  }

  static uint32_t Expected(int x, int y, int scale) {
    DWORD p = kIcon[(y / scale) * 32 + x / scale];
    return (p >> 24) ? p & 0xFFFFFF : 0xC0C0C0;
  }
};

TEST_F(Metafiles, IconPictureBytesAreAStandardMetafile) {
  HMETAFILE mf = RecordIcon();
  std::vector<BYTE> b = GetMetaFileBytes(mf);
  ASSERT_GE(b.size(), 18u + 6u);
  EXPECT_EQ(W(b, 0), 1) << "in memory";
  EXPECT_EQ(W(b, 2), 9) << "header words";
  EXPECT_EQ(W(b, 4), 0x0300);
  EXPECT_EQ(D(b, 6) * 2, b.size()) << "size in words";
  EXPECT_EQ(W(b, 16), 0) << "no parameters";

  std::vector<Record> recs = Records(b);
  ASSERT_GE(recs.size(), 5u);
  DWORD largest = 0;
  size_t end = 18;
  for (const Record& r : recs) {
    largest = std::max(largest, r.words);
    end = r.offset + r.words * 2;
  }
  EXPECT_EQ(D(b, 12), largest) << "largest record";
  EXPECT_EQ(end, b.size()) << "records fill the file exactly";
  EXPECT_EQ(recs.back().function, 0);
  EXPECT_EQ(recs.back().words, 3u);

  // SetWindowOrg and SetWindowExt keep y before x.
  EXPECT_EQ(recs[0].function, 0x020B);
  EXPECT_EQ(recs[1].function, 0x020C);
  EXPECT_EQ(W(b, recs[1].offset + 6), 32);
  EXPECT_EQ(W(b, recs[1].offset + 8), 32);

  // The icon: the mask ANDed, then the colours XORed, each a 32 x 32 24-bit DIB.
  ASSERT_EQ(recs[2].function, 0x0F43);
  ASSERT_EQ(recs[3].function, 0x0F43);
  EXPECT_EQ(D(b, recs[2].offset + 6), (DWORD)SRCAND);
  EXPECT_EQ(D(b, recs[3].offset + 6), (DWORD)SRCINVERT);
  for (int k : {2, 3}) {
    size_t p = recs[k].offset + 6;
    EXPECT_EQ(W(b, p + 6), 32) << "source height";
    EXPECT_EQ(W(b, p + 8), 32) << "source width";
    EXPECT_EQ(W(b, p + 14), 32) << "destination height";
    EXPECT_EQ(W(b, p + 16), 32) << "destination width";
    size_t dib = p + 22;
    EXPECT_EQ(D(b, dib), 40u);
    EXPECT_EQ(D(b, dib + 4), 32u);
    EXPECT_EQ(D(b, dib + 8), 32u);
    EXPECT_EQ(W(b, dib + 14), 24);
    EXPECT_EQ(recs[k].words * 2, 6 + 22 + 40 + 32u * 96) << "header and rows fill the record";
  }
  // Bottom-up rows: icon row 4 is DIB row 27; pixel (5, 4) is red, stored
  // blue-green-red, and black in the mask.
  size_t row4 = recs[3].offset + 6 + 22 + 40 + 27 * 96;
  EXPECT_EQ(b[row4 + 5 * 3 + 2], 0xFF);
  EXPECT_EQ(b[row4 + 5 * 3 + 1], 0x00);
  EXPECT_EQ(b[row4 + 0], 0x00) << "transparent: black in the colours";
  size_t mask4 = recs[2].offset + 6 + 22 + 40 + 27 * 96;
  EXPECT_EQ(b[mask4 + 0], 0xFF) << "transparent: white in the mask";
  EXPECT_EQ(b[mask4 + 5 * 3], 0x00) << "opaque: black in the mask";
  DeleteMetaFile(mf);
}

TEST_F(Metafiles, PlaybackDrawsTheIconScaledByTheViewport) {
  HMETAFILE mf = RecordIcon();
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    Canvas cv(32 * scale, 32 * scale, RGB(192, 192, 192));
    Play(cv, mf, 32 * scale);
    int wrong = 0;
    for (int y = 0; y < cv.h; y++)
      for (int x = 0; x < cv.w; x++) wrong += cv.At(x, y) != Expected(x, y, scale);
    EXPECT_EQ(wrong, 0);
  }
  // Playing at scale 1 matches drawing the icon directly.
  Canvas played(32, 32, RGB(192, 192, 192)), direct(32, 32, RGB(192, 192, 192));
  int objects = GdiObjectCount();
  Play(played, mf, 32);
  EXPECT_EQ(GdiObjectCount(), objects) << "playback frees what it creates";
  DrawIcon(direct.dc, 0, 0, LoadIcon(ZEL_HINSTANCE, 7500));
  EXPECT_EQ(played.Pixels(), direct.Pixels());
  DeleteMetaFile(mf);
}

TEST_F(Metafiles, DrawingCallsRoundTrip) {
  auto draw = [](HDC dc) {
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 255));
    HBRUSH brush = CreateSolidBrush(RGB(255, 255, 0));
    RECT r{2, 2, 10, 6};
    FillRect(dc, &r, brush);
    HGDIOBJ op = SelectObject(dc, pen);
    MoveTo(dc, 1, 12);
    LineTo(dc, 18, 12);
    HGDIOBJ ob = SelectObject(dc, brush);
    Rectangle(dc, 12, 2, 19, 9);
    SetPixel(dc, 0, 19, RGB(9, 8, 7));
    PatBlt(dc, 14, 14, 4, 4, DSTINVERT);
    SelectObject(dc, op);
    SelectObject(dc, ob);
    DeleteObject(pen);
    DeleteObject(brush);
  };
  Canvas direct(20, 20);
  draw(direct.dc);
  HDC mdc = CreateMetaFile(nullptr);
  draw(mdc);
  HMETAFILE mf = CloseMetaFile(mdc);
  ASSERT_NE(mf, 0);
  Canvas played(20, 20);
  HGDIOBJ pen = SelectObject(played.dc, GetStockObject(BLACK_PEN));
  EXPECT_TRUE(PlayMetaFile(played.dc, mf));
  EXPECT_EQ(played.Pixels(), direct.Pixels());
  EXPECT_EQ(SelectObject(played.dc, pen), GetStockObject(BLACK_PEN)) << "the DC keeps its own pen";

  // Through a global block and back, as the clipboard and embedding clients hand it.
  std::vector<BYTE> bytes = GetMetaFileBytes(mf);
  HGLOBAL g = GetMetaFileBits(mf);
  ASSERT_NE(g, 0);
  EXPECT_TRUE(GetMetaFileBytes(mf).empty()) << "the metafile handle is gone";
  ASSERT_EQ(GlobalSize(g), bytes.size());
  EXPECT_EQ(memcmp(GlobalLock(g), bytes.data(), bytes.size()), 0);
  GlobalUnlock(g);
  HMETAFILE again = SetMetaFileBits(g);
  ASSERT_NE(again, 0);
  EXPECT_EQ(GetMetaFileBytes(again), bytes);
  DeleteMetaFile(again);
}

TEST_F(Metafiles, MalformedBytesAreRefused) {
  HMETAFILE mf = RecordIcon();
  const std::vector<BYTE> good = GetMetaFileBytes(mf);
  DeleteMetaFile(mf);
  HMETAFILE ok = GdiMetaFileFromBytes(good.data(), good.size());
  EXPECT_NE(ok, 0);
  DeleteMetaFile(ok);
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"truncated", std::vector<BYTE>(good.begin(), good.end() - 10)});
  cases.push_back({"header only", std::vector<BYTE>(good.begin(), good.begin() + 18)});
  auto bad = good;
  bad[2] = 7;
  cases.push_back({"header size", bad});
  bad = good;
  bad[18] = 0;
  bad[19] = 0;
  bad[20] = 0;
  bad[21] = 0;
  cases.push_back({"zero-length record", bad});
  bad = good;
  bad[18 + 3] = 0x7F;
  cases.push_back({"record past the end", bad});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GdiMetaFileFromBytes(c.bytes.data(), c.bytes.size()), 0);
  }
  EXPECT_EQ(GdiMetaFileFromBytes(nullptr, 0), 0);
  HDC dc = CreateCompatibleDC(0);
  EXPECT_FALSE(PlayMetaFile(dc, 0));
  DeleteDC(dc);
}

}  // namespace
