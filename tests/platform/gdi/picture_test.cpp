// Pictures from resource tables: bitmaps keep their size and depth, icons
// are shared per resource and drawn with their alpha, and the system's
// message-box icons exist at 32 x 32.
#include <gtest/gtest.h>

#include "platform/kernel/resource.h"
#include "canvas.h"

namespace {

// A 3 x 2 bitmap and a 2 x 2 icon: opaque red, transparent, half-covered blue, opaque green.
const DWORD kBitmapPixels[] = {0xFF102030, 0xFF405060, 0x00708090, 0xFF000000, 0xFFFFFFFF, 0xFF0000FF};
// The transparent pixel still carries colour bits, 0x123456, so a draw that ignored alpha would
// leave a visible wrong colour instead of the page.
const DWORD kIconPixels[] = {0xFFFF0000, 0x00123456, 0x800000FF, 0xFF00FF00};
const ResImage kImages[] = {
    {RES_BITMAP, 7001, 3, 2, 4, 0, 0, kBitmapPixels},
    {RES_ICON, 7002, 2, 2, 4, 0, 0, kIconPixels},
};
// The final 2 is the number of entries in kImages and must grow with it. Tests register this table
// by address, so it has static lifetime.
const ResourceTable kTable = {nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, kImages, 2};

class Pictures : public ::testing::Test {
 protected:
  void SetUp() override { RegisterResourceTable(&kTable); }
  void TearDown() override { UnregisterResourceTable(&kTable); }
};

TEST_F(Pictures, BitmapsKeepSizeDepthAndColours) {
  HBITMAP b = LoadBitmap(ZEL_HINSTANCE, 7001);
  ASSERT_NE(b, 0);
  BITMAP bm{};
  ASSERT_EQ(GetObject(b, sizeof bm, &bm), (int)sizeof bm);
  EXPECT_EQ(bm.bmWidth, 3);
  EXPECT_EQ(bm.bmHeight, 2);
  EXPECT_EQ(bm.bmBitsPixel, 4);
  uint32_t px[6];
  ASSERT_EQ(GetBitmapBits(b, sizeof px, px), (LONG)sizeof px);
  // The bits come back with a zero top byte, so the alpha of the source is masked off: 0xFF102030
  // is compared as 0x102030. Entry 2 has alpha 0 and must still keep its colour, 0x708090, because
  // a bitmap ignores coverage.
  for (int i = 0; i < 6; i++) EXPECT_EQ(px[i], kBitmapPixels[i] & 0xFFFFFF) << i;
  // Blitting it shows the same pixels.
  HDC mdc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(mdc, b);
  Canvas cv(3, 2);
  BitBlt(cv.dc, 0, 0, 3, 2, mdc, 0, 0, SRCCOPY);
  EXPECT_EQ(cv.At(1, 0), 0x405060u);
  // The bitmap has to leave the memory DC before both are deleted, since GDI does not delete a
  // bitmap that is still selected.
  SelectObject(mdc, old);
  DeleteDC(mdc);
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_EQ(LoadBitmap(ZEL_HINSTANCE, 7999), 0);
  EXPECT_EQ(LoadBitmap(ZEL_HINSTANCE, 7002), 0) << "an icon is not a bitmap";
}

TEST_F(Pictures, IconsAreSharedAndDrawnWithAlpha) {
  HICON a = LoadIcon(ZEL_HINSTANCE, 7002);
  ASSERT_NE(a, 0);
  EXPECT_EQ(LoadIcon(ZEL_HINSTANCE, 7002), a);
  EXPECT_TRUE(DestroyIcon(a));  // a shared icon outlives its users
  Canvas cv(4, 4, RGB(255, 255, 255));
  ASSERT_TRUE(DrawIcon(cv.dc, 1, 1, a));
  EXPECT_EQ(cv.At(1, 1), 0xFF0000u);
  EXPECT_EQ(cv.At(2, 1), 0xFFFFFFu) << "alpha 0 leaves the page";
  // Icon pixel (0, 1) lands at (1, 2) because the icon is drawn at (1, 1). Alpha 0x80 leaves
  // 127/255 of the white page, so red and green become 0x7F while blue stays 0xFF.
  EXPECT_EQ(cv.At(1, 2), 0x7F7FFFu) << "half blue over white";
  EXPECT_EQ(cv.At(2, 2), 0x00FF00u);
  EXPECT_EQ(cv.At(0, 0), 0xFFFFFFu);
  EXPECT_EQ(LoadIcon(ZEL_HINSTANCE, 7999), 0);
  EXPECT_FALSE(DrawIcon(cv.dc, 0, 0, 0));
}

TEST(SystemIcons, EachIsA32PixelPictureWithTransparentCorners) {
  const UINT ids[] = {IDI_APPLICATION, IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION, IDI_ASTERISK};
  std::vector<std::vector<uint32_t>> seen;
  for (UINT id : ids) {
    SCOPED_TRACE(id);
    HICON icon = LoadIcon(0, id);
    ASSERT_NE(icon, 0);
    EXPECT_EQ(LoadIcon(0, id), icon);
    // Two pixels larger than the icon, which is drawn at (1, 1) and so covers 1 to 32 on both
    // axes. Column 33 is then a border that must keep the page colour.
    Canvas cv(34, 34, RGB(1, 2, 3));
    DrawIcon(cv.dc, 1, 1, icon);
    EXPECT_EQ(cv.At(1, 1), 0x010203u);
    EXPECT_EQ(cv.At(32, 32), 0x010203u);
    EXPECT_NE(cv.At(16, 16), 0x010203u);
    EXPECT_EQ(cv.At(33, 16), 0x010203u) << "nothing beyond 32 pixels";
    // Whole canvases are compared with those of the earlier icons, so no two ids may share a
    // picture.
    for (const auto& other : seen) EXPECT_NE(other, cv.Pixels());
    seen.push_back(cv.Pixels());
  }
}

}  // namespace
