// The common dialog look: a dialog centred over its owner and kept wholly
// on the screen, the raised and sunken frames drawn
// where they belong, and the light-grey colouring by control kind.
#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "core/Decoration.h"
#include "support/harness.h"

namespace {

const COLORREF kBackground = RGB(0, 128, 0);

struct DecorationTest : zt::UiTest {
  HBRUSH background = 0;
  void SetUp() override {
    zt::UiTest::SetUp();
    background = CreateSolidBrush(kBackground);
    zt::RegisterTestClass({"DecorationTestWindow", DefWindowProc,
                           background, LoadCursor(0, IDC_ARROW)});
  }
  void TearDown() override {
    zt::UiTest::TearDown();
    UnregisterClass("DecorationTestWindow", ZEL_HINSTANCE);
    DeleteObject(background);
  }
  HWND Popup(int x, int y, int w, int h, HWND owner = 0) {
    HWND p = CreateWindow("DecorationTestWindow", "", WS_POPUP | WS_VISIBLE, x, y, w, h, owner, 0,
                          ZEL_HINSTANCE, nullptr);
    EXPECT_NE(p, 0);
    return p;
  }
};

TEST_F(DecorationTest, CenterDialogPlacesTheDialogOverItsOwner) {
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  ASSERT_GT(sw, 600);
  ASSERT_GT(sh, 450);
  const struct {
    RECT owner;
    int w, h;
    POINT at;
  } cases[] = {
      {{100, 100, 501, 401}, 300, 200, {150, 150}},
      {{100, 100, 501, 401}, 412, 200, {95, 150}},   // 11 wider: 5 to the left
      {{100, 100, 501, 401}, 401, 301, {100, 100}},  // the same size
      // Wider than an owner near the left edge (the recording format
      // dialog over the main window at x = 10 started at x = -6): pulled
      // in to the edge.
      {{10, 10, 346, 250}, 368, 200, {0, 30}},
      // Near the right and the bottom edges: pushed back in.
      {{sw - 200, sh - 150, sw, sh}, 300, 200, {sw - 300, sh - 200}},
      {{sw - 100, 100, sw + 100, 300}, 300, 100, {sw - 300, 150}},
      // Owner partly off the top left.
      {{-40, -30, 60, 70}, 200, 150, {0, 0}},
      // Larger than the screen: the top left corner and caption stay on it.
      {{100, 100, 300, 300}, sw + 40, sh + 20, {0, 0}},
  };
  for (const auto& c : cases) {
    HWND owner = Popup(c.owner.left, c.owner.top, c.owner.right - c.owner.left,
                       c.owner.bottom - c.owner.top);
    HWND dialog = Popup(5, 5, c.w, c.h, owner);
    SetActiveWindow(owner);
    CenterDialog(dialog);
    RECT r;
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, c.at.x) << c.w << " over " << c.owner.left;
    EXPECT_EQ(r.top, c.at.y) << c.w << " over " << c.owner.left;
    EXPECT_EQ(r.right - r.left, c.w);
    EXPECT_EQ(r.bottom - r.top, c.h);
    EXPECT_EQ(GetActiveWindow(), owner) << "not activated";
    DestroyWindow(dialog);
    DestroyWindow(owner);
  }
}

TEST_F(DecorationTest, CenterDialogPutsTheDialogOnTop) {
  HWND owner = Popup(100, 100, 400, 300);
  HWND dialog = Popup(0, 0, 100, 80, owner);
  HWND over = Popup(150, 150, 300, 200);
  zt::RunUntilIdle();
  CenterDialog(dialog);
  zt::RunUntilIdle();
  // The dialog's middle shows the dialog, not the window that was above it.
  POINT mid = {100 + 150, 100 + 110};
  EXPECT_EQ(WindowFromPoint(mid), dialog);
  DestroyWindow(over);
}

// A child dialog (the panel's kind) has no owner: it is centred over its
// parent, placed in the parent's client coordinates.
TEST_F(DecorationTest, CenterDialogPlacesAChildOverItsParent) {
  HWND parent = CreateWindow("DecorationTestWindow", "", WS_POPUP | WS_CAPTION | WS_VISIBLE, 100,
                             100, 400, 300, 0, 0, ZEL_HINSTANCE, nullptr);
  HWND child = CreateWindow("DecorationTestWindow", "", WS_CHILD | WS_VISIBLE, 7, 9, 100, 80,
                            parent, 0, ZEL_HINSTANCE, nullptr);
  ASSERT_NE(child, 0);
  CenterDialog(child);
  RECT r;
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 100 + (400 - 100) / 2);
  EXPECT_EQ(r.top, 100 + (300 - 80) / 2);
  DestroyWindow(parent);
}

// The example of a 50 x 10 control: pen width 1, black shadow, sunken.
TEST_F(DecorationTest, DrawBevelAroundAControl) {
  HWND dlg = Popup(50, 50, 120, 60);
  HWND ctl = CreateWindow("STATIC", "", WS_CHILD | WS_VISIBLE, 20, 20, 50, 10, dlg, (HMENU)214,
                          ZEL_HINSTANCE, nullptr);
  ASSERT_NE(ctl, 0);
  zt::RunUntilIdle();
  int before = GdiObjectCount();
  struct Case {
    int shadow, style;
    COLORREF first, second;
  } cases[] = {
      {BEVEL_BLACK_SHADOW, BEVEL_SUNKEN, RGB(0, 0, 0), RGB(255, 255, 255)},
      {BEVEL_GREY_SHADOW, BEVEL_RAISED, RGB(255, 255, 255), RGB(128, 128, 128)},
      {0, 7, RGB(128, 128, 128), RGB(255, 255, 255)},  // any other code: grey; any other style: sunken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shadow * 10 + c.style);
    InvalidateRect(dlg, nullptr, TRUE);
    zt::RunUntilIdle();
    DrawBevel(dlg, 214, 1, c.shadow, c.style);
    // In the dialog's coordinates the control's (0, 0) is (20, 20).
    auto px = [&](int x, int y) { return zt::Pixel(dlg, 20 + x, 20 + y); };
    // First stroke: (-2, 12) up to (-2, -2), across to (52, -2).
    for (int y = -2; y < 12; y++) EXPECT_EQ(px(-2, y), c.first) << y;
    for (int x = -2; x < 52; x++) EXPECT_EQ(px(x, -2), c.first) << x;
    // Second stroke: (-2, 12) across to (52, 12), up to (52, -2).
    for (int x = -2; x < 52; x++) EXPECT_EQ(px(x, 12), c.second) << x;
    for (int y = -1; y <= 12; y++) EXPECT_EQ(px(52, y), c.second) << y;
    EXPECT_EQ(px(52, -2), kBackground) << "the end point is not drawn";
    // Nothing beside the lines.
    EXPECT_EQ(px(-3, 5), kBackground);
    EXPECT_EQ(px(-1, 5), kBackground);
    EXPECT_EQ(px(53, 5), kBackground);
    EXPECT_EQ(px(20, -3), kBackground);
    EXPECT_EQ(px(20, 13), kBackground);
  }
  EXPECT_EQ(GdiObjectCount(), before) << "pens deleted, context released";
}

TEST_F(DecorationTest, DrawBevelAroundTheDialogItself) {
  HWND dlg = Popup(50, 50, 120, 60);
  zt::RunUntilIdle();
  DrawBevel(dlg, -1, 4, BEVEL_GREY_SHADOW, BEVEL_RAISED);
  // A 4-pixel pen along the client edges: half of it shows inside.
  EXPECT_EQ(zt::Pixel(dlg, 0, 30), RGB(255, 255, 255));
  EXPECT_EQ(zt::Pixel(dlg, 1, 30), RGB(255, 255, 255));
  EXPECT_EQ(zt::Pixel(dlg, 2, 30), kBackground);
  EXPECT_EQ(zt::Pixel(dlg, 60, 0), RGB(255, 255, 255));
  EXPECT_EQ(zt::Pixel(dlg, 60, 1), RGB(255, 255, 255));
  EXPECT_EQ(zt::Pixel(dlg, 60, 2), kBackground);
  EXPECT_EQ(zt::Pixel(dlg, 60, 59), RGB(128, 128, 128));
  EXPECT_EQ(zt::Pixel(dlg, 60, 58), RGB(128, 128, 128));
  EXPECT_EQ(zt::Pixel(dlg, 60, 57), kBackground);
  EXPECT_EQ(zt::Pixel(dlg, 119, 30), RGB(128, 128, 128));
  EXPECT_EQ(zt::Pixel(dlg, 118, 30), RGB(128, 128, 128));
  EXPECT_EQ(zt::Pixel(dlg, 117, 30), kBackground);
  // A control id that is not there draws nothing.
  InvalidateRect(dlg, nullptr, TRUE);
  zt::RunUntilIdle();
  DrawBevel(dlg, 999, 1, BEVEL_BLACK_SHADOW, BEVEL_SUNKEN);
  for (int x = 0; x < 120; x += 7) EXPECT_EQ(zt::Pixel(dlg, x, 0), kBackground) << x;
}

TEST_F(DecorationTest, ColouringByKind) {
  HWND w = Popup(0, 0, 50, 50);
  HDC dc = GetDC(w);
  HBRUSH brush = CreateSolidBrush(LIGHT_GREY);
  const UINT kinds = DECOR_MSGBOX | DECOR_EDIT | DECOR_BTN | DECOR_DLG | DECOR_STATIC;
  for (WORD kind = 0; kind <= 8; kind++) {
    SetBkColor(dc, RGB(1, 1, 1));
    SetTextColor(dc, RGB(2, 2, 2));
    HBRUSH got = DecorationCtlColor(dc, kind, kinds, brush);
    bool grey = kind != CTLCOLOR_LISTBOX && kind != CTLCOLOR_SCROLLBAR && kind <= CTLCOLOR_STATIC;
    EXPECT_EQ(got, grey ? brush : 0) << kind;
    EXPECT_EQ(GetBkColor(dc), grey ? LIGHT_GREY : RGB(1, 1, 1)) << kind;
    EXPECT_EQ(GetTextColor(dc), RGB(2, 2, 2)) << "the text colour is never touched";
  }
  ReleaseDC(w, dc);
  DeleteObject(brush);
}

}  // namespace
