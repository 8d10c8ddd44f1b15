// The automation calls the test probe and the screenshot mode drive the
// program with: finding a window, where its client area lies in the
// window's pixels, what it shows, and mouse and keys through the input path.
#include "platform/user/automation.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/user/menu.h"
#include "recorder.h"
#include "support/harness.h"
#include "support/scratch_dir.h"

namespace {

// Drives a small tree of recording windows, a top window holding a child that holds a leaf,
// through the automation calls and checks what reaches each window and what its pixels show. SetUp
// builds the tree afresh for each test, and the windows' messages go into one shared log that
// ResetRec clears. Input is sent first, then RunUntilIdle lets it be handled, and only then is the
// log read. The pixel tests instead compare buffers by way of each window's client origin.
class AutomationTest : public zt::UiTest {
 protected:
  void SetUp() override {
    zt::UiTest::SetUp();
    ResetRec();
    RegisterRecClass();
    top = MakeTop("Auto", 40, 30, 200, 150);
    inner = MakeChild(top, 1, 10, 20, 120, 80);
    // The leaf covers x 7 to 56 and y 5 to 44 of its parent; the tests below count on these
    // numbers.
    leaf = MakeChild(inner, 2, 7, 5, 50, 40);
    zt::RunUntilIdle();
  }
  void TearDown() override {
    ResetRec();
    zt::UiTest::TearDown();
    UnregisterClass("ZtRec", ZEL_HINSTANCE);
  }
  HWND top = 0, inner = 0, leaf = 0;
};

TEST_F(AutomationTest, FindsANestedChildByItsClassWhateverTheCase) {
  EXPECT_EQ(AutoFindChild(top, "ztrec"), inner);  // depth first: the first child
  EXPECT_EQ(AutoFindChild(inner, "ZTREC"), leaf);
  EXPECT_EQ(AutoFindChild(top, "BUTTON"), (HWND)0);
  // The leaf is itself of this class, so a 0 here shows that the search starts below the window it
  // is given.
  EXPECT_EQ(AutoFindChild(leaf, "ZtRec"), (HWND)0);
}

TEST_F(AutomationTest, MouseAtAClientPointOrAScreenPointReachesTheWindowThere) {
  AutoMouse(leaf, 3, 4, WM_MOUSEMOVE);
  AutoMouse(leaf, 3, 4, WM_LBUTTONDOWN);
  AutoMouse(leaf, 3, 4, WM_LBUTTONUP);
  zt::RunUntilIdle();
  std::vector<Recorded> down = LogOf(leaf, WM_LBUTTONDOWN);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(LOWORD(down[0].lParam), 3);
  EXPECT_EQ(HIWORD(down[0].lParam), 4);

  ResetRec();
  POINT p{100, 60};  // beside the leaf
  ClientToScreen(inner, &p);
  // The call is given the top window, yet the press must land in the child under the point: (100,
  // 60) is past the leaf's last column 56 and still inside the 120 by 80 parent.
  AutoMouseAtScreen(top, p.x, p.y, WM_LBUTTONDOWN);
  AutoMouseAtScreen(top, p.x, p.y, WM_LBUTTONUP);
  zt::RunUntilIdle();
  down = LogOf(inner, WM_LBUTTONDOWN);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(LOWORD(down[0].lParam), 100);
  EXPECT_EQ(HIWORD(down[0].lParam), 60);
}

TEST_F(AutomationTest, KeysComeWithTheirModifiersAndCharacter) {
  SetFocus(leaf);
  zt::RunUntilIdle();
  ResetRec();
  AutoKey('A', FSHIFT);
  zt::RunUntilIdle();
  std::vector<UINT> seen = LogMsgs(leaf, {WM_KEYDOWN, WM_CHAR, WM_KEYUP});
  // The outer down and up belong to Shift, the inner pair to the letter, whose character comes
  // between them.
  std::vector<UINT> want = {WM_KEYDOWN, WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_KEYUP};
  EXPECT_EQ(seen, want);
  std::vector<Recorded> chars = LogOf(leaf, WM_CHAR);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_EQ(chars[0].wParam, (WPARAM)'A');
  EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);  // let go again
}

TEST_F(AutomationTest, PixelsAreWhatTheWindowShowsAndGoIntoAPng) {
  HDC dc = GetDC(leaf);
  RECT r{0, 0, 50, 40};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &r, red);
  DeleteObject(red);
  ReleaseDC(leaf, dc);

  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(AutoWindowPixels(top, false, &px, &w, &h));
  ASSERT_EQ(px.size(), (size_t)w * h);
  POINT o = AutoClientOrigin(leaf);
  POINT oi = AutoClientOrigin(inner);
  // Comparing two origins leaves out the caption and border, so only the leaf's own offset of (7,
  // 5) remains.
  EXPECT_EQ(o.x - oi.x, 7);
  EXPECT_EQ(o.y - oi.y, 5);
  ASSERT_TRUE(o.x + 49 < w && o.y + 39 < h);
  // A COLORREF keeps red in its low byte, but these pixels keep it in bits 16 to 23; the mask
  // drops the top byte.
  EXPECT_EQ(px[(size_t)o.y * w + o.x] & 0xFFFFFF, 0xFF0000u);
  // (49, 39) is the last pixel of the 50 by 40 fill.
  EXPECT_EQ(px[(size_t)(o.y + 39) * w + o.x + 49] & 0xFFFFFF, 0xFF0000u);
  EXPECT_NE(px[(size_t)(o.y + 40) * w + o.x] & 0xFFFFFF, 0xFF0000u);  // the leaf's edge
  EXPECT_FALSE(AutoWindowPixels(leaf, false, &px, &w, &h));          // a child has no pixels

  ScratchDir dir;
  std::string png = dir / "auto.png";
  ASSERT_TRUE(AutoSaveWindowPng(top, false, png.c_str()));
  std::ifstream f(png, std::ios::binary);
  char sig[8] = {};
  f.read(sig, 8);
  // A PNG file has one other byte before these three letters.
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");
}

TEST_F(AutomationTest, PulledDownMenusAreLaidOverTheWindowWhereTheScreenShowsThem) {
  HMENU bar = CreateMenu(), pop = CreatePopupMenu();
  AppendMenu(pop, MF_STRING, 101, "&First");
  AppendMenu(pop, MF_STRING, 102, "&Second item, a long one to reach past");
  // With MF_POPUP the id argument carries the handle of the submenu.
  AppendMenu(bar, MF_POPUP, (UINT)pop, "&File");
  SetMenu(top, bar);
  zt::RunUntilIdle();
  bool compared = false;
  // The replies are set up before the click because they have to act while the menu is open. A
  // failed ASSERT in here leaves only the lambda, so compared stays false and the check at the end
  // fails too.
  zt::ReplyWith([&](HWND) {
    HWND pops[1];
    ASSERT_EQ(MenuOpenPopups(pops, 1), 1);
    std::vector<uint32_t> all, menu, plain;
    int w = 0, h = 0, mw = 0, mh = 0, pw = 0, ph = 0;
    ASSERT_TRUE(AutoWindowPixels(top, true, &all, &w, &h));
    ASSERT_TRUE(AutoWindowPixels(pops[0], false, &menu, &mw, &mh));
    ASSERT_TRUE(AutoWindowPixels(top, false, &plain, &pw, &ph));
    EXPECT_GT(w, pw);  // the long item reaches past the window
    // Where each one's pixels begin on the screen: its client area's
    // screen place less the client area's place in its pixels.
    auto pixelsOnScreen = [](HWND h) {
      POINT c{0, 0};
      ClientToScreen(h, &c);
      POINT in = AutoClientOrigin(h);
      return POINT{c.x - in.x, c.y - in.y};
    };
    POINT t = pixelsOnScreen(top), m = pixelsOnScreen(pops[0]);
    // The pop-up's top left corner within the top window's pixels. If those began at (40, 30) on
    // the screen and the pop-up's at (44, 70), this would be (4, 40), and the pop-up's first pixel
    // would be all[40 * w + 4].
    POINT o{m.x - t.x, m.y - t.y};
    ASSERT_TRUE(o.x >= 0 && o.y >= 0 && o.x + mw <= w && o.y + mh <= h);
    for (int y = 0; y < mh; y++)
      for (int x = 0; x < mw; x++)
        ASSERT_EQ(all[(size_t)(o.y + y) * w + o.x + x], menu[(size_t)y * mw + x]) << x << "," << y;
    compared = true;
  });
  // Escape closes the pop-up, then leaves the menu bar.
  zt::ReplyWith([](HWND) { AutoKey(VK_ESCAPE, 0); });
  zt::ReplyWith([](HWND) { AutoKey(VK_ESCAPE, 0); });
  RECT item;
  ASSERT_TRUE(AutoMenuBarItemRect(top, 0, &item));
  // The rectangle is in screen coordinates, so its centre goes to AutoMouseAtScreen unchanged.
  int x = (item.left + item.right) / 2, y = (item.top + item.bottom) / 2;
  AutoMouseAtScreen(top, x, y, WM_MOUSEMOVE);
  AutoMouseAtScreen(top, x, y, WM_LBUTTONDOWN);
  AutoMouseAtScreen(top, x, y, WM_LBUTTONUP);
  zt::RunUntilIdle();
  EXPECT_TRUE(compared);
  EXPECT_FALSE(AutoMenuIsTracking());
}

}  // namespace
