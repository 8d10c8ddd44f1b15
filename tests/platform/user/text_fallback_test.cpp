// Characters the interface font lacks, in the controls: "Grüße Ω 音" shows
// its CJK character from another installed font (not the missing-glyph
// box), and the field's caret, clicks and the list's rows follow the
// widths of what is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/user/controls.h"
#include "recorder.h"
#include "support/harness.h"

namespace {

// The text and where each of its characters ends, in bytes.
const std::string kText = "Gr\xC3\xBC\xC3\x9F" "e \xCE\xA9 \xE9\x9F\xB3";  // Grüße Ω 音
const std::vector<int> kEnds = {1, 2, 4, 6, 7, 8, 10, 11, 14};
// A character no font has (unassigned): drawn as the interface font's box.
const std::string kNoGlyph = "\xCD\xB8";  // U+0378

class TextFallbackTest : public zt::UiTest {
 protected:
  void SetUp() override {
    zt::UiTest::SetUp();
    RegisterRecClass(0);
    top = MakeTop("Top", 20, 20, 320, 160);
    edit = CreateWindow("EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10, 240,
                        22, top, (HMENU)3, 0, nullptr);
    list = CreateWindow("LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 40, 240, 80, top,
                        (HMENU)4, 0, nullptr);
    ASSERT_TRUE(edit && list);
    zt::RunUntilIdle();
  }
  void TearDown() override {
    ResetRec();
    zt::UiTest::TearDown();
  }

  // The client area's pixels, one row after another.
  std::vector<COLORREF> Grab(HWND h) {
    RECT rc;
    GetClientRect(h, &rc);
    std::vector<COLORREF> px;
    for (int y = 0; y < rc.bottom; y++)
      for (int x = 0; x < rc.right; x++) px.push_back(zt::Pixel(h, x, y));
    return px;
  }
  int Width(HWND h) {
    RECT rc;
    GetClientRect(h, &rc);
    return rc.right;
  }
  // Columns with dark ink (text) between rows y0 and y1.
  std::vector<bool> InkColumns(HWND h, int y0, int y1) {
    std::vector<COLORREF> px = Grab(h);
    int w = Width(h);
    std::vector<bool> ink((size_t)w, false);
    for (int y = y0; y < y1; y++)
      for (int x = 0; x < w; x++) {
        COLORREF c = px[(size_t)y * w + x];
        if (GetRValue(c) < 160 && GetGValue(c) < 160 && GetBValue(c) < 160) ink[(size_t)x] = true;
      }
    return ink;
  }
  // The field's text alone, without the keyboard (so without its caret).
  std::vector<bool> FieldInk(const std::string& text) {
    SetFocus(list);
    SetWindowText(edit, text.c_str());
    zt::RunUntilIdle();
    RECT rc;
    GetClientRect(edit, &rc);
    return InkColumns(edit, 3, rc.bottom - 3);
  }
  // The column of the field's caret: a full-height dark line.
  int CaretColumn(int byteIndex) {
    SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(byteIndex, byteIndex));
    zt::RunUntilIdle();
    std::vector<COLORREF> px = Grab(edit);
    int w = Width(edit), h = (int)px.size() / w, found = -1;
    int tall = UiLineHeight(UiFont());
    for (int x = 3; x < w - 3; x++) {
      int run = 0, best = 0;
      for (int y = 0; y < h; y++) {
        run = px[(size_t)y * w + x] == RGB(0, 0, 0) ? run + 1 : 0;
        best = std::max(best, run);
      }
      if (best >= tall - 1) found = found < 0 ? x : -2;  // exactly one such column
    }
    return found;
  }

  HWND top = 0, edit = 0, list = 0;
};

int Rightmost(const std::vector<bool>& ink) {
  for (int x = (int)ink.size() - 1; x >= 0; x--)
    if (ink[(size_t)x]) return x;
  return -1;
}

TEST_F(TextFallbackTest, ACharacterTheFontLacksIsDrawnFromAnotherFontNotAsABox) {
  std::vector<bool> box = FieldInk(kNoGlyph);
  ASSERT_GE(Rightmost(box), 0) << "the missing-glyph box draws nothing";
  std::vector<bool> cjk = FieldInk("\xE9\x9F\xB3");
  ASSERT_GE(Rightmost(cjk), 0) << "the CJK character draws nothing";
  // The box is as wide as the interface font's; the character from a CJK
  // font is a full square, wider than it.
  EXPECT_GT(Rightmost(cjk), Rightmost(box) + 2)
      << "the CJK character is drawn as the missing-glyph box: is fonts-droid-fallback installed?";

  // In the list: the row ends as far right as the field's text does.
  SendMessage(list, LB_ADDSTRING, 0, (LPARAM)kText.c_str());
  SendMessage(list, LB_ADDSTRING, 0, (LPARAM)("Gr\xC3\xBC\xC3\x9F" "e \xCE\xA9 " + kNoGlyph).c_str());
  zt::RunUntilIdle();
  int row = UiLineHeight(UiFont());
  std::vector<bool> first = InkColumns(list, 2, 2 + row), second = InkColumns(list, 2 + row, 2 + 2 * row);
  EXPECT_GT(Rightmost(first), Rightmost(second) + 2) << "the list's row draws a box";
  std::vector<bool> field = FieldInk(kText);
  EXPECT_GT(Rightmost(field), 0);
}

// After each character the caret stands right of all its ink and left of
// the next character's; a click anywhere puts it on a character boundary.
TEST_F(TextFallbackTest, TheCaretStandsAfterEachCharacterAsDrawn) {
  std::vector<bool> whole = FieldInk(kText);
  SetFocus(edit);
  zt::RunUntilIdle();
  int last = -1;
  for (size_t k = 0; k < kEnds.size(); k++) {
    SCOPED_TRACE("after character " + std::to_string(k + 1));
    std::vector<bool> before = FieldInk(kText.substr(0, (size_t)kEnds[k]));
    SetWindowText(edit, kText.c_str());
    SetFocus(edit);
    int caret = CaretColumn(kEnds[k]);
    ASSERT_GE(caret, 0) << "no single caret found";
    EXPECT_GT(caret, last);
    last = caret;
    EXPECT_GE(caret, Rightmost(before)) << "the caret stands inside the character";
    // The next character's ink: where the whole text has ink that the part
    // before it has not.
    int next = -1;
    for (int x = 0; x < (int)whole.size() && next < 0; x++)
      if (whole[(size_t)x] && !before[(size_t)x] && x > Rightmost(before) - 1) next = x;
    if (k + 1 < kEnds.size() && next >= 0) EXPECT_LE(caret, next + 1) << "the caret is past the next character";
    if (k + 1 == kEnds.size()) EXPECT_LE(caret, Rightmost(whole) + 3) << "the caret is far past the end";
  }
  // Clicks along the text: the caret lands between characters, never
  // inside one's bytes (typing there would split it).
  RECT rc;
  GetClientRect(edit, &rc);
  for (int x = 0; x < rc.right; x++) {
    zt::Click(edit, POINT{x, rc.bottom / 2});
    DWORD sel = (DWORD)SendMessage(edit, EM_GETSEL, 0, 0);
    int at = (int)LOWORD(sel);
    EXPECT_TRUE(at == 0 || std::find(kEnds.begin(), kEnds.end(), at) != kEnds.end())
        << "a click at x " << x << " put the caret at byte " << at;
  }
}

}  // namespace
