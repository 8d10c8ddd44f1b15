// Pixel-exact drawing on small bitmaps: lines and their end points, wide
// pens, rectangles, fills, raster operations, blits, inversion, clipping
// and the life of objects selected into DCs.
#include <gtest/gtest.h>

#include <algorithm>

#include "canvas.h"

namespace {

// One line drawn with a solid pen of the given width. The drawing in expect also fixes the canvas
// height, so each row needs its closing newline and must be six characters long.
struct LineCase {
  const char* name;
  POINT a, b;
  int width;
  std::string expect;
};

// The pen stops short of the end point in either direction: from (1, 1) to (5, 1) it paints
// columns 1 to 4, and back from (5, 1) to (1, 1) columns 5 to 2. Wide pens keep to this too: in
// wide2 the pen stands at y = 1, 2 and 3 and covers the row before each, which gives rows 0 to 3.
TEST(Lines, EndPointIsNotDrawnAndWidePensAreCentred) {
  const LineCase cases[] = {
      {"right", {1, 1}, {5, 1}, 1, Rows({"......", ".####.", "......", "......"})},
      {"left", {5, 1}, {1, 1}, 1, Rows({"......", "..####", "......", "......"})},
      {"down", {2, 0}, {2, 3}, 1, Rows({"..#...", "..#...", "..#...", "......"})},
      {"diagonal", {0, 0}, {4, 4}, 1, Rows({"#.....", ".#....", "..#...", "...#..", "......"})},
      {"point", {2, 2}, {2, 2}, 1, Rows({"......", "......", "......", "......"})},
      // A width-3 pen reaches one pixel either side of the path.
      {"wide3", {1, 2}, {5, 2}, 3, Rows({"......", "######", "######", "######", "......"})},
      // An even width puts the extra pixel before the path.
      {"wide2", {3, 1}, {3, 4}, 2, Rows({"..##..", "..##..", "..##..", "..##..", "......"})},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows() ends each row with a newline, so their number is the height: 4 for "right", 5 for
    // "diagonal".
    int rows = (int)std::count(c.expect.begin(), c.expect.end(), '\n');
    Canvas cv(6, rows);
    HPEN pen = CreatePen(PS_SOLID, c.width, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(cv.dc, pen);
    MoveTo(cv.dc, c.a.x, c.a.y);
    LineTo(cv.dc, c.b.x, c.b.y);
    // The pen leaves the DC before it is deleted, because a pen still selected lives on until the
    // DC drops it. Canvas puts back only its bitmap, not pens or brushes.
    SelectObject(cv.dc, old);
    DeleteObject(pen);
    EXPECT_EQ(cv.Picture(), c.expect);
  }
}

TEST(Lines, CurrentPositionMovesToTheEnd) {
  Canvas cv(4, 4);
  // MoveTo returns the previous position packed in a DWORD, x in the low word and y in the high
  // one; a new DC starts at (0, 0).
  EXPECT_EQ(MoveTo(cv.dc, 1, 2), 0u);
  LineTo(cv.dc, 3, 2);
  POINT old;
  // The position read back is the end point (3, 2), although LineTo leaves that pixel unpainted.
  // This is what lets consecutive LineTo calls join without a gap or a doubled pixel.
  MoveToEx(cv.dc, 0, 0, &old);
  EXPECT_EQ(old.x, 3);
  EXPECT_EQ(old.y, 2);
  EXPECT_EQ(MoveTo(cv.dc, 1, 1), (DWORD)MAKELONG(0, 0));
}

// XOR pens must touch every pixel of a shape once: a polyline's shared
// corners and a wide line's overlapping pen squares are inverted once.
TEST(Lines, XorPenInvertsEachPixelOnce) {
  struct Case {
    int width;
    std::vector<POINT> pts;
  };
  // The first shape has corners shared by its segments, and its last segment sets off from (2, 3),
  // beside the outline already drawn. The other two are slanted wide lines, where the pen's
  // squares at neighbouring steps overlap.
  const Case cases[] = {{1, {{2, 2}, {9, 2}, {9, 9}, {2, 9}, {2, 3}, {8, 7}}}, {3, {{1, 1}, {10, 6}}}, {4, {{9, 1}, {3, 10}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // The same shape is drawn twice: in plain black on one canvas as the reference, and with a
    // white XOR pen on the other. On a white page one XOR gives 0xFFFFFF ^ 0xFFFFFF = 0, which is
    // black, and a second touch would turn the pixel white again, so any doubled pixel shows up as
    // a '.' where the reference has '#'.
    Canvas copy(12, 12), xorred(12, 12);
    HPEN black = CreatePen(PS_SOLID, c.width, RGB(0, 0, 0));
    HPEN white = CreatePen(PS_SOLID, c.width, RGB(255, 255, 255));
    HGDIOBJ o1 = SelectObject(copy.dc, black);
    Polyline(copy.dc, c.pts.data(), (int)c.pts.size());
    HGDIOBJ o2 = SelectObject(xorred.dc, white);
    EXPECT_EQ(SetROP2(xorred.dc, R2_XORPEN), R2_COPYPEN);
    Polyline(xorred.dc, c.pts.data(), (int)c.pts.size());
    EXPECT_EQ(xorred.Picture(), copy.Picture());
    Polyline(xorred.dc, c.pts.data(), (int)c.pts.size());  // and a second pass restores the page
    EXPECT_EQ(xorred.Picture(), Canvas(12, 12).Picture());
    SelectObject(copy.dc, o1);
    SelectObject(xorred.dc, o2);
    DeleteObject(black);
    DeleteObject(white);
  }
}

TEST(Shapes, RectangleHasPenOutlineAndBrushInside) {
  Canvas cv(7, 6);
  HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
  HGDIOBJ oldBrush = SelectObject(cv.dc, grey);
  Rectangle(cv.dc, 1, 1, 6, 5);
  EXPECT_EQ(cv.Picture(), Rows({".......", ".#####.", ".#####.", ".#####.", ".#####.", "......."}));
  // Picture() shows every pixel that is not background as '#', so black outline and grey inside
  // look alike there. Single pixels tell them apart: (1, 1) and (5, 4) are opposite corners of the
  // outline, since right = 6 and bottom = 5 are excluded.
  EXPECT_EQ(cv.At(1, 1), 0x000000u);
  EXPECT_EQ(cv.At(5, 4), 0x000000u);
  EXPECT_EQ(cv.At(2, 2), 0x808080u);
  EXPECT_EQ(cv.At(4, 3), 0x808080u);

  // Without an outline the filled area is one pixel smaller each way.
  Canvas np(7, 6);
  SelectObject(np.dc, grey);
  SelectObject(np.dc, GetStockObject(NULL_PEN));
  Rectangle(np.dc, 1, 1, 6, 5);
  EXPECT_EQ(np.Picture(), Rows({".......", ".####..", ".####..", ".####..", ".......", "......."}));
  // The grey brush is selected in both canvases and has to leave both before it is deleted. The
  // null pen is a stock object and may stay.
  SelectObject(np.dc, GetStockObject(WHITE_BRUSH));
  SelectObject(cv.dc, oldBrush);
  DeleteObject(grey);
}

TEST(Shapes, FillAndFrameStopBeforeRightAndBottom) {
  Canvas cv(6, 5);
  HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
  RECT r{1, 1, 4, 3};
  EXPECT_NE(FillRect(cv.dc, &r, b), 0);
  EXPECT_EQ(cv.Picture(), Rows({"......", ".###..", ".###..", "......", "......"}));
  EXPECT_EQ(cv.At(1, 1), 0x0000FFu);
  Canvas fr(6, 5);
  RECT f{0, 0, 5, 4};
  FrameRect(fr.dc, &f, b);
  EXPECT_EQ(fr.Picture(), Rows({"#####.", "#...#.", "#...#.", "#####.", "......"}));
  // Left equals right, so the rectangle has no width and must paint nothing. Column 5 lies just
  // outside the frame drawn above and is still white.
  RECT empty{5, 0, 5, 5};
  FillRect(fr.dc, &empty, b);
  EXPECT_EQ(fr.At(5, 0), 0xFFFFFFu);
  DeleteObject(b);
}

TEST(Colours, ColorRefAndPixelsUseTheirOwnByteOrder) {
  Canvas cv(2, 2);
  // The COLORREF for these components is 0x00332211 while the stored pixel is 0x00112233. Three
  // different values are used because a grey would hide swapped red and blue.
  EXPECT_EQ(SetPixel(cv.dc, 1, 0, RGB(0x11, 0x22, 0x33)), RGB(0x11, 0x22, 0x33));
  EXPECT_EQ(cv.At(1, 0), 0x112233u);
  EXPECT_EQ(GetPixel(cv.dc, 1, 0), RGB(0x11, 0x22, 0x33));
  EXPECT_EQ(GetPixel(cv.dc, 2, 0), CLR_INVALID);
  EXPECT_EQ(SetPixel(cv.dc, -1, 0, 0), CLR_INVALID);
}

// The colours are in surface order, 0x00RRGGBB, and are converted to COLORREF when the brush and
// canvases are made.
struct RopCase {
  const char* name;
  DWORD rop;
  uint32_t pat, src, dst, expect;
};

TEST(RasterOps, PatternSourceAndDestinationCombine) {
  // In binary the bytes are 11110000, 11001100 and 10101010, so their eight bit positions hold
  // each combination of pattern, source and destination bit once. One pixel therefore tests the
  // whole truth table, and the result byte equals bits 16 to 23 of the operation code: for the
  // last case (0xCC & 0xAA) | (0x33 & 0xF0) = 0x88 | 0x30 = 0xB8.
  const uint32_t P = 0xF0F0F0, S = 0xCCCCCC, D = 0xAAAAAA;
  const RopCase cases[] = {
      {"SRCCOPY", SRCCOPY, P, S, D, S},
      {"NOTSRCCOPY", NOTSRCCOPY, P, S, D, ~S & 0xFFFFFF},
      {"SRCINVERT", SRCINVERT, P, S, D, S ^ D},
      {"SRCAND", SRCAND, P, S, D, S & D},
      {"SRCPAINT", SRCPAINT, P, S, D, S | D},
      {"SRCERASE", SRCERASE, P, S, D, S & (~D & 0xFFFFFF)},
      {"MERGECOPY", MERGECOPY, P, S, D, P & S},
      {"MERGEPAINT", MERGEPAINT, P, S, D, (~S | D) & 0xFFFFFF},
      {"DSTINVERT", DSTINVERT, P, S, D, ~D & 0xFFFFFF},
      {"PATCOPY", PATCOPY, P, S, D, P},
      {"PATINVERT", PATINVERT, P, S, D, P ^ D},
      {"BLACKNESS", BLACKNESS, P, S, D, 0},
      {"WHITENESS", WHITENESS, P, S, D, 0xFFFFFF},
      // A rarer operation takes the general path: where S is set D, elsewhere P.
      {"PSDPxax", 0x00B8074A, P, S, D, (S & D) | (~S & P & 0xFFFFFF)},
  };
  for (const RopCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both bitmaps are three pixels wide but only the middle destination pixel is blitted, so the
    // neighbours show whether the operation spills over.
    Canvas dst(3, 1, ToColorRefForTest(c.dst)), src(3, 1, ToColorRefForTest(c.src));
    HBRUSH b = CreateSolidBrush(ToColorRefForTest(c.pat));
    HGDIOBJ old = SelectObject(dst.dc, b);
    uint32_t expect = c.expect;
    EXPECT_TRUE(BitBlt(dst.dc, 1, 0, 1, 1, src.dc, 0, 0, c.rop));
    EXPECT_EQ(dst.At(1, 0), expect);
    EXPECT_EQ(dst.At(0, 0), c.dst);
    EXPECT_EQ(dst.At(2, 0), c.dst);
    SelectObject(dst.dc, old);
    DeleteObject(b);
  }
}

TEST(RasterOps, PatBltRefusesOperationsThatReadASource) {
  Canvas cv(2, 2);
  EXPECT_FALSE(PatBlt(cv.dc, 0, 0, 2, 2, SRCCOPY));
  EXPECT_TRUE(PatBlt(cv.dc, 0, 0, 1, 2, BLACKNESS));
  EXPECT_EQ(cv.Picture(), Rows({"#.", "#."}));
  // Negative sizes reach left and up from the corner.
  EXPECT_TRUE(PatBlt(cv.dc, 2, 2, -1, -1, DSTINVERT));
  // Starting at corner (2, 2) with size -1 by -1, the area is the single pixel (1, 1), which goes
  // from white to black.
  EXPECT_EQ(cv.Picture(), Rows({"#.", "##"}));
}

TEST(Blits, CopyOffsetsClipToTheSourceAndHandleOverlap) {
  // Each source pixel carries its own position, red = 10x and green = 10y, so a copied pixel tells
  // where it came from.
  Canvas src(4, 4);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) SetPixel(src.dc, x, y, RGB(x * 10, y * 10, 7));
  Canvas dst(6, 6, RGB(1, 1, 1));
  // Half of the source rectangle lies outside the source bitmap.
  EXPECT_TRUE(BitBlt(dst.dc, 1, 1, 4, 4, src.dc, 2, 2, SRCCOPY));
  // Destination (1, 1) takes source (2, 2). Only source columns and rows 2 and 3 exist, so just
  // destination (1, 1) to (2, 2) is written; (3, 3) would need source (4, 4).
  EXPECT_EQ(dst.At(1, 1), ToPixelForTest(RGB(20, 20, 7)));
  EXPECT_EQ(dst.At(2, 2), ToPixelForTest(RGB(30, 30, 7)));
  EXPECT_EQ(dst.At(3, 3), 0x010101u);  // no source there: left alone
  EXPECT_EQ(dst.At(0, 0), 0x010101u);

  // Scrolling a bitmap onto itself reads the pixels from before the copy.
  std::vector<uint32_t> before = src.Pixels();
  EXPECT_TRUE(BitBlt(src.dc, 1, 0, 3, 4, src.dc, 0, 0, SRCCOPY));
  // The picture moves one column to the right. A copy that ran left to right in place would read
  // pixels it had just written and smear column 0 across the row. Pixels() packs the rows without
  // stride, hence y * 4.
  for (int y = 0; y < 4; y++)
    for (int x = 1; x < 4; x++) EXPECT_EQ(src.At(x, y), before[y * 4 + x - 1]) << x << "," << y;
}

TEST(Blits, StretchScalesAndMirrors) {
  Canvas src(2, 2);
  SetPixel(src.dc, 0, 0, RGB(0, 0, 0));
  SetPixel(src.dc, 1, 1, RGB(0, 0, 0));
  Canvas big(4, 4);
  EXPECT_TRUE(StretchBlt(big.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(big.Picture(), Rows({"##..", "##..", "..##", "..##"}));
  Canvas mirror(4, 2);
  // With a width of -4 from x = 3 the source is laid out from right to left, so its black top left
  // pixel ends up at the top right.
  EXPECT_TRUE(StretchBlt(mirror.dc, 3, 0, -4, 2, src.dc, 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(mirror.Picture(), Rows({"..##", "##.."}));
  Canvas small(1, 1);
  EXPECT_TRUE(StretchBlt(small.dc, 0, 0, 1, 1, big.dc, 0, 0, 4, 4, SRCCOPY));
  EXPECT_EQ(small.At(0, 0), 0x000000u);  // one pixel samples the centre, (2, 2)
}

TEST(Blits, MonochromeSourcesTakeTheTextAndBackgroundColours) {
  // The highest bit is the leftmost pixel: 0x80 sets (0, 0) and 0x40 sets (1, 1). Each row is
  // padded to 16 bits, which is why bmWidthBytes is 2 for two pixels.
  const BYTE bits[] = {0x80, 0x00, 0x40, 0x00};  // rows of 16 bits: one white pixel each
  HBITMAP mono = CreateBitmap(2, 2, 1, 1, bits);
  ASSERT_NE(mono, 0);
  BITMAP bm;
  ASSERT_EQ(GetObject(mono, sizeof bm, &bm), (int)sizeof bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  EXPECT_EQ(bm.bmWidthBytes, 2);
  HDC mdc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(mdc, mono);
  Canvas dst(2, 2);
  SetTextColor(dst.dc, RGB(255, 0, 0));
  SetBkColor(dst.dc, RGB(0, 0, 255));
  BitBlt(dst.dc, 0, 0, 2, 2, mdc, 0, 0, SRCCOPY);
  EXPECT_EQ(dst.At(0, 0), 0x0000FFu);  // white bits: background colour
  EXPECT_EQ(dst.At(1, 0), 0xFF0000u);  // black bits: text colour
  EXPECT_EQ(dst.At(1, 1), 0x0000FFu);
  SelectObject(mdc, old);
  DeleteDC(mdc);
  DeleteObject(mono);
}

// Far-away coordinates cost only what the clip can show.
TEST(Blits, HugeDestinationsAndLinesStayInsideTheClip) {
  Canvas src(2, 2, RGB(0, 0, 0));
  Canvas cv(4, 4);
  // The destination runs from -2^29 to 2^29, so the four visible columns are a tiny part of it.
  // The source is black all over, and the height of 2 leaves rows 2 and 3 white for the line
  // below.
  EXPECT_TRUE(StretchBlt(cv.dc, -(1 << 29), 0, 1 << 30, 2, src.dc, 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(cv.Picture(), Rows({"####", "####", "....", "...."}));
  HPEN wide = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(cv.dc, wide);
  MoveTo(cv.dc, -1000000, -999998);
  LineTo(cv.dc, 1000000, 1000002);
  SelectObject(cv.dc, old);
  DeleteObject(wide);
  // y = x + 2, three pixels wide: row r covers columns r - 4 to r.
  EXPECT_EQ(cv.Picture(), Rows({"####", "####", "###.", "####"}));
  EXPECT_FALSE(BitBlt(cv.dc, 0, 0, 1, 1, 0, 0, 0, SRCCOPY)) << "no source DC";
  EXPECT_FALSE(BitBlt(0, 0, 0, 1, 1, src.dc, 0, 0, SRCCOPY));
}

TEST(Inversion, InvertingTwiceRestores) {
  Canvas cv(8, 5);
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 8; x++) SetPixel(cv.dc, x, y, RGB(x * 31, y * 50, (x * y * 13) & 0xFF));
  std::vector<uint32_t> before = cv.Pixels();
  RECT r{2, 1, 7, 4};
  InvertRect(cv.dc, &r);
  // The inverted value is masked to 24 bits, since the top byte of a pixel is not part of its
  // colour. The rectangle covers columns 2 to 6 and rows 1 to 3, so column 7 and row 4 keep their
  // values.
  EXPECT_EQ(cv.At(2, 1), ~before[1 * 8 + 2] & 0xFFFFFF);
  EXPECT_EQ(cv.At(7, 1), before[1 * 8 + 7]);
  EXPECT_EQ(cv.At(2, 4), before[4 * 8 + 2]);
  InvertRect(cv.dc, &r);
  EXPECT_EQ(cv.Pixels(), before);
  PatBlt(cv.dc, 0, 0, 8, 5, DSTINVERT);
  PatBlt(cv.dc, 0, 0, 8, 5, DSTINVERT);
  EXPECT_EQ(cv.Pixels(), before);
}

// A surface DC as the window layer makes them: origin at a window's
// client corner, clipped to its update rectangle.
TEST(Clipping, SurfaceDcNeverDrawsOutsideItsClip) {
  std::vector<uint32_t> px(10 * 8, 0x123456);
  GdiSurface s{px.data(), 10, 8, 10};
  // The clip rectangle is given in surface coordinates, but GetClipBox answers in logical ones,
  // with the origin (2, 1) taken off: {3, 2, 8, 6} becomes {1, 1, 6, 5}.
  HDC dc = GdiCreateSurfaceDC(&s, POINT{2, 1}, RECT{3, 2, 8, 6});
  ASSERT_NE(dc, 0);
  RECT box;
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 1);
  EXPECT_EQ(box.top, 1);
  EXPECT_EQ(box.right, 6);
  EXPECT_EQ(box.bottom, 5);
  RECT all{-100, -100, 100, 100};
  FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
  // Nine pixels wide around logical y = 3, the line reaches rows -1 to 7, past the clip above and
  // below as well as at both ends.
  HPEN wide = CreatePen(PS_SOLID, 9, RGB(0, 0, 0));
  SelectObject(dc, wide);
  MoveTo(dc, -50, 3);
  LineTo(dc, 50, 3);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  DeleteObject(wide);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 10; x++) {
      bool inside = x >= 3 && x < 8 && y >= 2 && y < 6;
      EXPECT_EQ(px[y * 10 + x], inside ? 0u : 0x123456u) << x << "," << y;
    }
  // Logical (0, 0) is the origin.
  SetPixel(dc, 1, 1, RGB(255, 255, 255));
  EXPECT_EQ(px[2 * 10 + 3], 0xFFFFFFu);
  // Logical (0, 0) is surface pixel (2, 1), which exists but lies outside the clip, so it cannot
  // be read either.
  EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
  GdiReleaseSurfaceDC(dc);
}

TEST(Clipping, IntersectExcludeSaveAndRestore) {
  Canvas cv(8, 6);
  int saved = SaveDC(cv.dc);
  EXPECT_EQ(IntersectClipRect(cv.dc, 1, 1, 7, 5), SIMPLEREGION);
  // The hole takes out columns 3 and 4 of rows 2 and 3, and what is left is no longer one
  // rectangle, hence COMPLEXREGION. The clip box still spans the outer edges.
  EXPECT_EQ(ExcludeClipRect(cv.dc, 3, 2, 5, 4), COMPLEXREGION);
  EXPECT_FALSE(PtVisible(cv.dc, 3, 2));
  EXPECT_TRUE(PtVisible(cv.dc, 2, 2));
  RECT box;
  GetClipBox(cv.dc, &box);
  EXPECT_EQ(box.left, 1);
  EXPECT_EQ(box.right, 7);
  PatBlt(cv.dc, 0, 0, 8, 6, DSTINVERT);  // each visible pixel exactly once
  EXPECT_EQ(cv.Picture(), Rows({"........", ".######.", ".##..##.", ".##..##.", ".######.", "........"}));
  EXPECT_TRUE(RestoreDC(cv.dc, saved));
  PatBlt(cv.dc, 0, 0, 8, 6, DSTINVERT);
  // With the full clip back, the second inversion turns the black ring white again and blackens
  // the border and the hole, which the first one had not touched.
  EXPECT_EQ(cv.Picture(), Rows({"########", "#......#", "#..##..#", "#..##..#", "#......#", "########"}));
  // The first restore used up the saved state, so the same number is no longer valid.
  EXPECT_FALSE(RestoreDC(cv.dc, saved));
  EXPECT_EQ(IntersectClipRect(cv.dc, 10, 10, 12, 12), NULLREGION);
}

TEST(Clipping, ClipRectListPaintsOverlapsOnce) {
  std::vector<uint32_t> px(6 * 4, 0);
  GdiSurface s{px.data(), 6, 4, 6};
  HDC dc = GdiCreateSurfaceDC(&s, POINT{0, 0}, RECT{0, 0, 6, 4});
  // The first two rectangles overlap in columns 2 and 3 of rows 1 and 2, and the third lies wholly
  // inside the first. The pixels start at 0, so one painted twice by the inversion would come back
  // as 0 and fail.
  RECT rs[] = {{0, 0, 4, 3}, {2, 1, 6, 4}, {1, 1, 2, 2}};
  GdiSetClipRects(dc, rs, 3);
  PatBlt(dc, 0, 0, 6, 4, DSTINVERT);
  const char* expect[] = {"####..", "######", "######", "..####"};
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 6; x++) EXPECT_EQ(px[y * 6 + x], expect[y][x] == '#' ? 0xFFFFFFu : 0u) << x << "," << y;
  // A list of no rectangles means that nothing can be drawn, not that clipping is off.
  GdiSetClipRects(dc, nullptr, 0);
  RECT box;
  EXPECT_EQ(GetClipBox(dc, &box), NULLREGION);
  GdiReleaseSurfaceDC(dc);
}

TEST(Mapping, WindowOriginAndAnisotropicExtents) {
  Canvas cv(8, 8);
  SetWindowOrg(cv.dc, 2, 2);
  RECT r{2, 2, 3, 3};
  FillRect(cv.dc, &r, (HBRUSH)GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(cv.At(0, 0), 0u);
  // The origin goes back to zero so that only the scale acts on the next rectangle. Extents of 4
  // to 8 double each coordinate: {2, 2, 3, 4} becomes {4, 4, 6, 8}, columns 4 and 5 of rows 4 to
  // 7. The '#' at the top left is from the first fill.
  SetWindowOrg(cv.dc, 0, 0);
  SetMapMode(cv.dc, MM_ANISOTROPIC);
  SetWindowExt(cv.dc, 4, 4);
  SetViewportExt(cv.dc, 8, 8);
  RECT q{2, 2, 3, 4};
  FillRect(cv.dc, &q, (HBRUSH)GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(cv.Picture(), Rows({"#.......", "........", "........", "........", "....##..", "....##..", "....##..",
                                "....##.."}));
}

TEST(Objects, SelectionDeletionAndStock) {
  // Counts are compared with this starting value, so objects that already exist do not matter. DCs
  // are not counted: with two of them open, the bitmap and the pen make base + 2.
  int base = GdiObjectCount();
  HDC a = CreateCompatibleDC(0), b = CreateCompatibleDC(0);
  HBITMAP bmp = CreateCompatibleBitmap(a, 5, 3);
  BITMAP bm{};
  ASSERT_EQ(GetObject(bmp, sizeof bm, &bm), (int)sizeof bm);
  EXPECT_EQ(bm.bmWidth, 5);
  EXPECT_EQ(bm.bmHeight, 3);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  HGDIOBJ defaultBmp = SelectObject(a, bmp);
  EXPECT_NE(defaultBmp, 0);
  EXPECT_EQ(SelectObject(b, bmp), 0) << "a bitmap lives in one DC at a time";
  EXPECT_EQ(GetDeviceCaps(a, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(a, LOGPIXELSY), 96);

  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  EXPECT_EQ(SelectObject(a, pen), GetStockObject(BLACK_PEN));
  EXPECT_EQ(GdiObjectCount(), base + 2);
  // Deleting the selected pen waits until the DC lets go of it.
  EXPECT_TRUE(DeleteObject(pen));
  MoveTo(a, 0, 1);
  LineTo(a, 3, 1);
  const GdiSurface* s = GdiBitmapSurface(bmp);
  EXPECT_EQ(s->pixels[1 * s->stride + 2], 0xFF0000u);
  // The deleted pen leaves the count at once, even though it has just drawn the red line and is
  // still selected.
  EXPECT_EQ(GdiObjectCount(), base + 1);
  // Selecting another pen still returns the old handle, and this is the moment the DC lets go of
  // it. From then on the handle cannot be selected.
  EXPECT_EQ(SelectObject(a, GetStockObject(WHITE_PEN)), pen);
  EXPECT_EQ(SelectObject(a, pen), 0) << "a deleted pen is gone";

  // Deleting a stock object reports success but has no effect, so callers need not tell stock
  // objects from their own.
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
  EXPECT_NE(GetStockObject(BLACK_BRUSH), 0);
  LOGBRUSH lb{};
  EXPECT_EQ(GetObject(GetStockObject(LTGRAY_BRUSH), sizeof lb, &lb), (int)sizeof lb);
  EXPECT_EQ(lb.lbColor, RGB(192, 192, 192));

  EXPECT_TRUE(DeleteDC(a));  // frees the bitmap's selection
  // The bitmap can move to the second DC now. The handle returned is the one the first DC gave, so
  // both DCs started with the same default bitmap.
  EXPECT_EQ(SelectObject(b, bmp), defaultBmp);
  DeleteDC(b);
  EXPECT_TRUE(DeleteObject(bmp));
  EXPECT_FALSE(DeleteObject(bmp));
  EXPECT_EQ(GdiObjectCount(), base);
  EXPECT_FALSE(DeleteDC(a));
}

TEST(Objects, BitmapBitsAreRowsOf32BitPixels) {
  HBITMAP bmp = CreateCompatibleBitmap(0, 3, 2);
  const uint32_t in[6] = {1, 2, 3, 0xFF000004, 5, 6};
  // Sizes and results are in bytes: 3 by 2 pixels of 4 bytes make 24, with no padding between
  // rows. A smaller buffer, as in the 4-byte read below, gets just that many bytes.
  EXPECT_EQ(SetBitmapBits(bmp, sizeof in, in), (LONG)sizeof in);
  uint32_t out[6] = {};
  EXPECT_EQ(GetBitmapBits(bmp, sizeof out, out), (LONG)sizeof out);
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[3], 4u) << "the unused top byte is cleared";
  EXPECT_EQ(GetBitmapBits(bmp, 4, out), 4);
  EXPECT_EQ(CreateCompatibleBitmap(0, -1, 2), 0);
  DeleteObject(bmp);
}

}  // namespace
