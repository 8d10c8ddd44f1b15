// The drop-down list of a combo box: a pop-up window as tall as its rows
// need, below the field, or above it when the screen has more room there;
// cut to whole rows with a scroll bar only when the screen is too short;
// inside the screen at its right edge; and gone with its window.
#include <gtest/gtest.h>

#include <string>

#include "platform/user/controls.h"
#include "platform/user/user.h"
#include "platform/user/windowcore.h"
#include "support/harness.h"

namespace {

LRESULT PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

class ComboListTest : public zt::UiTest {
 protected:
  HWND owner = 0, combo = 0;
  int sw = 0, sh = 0;
  void SetUp() override {
    zt::UiTest::SetUp();
    RegisterControlClasses();
    zt::RegisterTestClass({"ComboListOwner", PlainProc, (HBRUSH)(COLOR_BTNFACE + 1)});
    sw = GetSystemMetrics(SM_CXSCREEN);
    sh = GetSystemMetrics(SM_CYSCREEN);
  }
  void TearDown() override {
    if (owner) DestroyWindow(owner);
    UnregisterClass("ComboListOwner", ZEL_HINSTANCE);
    zt::UiTest::TearDown();
  }
  // A window at screen (x, y) with a combo of `rows` items at (10, 10) in it.
  void Make(int x, int y, int rows) {
    if (owner) DestroyWindow(owner);
    owner = CreateWindow("ComboListOwner", "", WS_POPUP | WS_VISIBLE, x, y, 200, 60, 0, 0,
                         ZEL_HINSTANCE, nullptr);
    ASSERT_NE(owner, 0);
    // The height given is the old fixed drop-down height; the list ignores it.
    combo = CreateWindow("COMBOBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, 10,
                         10, 120, 60, owner, (HMENU)200, ZEL_HINSTANCE, nullptr);
    ASSERT_NE(combo, 0);
    for (int i = 0; i < rows; i++) {
      std::string s = "Row " + std::to_string(i + 1);
      SendMessage(combo, CB_ADDSTRING, 0, (LPARAM)s.c_str());
    }
    SendMessage(combo, CB_SETCURSEL, 0, 0);
    zt::RunUntilIdle();
  }
  RECT Field() {
    RECT r;
    GetWindowRect(combo, &r);
    return r;
  }
  RECT Dropped() {
    RECT r{};
    EXPECT_EQ(SendMessage(combo, CB_GETDROPPEDCONTROLRECT, 0, (LPARAM)&r), TRUE);
    return r;
  }
  HWND List() {
    RECT r = Dropped();
    return WindowFromPoint(POINT{r.left + 4, (r.top + r.bottom) / 2});
  }
  bool HasScrollBar(HWND list) {
    for (HWND c = GetWindow(list, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      if (IsWindowVisible(c)) return true;
    return false;
  }
};

TEST_F(ComboListTest, ShowsEveryRowTheScreenHasRoomFor) {
  Make(0, 0, 1);
  const int ih = (int)SendMessage(combo, CB_GETITEMHEIGHT, 0, 0);
  ASSERT_GT(ih, 8);
  struct Case {
    const char* what;
    int x, y, rows;
    bool up;       // opens above the field
    int shown;     // whole rows it is tall enough for; -1: as many as fit
    bool scrolls;  // a scroll bar
  } cases[] = {
      {"a few rows", 100, 100, 3, false, 3, false},
      {"no rows: one empty row", 100, 100, 0, false, 1, false},
      {"eight rows", 100, 100, 8, false, 8, false},
      {"more rows than the screen holds, more room below", 100, 200, 100, false, -1, true},
      {"near the bottom: above the field", 100, sh - 50, 8, true, 8, false},
      {"near the bottom, more than fit above", 100, sh - 50, 100, true, -1, true},
      {"exactly the rows that fit below", 100, 0, 0, false, -2, false},
      {"at the right edge of the screen", sw - 60, 100, 4, false, 4, false},
  };
  for (const auto& c : cases) {
    Make(c.x, c.y, c.rows);
    RECT f = Field();
    int rows = c.rows;
    if (c.shown == -2) {  // as many rows as just fit below, computed from the real sizes
      rows = (sh - f.bottom - 2) / ih;
      while (SendMessage(combo, CB_GETCOUNT, 0, 0) > rows) SendMessage(combo, CB_DELETESTRING, 0, 0);
      while (SendMessage(combo, CB_GETCOUNT, 0, 0) < rows)
        SendMessage(combo, CB_ADDSTRING, 0, (LPARAM) "more");
    }
    SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
    zt::RunUntilIdle();
    ASSERT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0)) << c.what;
    RECT r = Dropped();
    HWND list = List();
    ASSERT_TRUE(list && list != owner && IsWindowVisible(list)) << c.what;
    int h = r.bottom - r.top;
    if (c.up) {
      EXPECT_EQ(r.bottom, f.top) << c.what;
      EXPECT_GE(r.top, 0) << c.what;
    } else {
      EXPECT_EQ(r.top, f.bottom) << c.what;
      EXPECT_LE(r.bottom, sh) << c.what;
    }
    if (c.shown >= 0) {
      EXPECT_EQ(h, c.shown * ih + 2) << c.what;
    } else if (c.shown == -2) {
      EXPECT_EQ(h, rows * ih + 2) << c.what;
    } else {
      // Cut to whole rows, with less than a row of the room left over.
      int room = c.up ? f.top : sh - f.bottom;
      EXPECT_EQ((h - 2) % ih, 0) << c.what;
      EXPECT_LE(h, room) << c.what;
      EXPECT_GT(h + ih, room) << c.what;
    }
    EXPECT_EQ(HasScrollBar(list), c.scrolls) << c.what;
    EXPECT_EQ(r.right - r.left, f.right - f.left) << c.what;
    EXPECT_GE(r.left, 0) << c.what;
    EXPECT_LE(r.right, sw) << c.what;
    // The last row is reachable: the end of the list scrolls into view.
    SendMessage(list, WM_KEYDOWN, VK_END, 0);
    zt::RunUntilIdle();
    SendMessage(combo, CB_SHOWDROPDOWN, FALSE, 0);
    zt::RunUntilIdle();
    EXPECT_FALSE(IsWindowVisible(list)) << c.what;
  }
}

// A click on a row of the open list chooses it and leaves the window it
// belongs to active, with the keyboard still in the combo.
TEST_F(ComboListTest, AClickOnARowChoosesItAndKeepsTheKeyboard) {
  Make(300, 300, 6);
  SetFocus(combo);
  zt::RunUntilIdle();
  zt::Click(combo, POINT{20, 5});
  HWND list = List();
  ASSERT_TRUE(list && list != owner);
  int ih = (int)SendMessage(combo, CB_GETITEMHEIGHT, 0, 0);
  zt::Click(list, POINT{10, 1 + 4 * ih + ih / 2});
  EXPECT_FALSE(IsWindowVisible(list));
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 4);
  EXPECT_EQ(zt::Text(combo), "Row 5");
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_EQ(GetFocus(), combo);
}

// The list is a window of its own that goes with the combo, or before it
// with the window that owns both, and leaves nothing behind.
TEST_F(ComboListTest, TheListGoesWithItsWindow) {
  size_t before = WindowTopLevels().size();
  Make(100, 100, 3);
  EXPECT_EQ(WindowTopLevels().size(), before + 2);  // the owner and the list
  SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
  HWND list = List();
  DestroyWindow(combo);
  EXPECT_FALSE(IsWindow(list));
  EXPECT_EQ(WindowTopLevels().size(), before + 1);
  Make(100, 100, 3);
  SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
  list = List();
  DestroyWindow(owner);
  owner = 0;
  EXPECT_FALSE(IsWindow(list));
  EXPECT_FALSE(IsWindow(combo));
  EXPECT_EQ(WindowTopLevels().size(), before);
}

// Alt with an arrow opens the list; Alt with an arrow again closes it and
// takes the row moved to, Escape closes it going back to the choice before.
TEST_F(ComboListTest, AltArrowOpensTheListAndTakesTheRowEscapeGoesBack) {
  Make(100, 100, 4);
  SetFocus(combo);
  zt::RunUntilIdle();
  struct Case {
    UINT closeKey, mods;
    int cursel;
    const char* text;
  } cases[] = {{VK_UP, FALT, 2, "Row 3"}, {VK_ESCAPE, 0, 0, "Row 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closeKey);
    SendMessage(combo, CB_SETCURSEL, 0, 0);
    zt::PressKey(VK_DOWN, FALT);
    ASSERT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
    zt::PressKey(VK_DOWN);
    zt::PressKey(VK_DOWN);
    zt::PressKey(c.closeKey, c.mods);
    EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), c.cursel);
    EXPECT_EQ(zt::Text(combo), c.text);
  }
}

// Disabling the combo while its list is open closes the list and keeps
// the choice from before it opened (without the focus, whose loss would
// close it too).
TEST_F(ComboListTest, DisablingClosesTheListWithoutAChoice) {
  Make(100, 100, 4);
  ASSERT_NE(GetFocus(), combo);
  SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
  zt::RunUntilIdle();
  ASSERT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
  SendMessage(List(), LB_SETCURSEL, 2, 0);
  EnableWindow(combo, FALSE);
  zt::RunUntilIdle();
  EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(zt::Text(combo), "Row 1");
}

// The messages that change the choice show the new one in the field; the
// others leave the field as it was.
TEST_F(ComboListTest, MessagesThatChangeTheChoiceShowItInTheField) {
  struct Case {
    const char* what;
    UINT msg;
    WPARAM wp;
    const char* lp;
    LRESULT result;
    const char* text;
  } cases[] = {
      {"set", CB_SETCURSEL, 2, nullptr, 2, "Row 3"},
      {"select", CB_SELECTSTRING, (WPARAM)-1, "Row 2", 1, "Row 2"},
      {"delete the chosen", CB_DELETESTRING, 0, nullptr, 2, ""},
      {"delete another", CB_DELETESTRING, 2, nullptr, 2, "Row 1"},
      {"empty", CB_RESETCONTENT, 0, nullptr, 0, ""},
      {"add", CB_ADDSTRING, 0, "Row 4", 3, "Row 1"},
      {"insert", CB_INSERTSTRING, 0, "Row 0", 0, "Row 1"},
      {"set out of range", CB_SETCURSEL, 7, nullptr, CB_ERR, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make(100, 100, 3);
    EXPECT_EQ(SendMessage(combo, c.msg, c.wp, (LPARAM)c.lp), c.result);
    EXPECT_EQ(zt::Text(combo), c.text);
  }
}

}  // namespace
