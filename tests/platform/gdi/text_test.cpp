// Text: the user-interface font's metrics, stable extents, the same pixels
// on every run, opaque and transparent backgrounds, DrawText's alignment,
// word wrapping, mnemonics and clipping, and a clear failure without font.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "canvas.h"

namespace {

// The size starts at -1 so that a call that fails without filling it cannot pass for an empty
// extent.
SIZE Extent(HDC dc, const char* s) {
  SIZE sz{-1, -1};
  EXPECT_TRUE(GetTextExtentPoint(dc, s, (int)strlen(s), &sz));
  return sz;
}

// The box of pixels that differ from `bg`; empty (left > right) when none.
RECT Ink(const Canvas& c, uint32_t bg) {
  // Starting inverted lets the first differing pixel set all four sides. Unlike an ordinary RECT,
  // right and bottom are inclusive: they name the last inked column and row, and right stays -1 on
  // a blank canvas.
  RECT r{c.w, c.h, -1, -1};
  for (int y = 0; y < c.h; y++)
    for (int x = 0; x < c.w; x++)
      if (c.At(x, y) != bg) {
        r.left = std::min<int>(r.left, x);
        r.top = std::min<int>(r.top, y);
        r.right = std::max<int>(r.right, x);
        r.bottom = std::max<int>(r.bottom, y);
      }
  return r;
}

TEST(Text, UserInterfaceFontMetrics) {
  Canvas cv(4, 4);
  TEXTMETRIC tm{};
  ASSERT_TRUE(GetTextMetrics(cv.dc, &tm));
  EXPECT_EQ(tm.tmHeight, 13);
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
  EXPECT_GE(tm.tmAveCharWidth, 5);
  EXPECT_LE(tm.tmAveCharWidth, 7);
  EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
  // An 8-point face asked for by height gives the same metrics.
  LOGFONT lf{};
  // Adding 36, half of 72, rounds to nearest: 8 points are 768 / 72 = 10.67 pixels, and -(768 +
  // 36) / 72 truncates to -11. The negative sign asks for a character height rather than a cell
  // height.
  lf.lfHeight = -(8 * 96 + 36) / 72;  // 8 points at 96 dpi, rounded
  strcpy(lf.lfFaceName, "MS Sans Serif");
  HFONT f = CreateFontIndirect(&lf);
  HGDIOBJ old = SelectObject(cv.dc, f);
  TEXTMETRIC tm2{};
  GetTextMetrics(cv.dc, &tm2);
  EXPECT_EQ(tm2.tmHeight, tm.tmHeight);
  int asked = Extent(cv.dc, "Sample").cx;
  SelectObject(cv.dc, old);
  EXPECT_EQ(asked, Extent(cv.dc, "Sample").cx);
  DeleteObject(f);
}

TEST(Text, ExtentsAddUpAndAreStable) {
  Canvas cv(4, 4);
  const char* words[] = {"Play", "8000Hz", "Mono", "\xb5-Law", "Zelwave", "W", "i"};
  for (const char* w : words) {
    SCOPED_TRACE(w);
    SIZE a = Extent(cv.dc, w);
    EXPECT_GT(a.cx, 0);
    EXPECT_EQ(a.cy, 13);
    std::string twice = std::string(w) + w;
    // Doubling the string must double the width exactly, so advances have to be whole pixels with
    // no kerning or rounding where the copies meet. Layout code can then add up the widths of
    // pieces.
    EXPECT_EQ(Extent(cv.dc, twice.c_str()).cx, 2 * a.cx);
    DWORD packed = GetTextExtent(cv.dc, w, (int)strlen(w));
    EXPECT_EQ((int)LOWORD(packed), a.cx);
    EXPECT_EQ((int)HIWORD(packed), a.cy);
  }
  EXPECT_GT(Extent(cv.dc, "WWW").cx, Extent(cv.dc, "iii").cx);
  EXPECT_EQ(Extent(cv.dc, "").cx, 0);
  // A Windows-1252 byte and its UTF-8 spelling are the same character.
  EXPECT_EQ(Extent(cv.dc, "\xb5").cx, Extent(cv.dc, "\xc2\xb5").cx);
  LOGFONT lf{};
  // The same height as the 8-point face above, leaving weight as the requested difference from the
  // interface font.
  lf.lfHeight = -11;
  lf.lfWeight = FW_BOLD;
  HFONT bold = CreateFontIndirect(&lf);
  HGDIOBJ old = SelectObject(cv.dc, bold);
  int boldWidth = Extent(cv.dc, "Record").cx;
  SelectObject(cv.dc, old);
  EXPECT_GT(boldWidth, Extent(cv.dc, "Record").cx);
  DeleteObject(bold);
}

TEST(Text, SamePixelsEveryTimeInsideTheCell) {
  const char* s = "Position: 1.25 sec";
  Canvas a(140, 20, RGB(192, 192, 192)), b(140, 20, RGB(192, 192, 192));
  for (Canvas* c : {&a, &b}) {
    SetBkMode(c->dc, TRANSPARENT);
    SetTextColor(c->dc, RGB(0, 0, 128));
    EXPECT_TRUE(TextOut(c->dc, 5, 3, s, (int)strlen(s)));
  }
  EXPECT_EQ(a.Pixels(), b.Pixels());
  SIZE sz = Extent(a.dc, s);
  RECT ink = Ink(a, 0xC0C0C0);
  // Asserted first because the bounds below mean nothing for a blank canvas, whose inverted box
  // would satisfy several of them.
  ASSERT_LE(ink.left, ink.right) << "something was drawn";
  EXPECT_GE(ink.left, 5);
  EXPECT_LT(ink.right, 5 + sz.cx);
  EXPECT_GE(ink.top, 3);
  EXPECT_LT(ink.bottom, 3 + sz.cy);
  // Full coverage is exactly the text colour; partial coverage lies between.
  bool solid = false;
  for (uint32_t p : a.Pixels()) {
    if (p == 0x000080) solid = true;
    if (p != 0xC0C0C0) {
      // Blue is 0xC0 in the page and 0x80 in the text, so a blend of the two cannot exceed 0xC0.
      EXPECT_LE(p & 0xFF, 0xC0u);
    }
  }
  EXPECT_TRUE(solid);

  // Opaque mode fills exactly the cell with the background colour.
  Canvas o(140, 20, RGB(255, 255, 255));
  SetBkColor(o.dc, RGB(192, 192, 192));
  // A length of -1 means the string is measured up to its terminator. The background mode is left
  // alone here, as a new DC starts out opaque.
  TextOut(o.dc, 5, 3, s, -1);
  for (int y = 0; y < o.h; y++)
    for (int x = 0; x < o.w; x++) {
      bool inCell = x >= 5 && x < 5 + sz.cx && y >= 3 && y < 3 + sz.cy;
      if (!inCell) {
        EXPECT_EQ(o.At(x, y), 0xFFFFFFu) << x << "," << y;
      }
    }
  // The corner of the cell lies outside the strokes of the first letter, so it shows the fill
  // itself.
  EXPECT_EQ(o.At(5, 3), 0xC0C0C0u);
}

TEST(Text, DrawTextAlignsAndMeasures) {
  Canvas cv(120, 40);
  const char* s = "Stop";
  SIZE sz = Extent(cv.dc, s);
  // An empty rectangle away from the origin: measuring must extend right and bottom from (10, 5),
  // which is why differences are checked rather than the sides alone.
  RECT calc{10, 5, 10, 5};
  EXPECT_EQ(DrawText(cv.dc, s, -1, &calc, DT_CALCRECT | DT_SINGLELINE), 13);
  EXPECT_EQ(calc.right - calc.left, sz.cx);
  EXPECT_EQ(calc.bottom - calc.top, 13);
  EXPECT_EQ(Ink(cv, 0xFFFFFF).right, -1) << "measuring draws nothing";

  struct Case {
    UINT fmt;
    int left;  // where the text cell starts in a 100 x 30 box at (10, 5)
    int top;
  };
  // With a cell 13 high in a box from 5 to 35, the vertical centre starts at 5 + 17 / 2 = 13 and
  // the bottom at 22. The horizontal positions depend on the measured width of the text.
  const Case cases[] = {{DT_LEFT | DT_SINGLELINE, 10, 5},
                        {DT_RIGHT | DT_SINGLELINE, 110 - sz.cx, 5},
                        {DT_CENTER | DT_VCENTER | DT_SINGLELINE, 10 + (100 - sz.cx) / 2, 5 + (30 - 13) / 2},
                        {DT_BOTTOM | DT_SINGLELINE, 10, 35 - 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fmt);
    // The reference draws the same string with TextOut at the expected corner, so equal canvases
    // prove the position without knowing the glyph shapes. Both are transparent, so only ink is
    // compared.
    Canvas k(120, 40), ref(120, 40);
    RECT r{10, 5, 110, 35};
    SetBkMode(k.dc, TRANSPARENT);
    SetBkMode(ref.dc, TRANSPARENT);
    DrawText(k.dc, s, -1, &r, c.fmt);
    TextOut(ref.dc, c.left, c.top, s, -1);
    EXPECT_EQ(k.Pixels(), ref.Pixels());
  }
}

TEST(Text, WordBreakMnemonicsAndClipping) {
  Canvas cv(200, 60);
  const char* para = "one two three four five six";
  int spaceless = Extent(cv.dc, "one two").cx;
  // Two pixels more than "one two" needs, so that pair fits on a line but a third word does not.
  // Six words therefore take at least three lines.
  RECT r{0, 0, spaceless + 2, 0};
  int h = DrawText(cv.dc, para, -1, &r, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_EQ(h % 13, 0);
  EXPECT_GE(h / 13, 3);
  EXPECT_LE(r.right, spaceless + 2);
  RECT two{0, 0, 200, 0};
  // A newline breaks the line even without DT_WORDBREAK, as long as DT_SINGLELINE is absent: two
  // lines of 13 make 26.
  EXPECT_EQ(DrawText(cv.dc, "a\nb", -1, &two, DT_CALCRECT), 26);

  // '&' marks the mnemonic: the text measures without it and the letter is underlined.
  RECT m{0, 0, 0, 0}, plain{0, 0, 0, 0}, noprefix{0, 0, 0, 0};
  DrawText(cv.dc, "&File", -1, &m, DT_CALCRECT | DT_SINGLELINE);
  DrawText(cv.dc, "File", -1, &plain, DT_CALCRECT | DT_SINGLELINE);
  DrawText(cv.dc, "&File", -1, &noprefix, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(m.right, plain.right);
  EXPECT_GT(noprefix.right, plain.right);
  RECT amp{0, 0, 0, 0}, one{0, 0, 0, 0};
  // A doubled '&' stands for one literal character, so it must measure like a single '&' with
  // prefix handling switched off.
  DrawText(cv.dc, "A&&B", -1, &amp, DT_CALCRECT | DT_SINGLELINE);
  DrawText(cv.dc, "A&B", -1, &one, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(amp.right, one.right);

  Canvas u(60, 20), p(60, 20);
  RECT box{2, 2, 60, 20};
  SetBkMode(u.dc, TRANSPARENT);
  SetBkMode(p.dc, TRANSPARENT);
  DrawText(u.dc, "&File", -1, &box, DT_SINGLELINE);
  DrawText(p.dc, "File", -1, &box, DT_SINGLELINE);
  TEXTMETRIC tm;
  GetTextMetrics(u.dc, &tm);
  // The cell starts at y = 2, so 2 + tmAscent is the first row below the baseline, and the
  // underline sits one row further down.
  int row = 2 + tm.tmAscent + 1;
  SIZE f = Extent(u.dc, "F");
  for (int x = 2; x < 2 + f.cx; x++) EXPECT_EQ(u.At(x, row), 0u) << x;
  // Compared with the unmarked canvas rather than with white, since the next letter may have ink
  // of its own there.
  EXPECT_EQ(u.At(2 + f.cx + 1, row), p.At(2 + f.cx + 1, row)) << "only the marked letter";

  // Drawing stays inside the rectangle unless told otherwise.
  Canvas c(100, 20), n(100, 20);
  RECT narrow{0, 0, 12, 20};
  DrawText(c.dc, "Wide text", -1, &narrow, DT_SINGLELINE);
  // The right side of the rectangle is exclusive, so column 11 is the last that may be inked. The
  // unclipped twin below shows that the text really is wider than that.
  EXPECT_LT(Ink(c, 0xFFFFFF).right, 12);
  DrawText(n.dc, "Wide text", -1, &narrow, DT_SINGLELINE | DT_NOCLIP);
  EXPECT_GE(Ink(n, 0xFFFFFF).right, 12);
}

TEST(Text, MissingFontFailsClearlyAndKeepsLayoutsSane) {
  // The variable must be set before the font is created and is cleared straight after, so fonts
  // opened later in this process are looked up normally.
  setenv("ZELWAVE_FONT_DIR", "/nonexistent-font-dir", 1);
  LOGFONT lf{};
  lf.lfHeight = -77;  // a size nothing else opens, so the face is looked up now
  HFONT f = CreateFontIndirect(&lf);
  unsetenv("ZELWAVE_FONT_DIR");
  // Creation still yields a handle; the missing face only shows when text is drawn.
  ASSERT_NE(f, 0);
  Canvas cv(10, 10);
  HGDIOBJ old = SelectObject(cv.dc, f);
  EXPECT_FALSE(TextOut(cv.dc, 0, 0, "x", 1));
  SIZE sz = Extent(cv.dc, "xx");
  EXPECT_GT(sz.cx, 0);
  // Extents are still derived from the requested height, so callers that size or divide by them do
  // not meet zero.
  EXPECT_GT(sz.cy, 77);
  SelectObject(cv.dc, old);
  DeleteObject(f);
}

}  // namespace
