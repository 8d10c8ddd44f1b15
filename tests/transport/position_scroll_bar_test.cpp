// The position bar's steps: whole sample blocks, about 32760 of them over
// the document and never more than the bar's 32767; and the bar itself
// following the view's position.
#include <gtest/gtest.h>

#include "core/EditState.h"
#include "platform/user/controls.h"
#include "platform/user/user.h"
#include "support/harness.h"
#include "transport/Transport.h"

namespace {

struct StepCase {
  DWORD length;
  WORD align;
  DWORD unit, maxStep, page;
};

TEST(PositionScrollSteps, WholeBlocksWithinTheBarsRange) {
  const StepCase cases[] = {
      {100000, 2, 4, 25000, 12500},  // 2 * ((100000 / 32760 + 1) / 2)
      {100, 1, 1, 100, 12},          // a short 8-bit document
      {0, 4, 4, 0, 0},               // no data: the unit is one block
      {100, 0, 1, 100, 12},          // alignment 0 counts as 1
      {1000000, 4, 32, 31250, 124992},  // 28 would give 35714 steps
  };
  for (const StepCase& c : cases) {
    DWORD unit = 0, maxStep = 0, page = 0;
    PositionScrollSteps(c.length, c.align, &unit, &maxStep, &page);
    EXPECT_EQ(unit, c.unit) << c.length;
    EXPECT_EQ(maxStep, c.maxStep) << c.length;
    EXPECT_EQ(page, c.page) << c.length;
  }
  // Over the whole range of lengths and usual alignments the bar's limit
  // holds and every step is whole blocks.
  for (WORD align : {1, 2, 4, 6, 8, 1024}) {
    for (DWORD len = 1; len < 0xF0000000u; len = len * 3 + 7) {
      DWORD unit, maxStep, page;
      PositionScrollSteps(len, align, &unit, &maxStep, &page);
      ASSERT_LE(maxStep, 32767u) << len << " / " << align;
      ASSERT_EQ(unit % align, 0u) << len << " / " << align;
      ASSERT_GT(unit, 0u);
    }
  }
}

struct BarTest : zt::UiTest {};

TEST_F(BarTest, ThumbFollowsThePosition) {
  RegisterControlClasses();  // as the panel's dialog would
  HWND panel = CreateWindow("STATIC", "", WS_POPUP, 0, 0, 300, 60, 0, 0, ZEL_HINSTANCE, nullptr);
  HWND bar = CreateWindow("SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_HORZ, 0, 0, 300, 16, panel,
                          (HMENU)IDC_POSITION_BAR, ZEL_HINSTANCE, nullptr);
  ASSERT_NE(bar, 0);
  BYTE format[16] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0, 4, 0, 16, 0};
  WaveEditState saved = EditState;
  EditState.hwndPanel = panel;
  EditState.lpFormat = format;
  EditState.formatSize = sizeof format;
  EditState.dataLength = 1000000;
  UpdatePositionScrollBar(400000);
  int lo = -1, hi = -1;
  GetScrollRange(bar, SB_CTL, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 31250);
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 400000 / 32);
  EXPECT_EQ(scrollPos, 400000u);
  EXPECT_EQ(scrollUnit, 32u);
  EditState = saved;
  DestroyWindow(panel);
}

}  // namespace
