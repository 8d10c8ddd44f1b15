// Input: mouse messages in client coordinates with their key flags,
// capture, WM_SETCURSOR and the class cursor, disabled windows, double
// clicks, keys to the focus window, and cursors from resources.
#include <gtest/gtest.h>

#include "platform/kernel/resource.h"
#include "platform/user/windowcore.h"
#include "recorder.h"
#include "support/harness.h"

namespace {

class InputTest : public zt::UiTest {
 protected:
  void SetUp() override {
    zt::UiTest::SetUp();
    ResetRec();
    RegisterRecClass(CS_DBLCLKS);
    top = MakeTop("Top", 50, 40, 300, 200);
    left = MakeChild(top, 1, 10, 10, 100, 80);
    right = MakeChild(top, 2, 150, 10, 100, 80, WS_BORDER);
    zt::RunUntilIdle();
    Log().clear();
  }
  void TearDown() override {
    ResetRec();
    zt::UiTest::TearDown();
  }
  HWND top = 0, left = 0, right = 0;
};

TEST_F(InputTest, MouseMessagesCarryClientCoordinatesAndKeyFlags) {
  struct Case {
    HWND* target;
    POINT pt;
    UINT keys;
  } cases[] = {{&left, {5, 6}, 0}, {&right, {0, 0}, MK_SHIFT}, {&top, {120, 150}, MK_CONTROL},
               {&left, {99, 79}, MK_SHIFT | MK_CONTROL}};
  for (const Case& c : cases) {
    Log().clear();
    zt::Click(*c.target, c.pt, c.keys);
    auto downs = LogOf(0, WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].hwnd, *c.target);
    EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), c.pt.x);
    EXPECT_EQ(GET_Y_LPARAM(downs[0].lParam), c.pt.y);
    EXPECT_EQ(downs[0].wParam, (WPARAM)(MK_LBUTTON | c.keys));
    auto ups = LogOf(0, WM_LBUTTONUP);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].wParam, (WPARAM)c.keys);  // the button is up by then
  }
}

TEST_F(InputTest, CaptureKeepsTheMouseOutsideTheWindow) {
  SetRecHook([&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
    if (h == left && msg == WM_LBUTTONDOWN) SetCapture(left);
    if (h == left && msg == WM_LBUTTONUP) ReleaseCapture();
    return false;
  });
  zt::MouseDown(left, POINT{50, 40});
  EXPECT_EQ(GetCapture(), left);
  Log().clear();
  // Over the other child and beyond the top-left of the whole window.
  zt::MouseMove(right, POINT{10, 10});
  zt::MouseMove(top, POINT{-30, -25});
  auto moves = LogOf(0, WM_MOUSEMOVE);
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].hwnd, left);
  // right's client (10,10), inside its border, in left's client terms
  EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 151);
  EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), 11);
  EXPECT_EQ(GET_X_LPARAM(moves[1].lParam), -40);  // negative: left of the window
  EXPECT_EQ(GET_Y_LPARAM(moves[1].lParam), -35);
  EXPECT_TRUE(LogOf(0, WM_SETCURSOR).empty());  // no cursor choice while captured
  zt::MouseUp(top, POINT{-30, -25});
  EXPECT_EQ(LogOf(left, WM_LBUTTONUP).size(), 1u);
  EXPECT_EQ(GetCapture(), 0);
  Log().clear();
  zt::MouseMove(right, POINT{10, 10});
  EXPECT_EQ(LogOf(right, WM_MOUSEMOVE).size(), 1u);
  EXPECT_TRUE(LogOf(left, WM_MOUSEMOVE).empty());
}

TEST_F(InputTest, SetCursorAsksTheWindowThenItsParent) {
  HCURSOR arrow = LoadCursor(0, IDC_ARROW), wait = LoadCursor(0, IDC_WAIT);
  ASSERT_TRUE(arrow && wait);
  EXPECT_NE(arrow, wait);
  EXPECT_EQ(LoadCursor(0, IDC_WAIT), wait);  // loading again shares the cursor
  zt::MouseMove(left, POINT{3, 3});
  auto sc = LogOf(left, WM_SETCURSOR);
  ASSERT_EQ(sc.size(), 1u);
  EXPECT_EQ(sc[0].wParam, (WPARAM)left);
  EXPECT_EQ(LOWORD(sc[0].lParam), HTCLIENT);
  EXPECT_EQ(HIWORD(sc[0].lParam), WM_MOUSEMOVE);
  EXPECT_EQ(GetCursor(), arrow);  // the class cursor

  // The parent answers first: its choice stands.
  SetRecHook([&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (h == top && msg == WM_SETCURSOR) {
      SetCursor(wait);
      *r = TRUE;
      return true;
    }
    return false;
  });
  zt::MouseMove(left, POINT{4, 4});
  EXPECT_EQ(GetCursor(), wait);
}

TEST_F(InputTest, DisabledChildLeavesTheMouseToItsParent) {
  EnableWindow(left, FALSE);
  zt::Click(left, POINT{5, 5});
  EXPECT_TRUE(LogOf(left, WM_LBUTTONDOWN).empty());
  auto downs = LogOf(top, WM_LBUTTONDOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), 15);  // the parent's own coordinates
  // A disabled top-level window gets nothing.
  Log().clear();
  EnableWindow(top, FALSE);
  zt::Click(right, POINT{5, 5});
  EXPECT_TRUE(LogOf(0, WM_LBUTTONDOWN).empty());
}

TEST_F(InputTest, DoubleClickOnlyForClassesThatAskForIt) {
  zt::DoubleClick(left, POINT{5, 5});
  EXPECT_EQ(LogMsgs(left, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}),
            (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
  Log().clear();
  zt::Click(left, POINT{5, 5});
  zt::AdvanceMs(600);  // too slow for a double click
  zt::Click(left, POINT{5, 5});
  EXPECT_TRUE(LogOf(left, WM_LBUTTONDBLCLK).empty());
}

TEST_F(InputTest, KeysGoToTheFocusWindowOrElseTheActiveOne) {
  SetFocus(right);
  zt::PressKey(VK_DOWN);
  EXPECT_EQ(LogOf(right, WM_KEYDOWN).size(), 1u);
  SetFocus(0);
  Log().clear();
  zt::PressKey(VK_DOWN);
  EXPECT_EQ(LogOf(top, WM_KEYDOWN).size(), 1u);
  // Alt makes system keys; Alt+F4 closes through WM_SYSCOMMAND.
  SetFocus(left);
  Log().clear();
  zt::PressKey(VK_F4, FALT);
  EXPECT_EQ(LogOf(left, WM_SYSKEYDOWN).size(), 2u);  // Alt, then F4
  auto sys = LogOf(top, WM_SYSCOMMAND);
  ASSERT_EQ(sys.size(), 1u);
  EXPECT_EQ(sys[0].wParam, (WPARAM)SC_CLOSE);
  EXPECT_FALSE(IsWindow(top));  // the default WM_CLOSE destroys it
}

TEST_F(InputTest, ResourceCursorsAndTheirImages) {
  static const DWORD pixels[4] = {0xFF000000, 0, 0, 0xFFFFFFFF};
  static const ResImage images[] = {{RES_CURSOR, 600, 2, 2, 1, 1, 0, pixels}};
  static const ResourceTable table = {nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, images, 1};
  RegisterResourceTable(&table);
  HCURSOR c = LoadCursor(ZEL_HINSTANCE, 600);
  ASSERT_TRUE(c);
  EXPECT_EQ(LoadCursor(ZEL_HINSTANCE, 601), 0);
  CursorImage img;
  ASSERT_TRUE(CursorGetImage(c, &img));
  EXPECT_EQ(img.width, 2);
  EXPECT_EQ(img.hotX, 1);
  EXPECT_EQ(img.pixels, pixels);
  HCURSOR before = GetCursor();
  EXPECT_EQ(SetCursor(c), before);
  EXPECT_EQ(GetCursor(), c);
  UnregisterResourceTable(&table);
}

}  // namespace

// Text from the desktop's keyboard layout: each byte becomes a WM_CHAR in
// the focus window, after the keys before it; a field steps over and
// deletes whole UTF-8 characters, and bytes that form none one at a time.
TEST_F(InputTest, TypedTextReachesTheFieldAndItsKeysTakeWholeCharacters) {
  HWND edit = CreateWindow("EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 100,
                           200, 20, top, (HMENU)3, 0, nullptr);
  ASSERT_NE(edit, (HWND)0);
  SetFocus(edit);
  zt::RunUntilIdle();
  const std::string oe = "\xC3\xB6", euro = "\xE2\x82\xAC", clef = "\xF0\x9D\x84\x9E";
  zt::TypeText("a");
  InputText((oe + euro + clef + "/b").c_str());
  zt::RunUntilIdle();
  ASSERT_EQ(zt::Text(edit), "a" + oe + euro + clef + "/b");
  struct Step {
    UINT vk;
    std::string after;
  } steps[] = {
      {VK_BACK, "a" + oe + euro + clef + "/"}, {VK_BACK, "a" + oe + euro + clef},
      {VK_BACK, "a" + oe + euro},              {VK_LEFT, "a" + oe + euro},
      {VK_BACK, "a" + euro},                   {VK_DELETE, "a"},
  };
  for (const Step& s : steps) {
    zt::PressKey(s.vk);
    zt::RunUntilIdle();
    EXPECT_EQ(zt::Text(edit), s.after) << "after key " << s.vk;
  }
  // Bytes that are no UTF-8 (a Windows-1252 text) go one at a time.
  SetWindowText(edit, "x\xF6\xE9");
  SendMessage(edit, EM_SETSEL, 0, MAKELONG(3, 3));
  zt::PressKey(VK_BACK);
  zt::RunUntilIdle();
  EXPECT_EQ(zt::Text(edit), "x\xF6");
  DestroyWindow(edit);
}
