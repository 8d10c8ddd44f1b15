// Rectangle helpers, clipboard format names, system colours and metrics.
#include <gtest/gtest.h>

#include "support/harness.h"

namespace {

// Each row gives two rectangles, whether they meet, and the expected intersection and union. In
// the last row the intersection takes the larger left and top, -5 and -2, and the smaller right
// and bottom, -1 and 0; the union takes the opposite choice on each side.
TEST(Rect, IntersectUnionAndPoints) {
  struct Case {
    RECT a, b;
    bool meets;
    RECT inter, uni;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 20}, true, {5, 5, 10, 10}, {0, 0, 20, 20}},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, false, {0, 0, 0, 0}, {0, 0, 20, 10}},  // edges touch only
      {{0, 0, 10, 10}, {3, 3, 3, 8}, false, {0, 0, 0, 0}, {0, 0, 10, 10}},      // empty b
      {{-5, -5, 0, 0}, {-10, -2, -1, 7}, true, {-5, -2, -1, 0}, {-10, -5, 0, 7}},
  };
  for (const Case& c : cases) {
    RECT i, u;
    EXPECT_EQ(IntersectRect(&i, &c.a, &c.b) != 0, c.meets);
    // Checked for the rows that do not meet too: the output must then be all zeros, not left
    // unset.
    EXPECT_TRUE(EqualRect(&i, &c.inter));
    UnionRect(&u, &c.a, &c.b);
    EXPECT_TRUE(EqualRect(&u, &c.uni)) << u.left << "," << u.top << "," << u.right << "," << u.bottom;
  }
  RECT r{0, 0, 10, 5};
  EXPECT_TRUE(PtInRect(&r, POINT{0, 0}));
  EXPECT_TRUE(PtInRect(&r, POINT{9, 4}));
  EXPECT_FALSE(PtInRect(&r, POINT{10, 4}));  // right and bottom edges are outside
  EXPECT_FALSE(PtInRect(&r, POINT{9, 5}));
  // Inflating by 2 and 1 turns {0, 0, 10, 5} into {-2, -1, 12, 6}; the offset of 1, 1 then gives
  // {-1, 0, 13, 7}.
  InflateRect(&r, 2, 1);
  OffsetRect(&r, 1, 1);
  RECT want{-1, 0, 13, 7};
  EXPECT_TRUE(EqualRect(&r, &want));
  SetRectEmpty(&r);
  EXPECT_TRUE(IsRectEmpty(&r));
}

class Misc : public zt::UiTest {};

TEST_F(Misc, ClipboardFormatsAreNamedNumbers) {
  UINT native = RegisterClipboardFormat("Native");
  UINT owner = RegisterClipboardFormat("OwnerLink");
  // Registered formats are numbered from 0xC000 up, apart from the small numbers of the standard
  // formats.
  EXPECT_GE(native, 0xC000u);
  EXPECT_NE(native, owner);
  // Registering the same name again gives the same number, which is how separate callers agree on
  // a format.
  EXPECT_EQ(RegisterClipboardFormat("Native"), native);
  char buf[32];
  // The count is the length of the name without its terminator.
  EXPECT_EQ(GetClipboardFormatName(owner, buf, sizeof buf), 9);
  EXPECT_STREQ(buf, "OwnerLink");
  EXPECT_EQ(GetClipboardFormatName(1, buf, sizeof buf), 0);  // a standard format has no name
  EXPECT_EQ(RegisterClipboardFormat(""), 0u);
}

TEST_F(Misc, TheLightGreySchemeAndMetrics) {
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
  EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), RGB(128, 128, 128));
  EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(0, 0, 0));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);  // the headless screen
  EXPECT_GT(GetSystemMetrics(SM_CYCAPTION), GetSystemMetrics(SM_CYBORDER));
  EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
}

void SomeCallback() {}

TEST(ProcInstance, IsTheProcedureItself) {
  FARPROC f = (FARPROC)&SomeCallback;
  // The same pointer must come back, with no wrapper made around the procedure.
  EXPECT_EQ(MakeProcInstance(f, ZEL_HINSTANCE), f);
  FreeProcInstance(f);
}

}  // namespace
