// The About box over a stand-in main window: its texts and icon, centred
// over the owner, light grey with its frames (also after being covered),
// closed by OK, Escape or Cancel, and nothing left behind.
#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/resource.h"
#include "platform/user/user.h"
#include "shell/AboutBox.h"
#include "core/Decoration.h"
#include "support/harness.h"

namespace {

// Runs the About box against a plain owner window and inspects it while it is open. Each test
// queues its replies before it calls ShowAboutBox, because that call returns only once the box has
// closed; the replies then act on the open box in the order they were queued. One that leaves the
// box open hands it on to the next, so checks come first and the closing reply last.
struct AboutTest : zt::UiTest {
  HWND owner = 0;
  void SetUp() override {
    zt::UiTest::SetUp();
    RegisterResourceTable(&g_zelResources);
    zt::RegisterTestClass({"AboutTestMain", DefWindowProc,
                           (HBRUSH)(COLOR_WINDOW + 1), LoadCursor(0, IDC_ARROW)});
    owner = CreateWindow("AboutTestMain", "Zelwave - (Untitled)",
                         WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 120, 90, 420, 260, 0,
                         0, ZEL_HINSTANCE, nullptr);
    ASSERT_NE(owner, 0);
    zt::RunUntilIdle();
  }
  // Also runs when SetUp failed its assertion, hence the test of owner. The window goes before its
  // class, since a class with a living window cannot be unregistered.
  void TearDown() override {
    if (owner) DestroyWindow(owner);
    UnregisterClass("AboutTestMain", ZEL_HINSTANCE);
    zt::UiTest::TearDown();
  }
};

// Looks at direct children only and wants the whole text to match; the first match wins, and 0
// means none.
HWND Child(HWND dlg, const std::string& text) {
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (zt::Text(c) == text) return c;
  return 0;
}

// White at the left and top with grey at the right and bottom makes the box look raised; black and
// white around the icon make it look sunken. Samples are taken mid-edge, away from the corners
// where the two colours meet.
void ExpectFrames(HWND box) {
  RECT r;
  GetClientRect(box, &r);
  EXPECT_EQ(zt::Pixel(box, 0, r.bottom / 2), RGB(255, 255, 255));
  EXPECT_EQ(zt::Pixel(box, r.right / 2, 1), RGB(255, 255, 255));
  EXPECT_EQ(zt::Pixel(box, r.right - 1, r.bottom / 2), RGB(128, 128, 128));
  EXPECT_EQ(zt::Pixel(box, r.right / 2, r.bottom - 2), RGB(128, 128, 128));
  HWND icon = GetDlgItem(box, IDC_ABOUT_ICON);
  ASSERT_NE(icon, 0);
  RECT ir;
  GetClientRect(icon, &ir);
  // Coordinates count from the icon's client area, so -2 and right + 2 fall outside it, on the
  // dialog's own surface.
  EXPECT_EQ(zt::Pixel(icon, -2, ir.bottom / 2), RGB(0, 0, 0));
  EXPECT_EQ(zt::Pixel(icon, ir.right / 2, -2), RGB(0, 0, 0));
  EXPECT_EQ(zt::Pixel(icon, ir.right + 2, ir.bottom / 2), RGB(255, 255, 255));
  EXPECT_EQ(zt::Pixel(icon, ir.right / 2, ir.bottom + 2), RGB(255, 255, 255));
}

TEST_F(AboutTest, ShowsNameVersionAndIconCentredAndFramed) {
  // A first showing fills the system's caches of fonts and pictures.
  zt::ReplyButton(IDOK);
  ShowAboutBox(owner);
  // Counted between two showings, so only what the second one leaves behind can alter it.
  int objects = GdiObjectCount();
  HWND seen = 0;
  zt::ReplyWith([&](HWND box) {
    seen = box;
    EXPECT_EQ(zt::Text(box), "About Zelwave");
    EXPECT_EQ(GetWindow(box, GW_OWNER), owner);
    EXPECT_FALSE(IsWindowEnabled(owner)) << "modal over its owner";
    HWND name = Child(box, "Zelwave"), version = Child(box, "Version 1.00");
    ASSERT_NE(name, 0);
    ASSERT_NE(version, 0);
    HWND ok = GetDlgItem(box, IDOK);
    ASSERT_NE(ok, 0);
    EXPECT_EQ(zt::Text(ok), "OK");
    HWND icon = GetDlgItem(box, IDC_ABOUT_ICON);
    ASSERT_NE(icon, 0);
    EXPECT_NE(SendMessage(icon, STM_GETICON, 0, 0), 0) << "icon 500 is shown";
    // Centred over the owner.
    RECT b, o;
    GetWindowRect(box, &b);
    GetWindowRect(owner, &o);
    // Half the spare width goes to the left: an owner at 120, 420 wide, puts a box 300 wide at 120
    // + 120 / 2 = 180.
    EXPECT_EQ(b.left, o.left + ((o.right - o.left) - (b.right - b.left)) / 2);
    EXPECT_EQ(b.top, o.top + ((o.bottom - o.top) - (b.bottom - b.top)) / 2);
    // Light grey behind the dialog and its texts, black text.
    RECT nr;
    GetClientRect(name, &nr);
    EXPECT_EQ(zt::Pixel(box, 6, 6), LIGHT_GREY);
    EXPECT_EQ(zt::Pixel(name, nr.right - 1, 0), LIGHT_GREY);
    int black = 0;
    for (int y = 0; y < nr.bottom; y++)
      for (int x = 0; x < nr.right; x++)
        if (zt::Pixel(name, x, y) == RGB(0, 0, 0)) black++;
    // A handful of black pixels proves the text is drawn without tying the test to one font's
    // shapes.
    EXPECT_GT(black, 5);
    ExpectFrames(box);
    zt::SavePng(box, "about_headless.png");
  });
  // Queued apart from the checks: a failed ASSERT leaves only the lambda above, and this reply
  // still closes the box.
  zt::ReplyButton(IDOK);
  ShowAboutBox(owner);
  // Shows that the checks ran at all; with seen still 0 the IsWindow test below would pass for
  // nothing.
  EXPECT_NE(seen, 0);
  EXPECT_FALSE(IsWindow(seen));
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GdiObjectCount(), objects) << "the brush goes with the box";
}

TEST_F(AboutTest, EscapeAndCancelCloseItToo) {
  zt::ReplyKey(VK_ESCAPE);
  ShowAboutBox(owner);
  zt::ReplyWith([](HWND box) { SendMessage(box, WM_COMMAND, IDCANCEL, 0); });
  ShowAboutBox(owner);
  zt::ReplyWith([](HWND box) { SendMessage(box, WM_CLOSE, 0, 0); });
  ShowAboutBox(owner);
  EXPECT_EQ(zt::ModalHistory().size(), 3u);
  EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(AboutTest, OtherCommandsDoNotCloseIt) {
  HWND seen = 0;
  zt::ReplyWith([&](HWND box) {
    seen = box;
    SendMessage(box, WM_COMMAND, IDC_ABOUT_ICON, 0);
  });
  zt::ReplyWith([&](HWND box) {
    // The same handle in a second reply means that the icon's command left the box open.
    EXPECT_EQ(box, seen) << "still open";
    zt::Click(box, IDOK);
  });
  ShowAboutBox(owner);
}

// A window laid over the whole box and taken away again: the box repaints
// where it lay, and the frames come back on top.
TEST_F(AboutTest, FramesComeBackAfterBeingCoveredAndUncovered) {
  // Outlives the first reply because the second destroys the window.
  HWND cover = 0;
  zt::ReplyWith([&](HWND box) {
    RECT r;
    GetClientRect(box, &r);
    cover = CreateWindow("AboutTestMain", "", WS_CHILD | WS_VISIBLE, 0, 0, r.right, r.bottom, box,
                         (HMENU)77, ZEL_HINSTANCE, nullptr);
    ASSERT_NE(cover, 0);
  });
  zt::ReplyWith([&](HWND box) {
    RECT r;
    GetClientRect(box, &r);
    // The frame is grey along this edge, so white here can only be the cover's background.
    EXPECT_EQ(zt::Pixel(box, r.right / 2, r.bottom - 1), RGB(255, 255, 255)) << "covered";
    DestroyWindow(cover);
  });
  zt::ReplyWith([&](HWND box) {
    ExpectFrames(box);
    zt::Click(box, IDOK);
  });
  ShowAboutBox(owner);
}

}  // namespace
