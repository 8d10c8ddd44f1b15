// What every standard control does alike, checked on each of them in a
// dialog: it keeps the font it is given and draws with it, it repaints
// when it is disabled and enabled again, taking the focus moves the
// dialog's default push button and shows, losing it shows too, and a
// destroyed control leaves no record behind.  Then a few cases of one
// control each: the edit field's arrows over a selection, the list's
// answers past its last item, a list's rows following its font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/resource.h"
#include "platform/user/controls.h"
#include "platform/user/controls_list.h"
#include "platform/user/user.h"
#include "support/harness.h"

namespace {

enum { ID_BUTTON = 101, ID_STATIC, ID_EDIT, ID_LIST, ID_COMBO, ID_BAR, ID_OTHER };

const DWORD V = WS_CHILD | WS_VISIBLE;
const ResDialogItem kItems[] = {
    {"BUTTON", "&Check", ID_BUTTON, 6, 6, 70, 12, V | WS_TABSTOP | BS_AUTOCHECKBOX},
    {"STATIC", "Label text", ID_STATIC, 6, 22, 70, 10, V | SS_LEFT},
    {"EDIT", "Some text", ID_EDIT, 6, 36, 70, 12, V | WS_BORDER | WS_TABSTOP},
    {"LISTBOX", "", ID_LIST, 6, 52, 70, 30, V | WS_BORDER | WS_TABSTOP | LBS_NOTIFY},
    {"COMBOBOX", "", ID_COMBO, 6, 86, 70, 40, V | WS_TABSTOP | CBS_DROPDOWNLIST},
    {"SCROLLBAR", "", ID_BAR, 6, 104, 70, 10, V | WS_TABSTOP | SBS_HORZ},
    {"BUTTON", "OK", IDOK, 90, 6, 40, 14, V | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {"BUTTON", "Other", ID_OTHER, 90, 24, 40, 14, V | WS_TABSTOP | BS_PUSHBUTTON},
};
const ResDialog kDialog = {900, WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT, 10, 10, 140, 122,
                           "Controls", nullptr, "MS Sans Serif", 8,
                           (WORD)(sizeof kItems / sizeof kItems[0]), kItems};

// Each control kind and what it does with a font and the focus.
struct Kind {
  const char* name;
  int id;
  bool keepsFont;  // scroll bars keep none
  bool takesFocus;  // statics take none
  WORD setFocusCode, killFocusCode;  // told to the dialog (0: nothing)
};
const Kind kKinds[] = {
    {"BUTTON", ID_BUTTON, true, true, 0, 0},
    {"STATIC", ID_STATIC, true, false, 0, 0},
    {"EDIT", ID_EDIT, true, true, EN_SETFOCUS, EN_KILLFOCUS},
    {"LISTBOX", ID_LIST, true, true, 0, 0},
    {"COMBOBOX", ID_COMBO, true, true, CBN_SETFOCUS, CBN_KILLFOCUS},
    {"SCROLLBAR", ID_BAR, false, true, 0, 0},
};

std::vector<std::pair<int, WORD>> g_commands;  // (control id, code) told to the dialog

BOOL DlgProc(HWND, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND) g_commands.push_back({(int)(WORD)wp, HIWORD(lp)});
  return FALSE;
}

class ControlsTest : public zt::UiTest {
 protected:
  HWND dlg = 0;
  HFONT big = 0;
  void SetUp() override {
    zt::UiTest::SetUp();
    RegisterControlClasses();
    g_commands.clear();
    dlg = DialogCreateIndirect(ZEL_HINSTANCE, &kDialog, 0, DlgProc, 0, false);
    ASSERT_NE(dlg, 0);
    for (const char* s : {"Alpha", "Beta", "Gamma"}) {
      SendDlgItemMessage(dlg, ID_LIST, LB_ADDSTRING, 0, (LPARAM)s);
      SendDlgItemMessage(dlg, ID_COMBO, CB_ADDSTRING, 0, (LPARAM)s);
    }
    SendDlgItemMessage(dlg, ID_LIST, LB_SETCURSEL, 1, 0);
    SendDlgItemMessage(dlg, ID_COMBO, CB_SETCURSEL, 1, 0);
    SetFocus(GetDlgItem(dlg, ID_OTHER));
    big = UiCreateFont("DejaVu Sans", 14);
    zt::RunUntilIdle();
  }
  void TearDown() override {
    if (dlg) DestroyWindow(dlg);
    if (big) DeleteObject(big);
    zt::UiTest::TearDown();
  }
  // Every pixel of the control as it shows now.
  static std::vector<COLORREF> Picture(HWND ctl) {
    RECT r;
    GetClientRect(ctl, &r);
    std::vector<COLORREF> px;
    for (int y = 0; y < r.bottom; y++)
      for (int x = 0; x < r.right; x++) px.push_back(zt::Pixel(ctl, x, y));
    return px;
  }
  bool IsDefault(int id) {
    return (GetWindowLong(GetDlgItem(dlg, id), GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
  }
  bool Told(int id, WORD code) {
    for (auto& c : g_commands)
      if (c.first == id && c.second == code) return true;
    return false;
  }
};

TEST_F(ControlsTest, EachKeepsTheFontItIsGivenAndDrawsWithIt) {
  HFONT dialogFont = (HFONT)(WORD)SendMessage(dlg, WM_GETFONT, 0, 0);
  ASSERT_NE(dialogFont, 0);
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    HWND c = GetDlgItem(dlg, k.id);
    ASSERT_NE(c, 0);
    HFONT want = k.keepsFont ? dialogFont : 0;
    EXPECT_EQ((HFONT)(WORD)SendMessage(c, WM_GETFONT, 0, 0), want);
    std::vector<COLORREF> before = Picture(c);
    SendMessage(c, WM_SETFONT, (WPARAM)big, TRUE);
    EXPECT_EQ((HFONT)(WORD)SendMessage(c, WM_GETFONT, 0, 0), k.keepsFont ? big : 0);
    InvalidateRect(c, nullptr, FALSE);
    zt::RunUntilIdle();
    // The scroll bar shows no text; every other control draws its text in
    // the font it keeps.
    if (k.keepsFont) {
      EXPECT_NE(Picture(c), before);
    }
    SendMessage(c, WM_SETFONT, (WPARAM)dialogFont, FALSE);
  }
}

TEST_F(ControlsTest, TheFontRepaintsOnlyWhenAsked) {
  for (int id : {ID_BUTTON, ID_STATIC, ID_EDIT}) {
    SCOPED_TRACE(id);
    HWND c = GetDlgItem(dlg, id);
    RECT r{};
    SendMessage(c, WM_SETFONT, (WPARAM)big, FALSE);
    EXPECT_FALSE(GetUpdateRect(c, &r, FALSE));
    SendMessage(c, WM_SETFONT, (WPARAM)big, TRUE);
    EXPECT_TRUE(GetUpdateRect(c, &r, FALSE));
    zt::RunUntilIdle();
  }
}

TEST_F(ControlsTest, EachRepaintsWhenDisabledAndEnabledAgain) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    HWND c = GetDlgItem(dlg, k.id);
    std::vector<COLORREF> enabled = Picture(c);
    EnableWindow(c, FALSE);
    zt::RunUntilIdle();
    std::vector<COLORREF> disabled = Picture(c);
    EXPECT_NE(disabled, enabled) << "the disabled control looks as before";
    EnableWindow(c, TRUE);
    zt::RunUntilIdle();
    EXPECT_EQ(Picture(c), enabled) << "the enabled control keeps the disabled look";
  }
}

TEST_F(ControlsTest, TakingTheFocusMovesTheDefaultButtonAndShows) {
  for (const Kind& k : kKinds) {
    if (!k.takesFocus) continue;
    SCOPED_TRACE(k.name);
    HWND c = GetDlgItem(dlg, k.id);
    SetFocus(GetDlgItem(dlg, ID_OTHER));
    zt::RunUntilIdle();
    ASSERT_TRUE(IsDefault(ID_OTHER));
    ASSERT_FALSE(IsDefault(IDOK));
    std::vector<COLORREF> unfocused = Picture(c);
    g_commands.clear();

    SetFocus(c);
    zt::RunUntilIdle();
    EXPECT_TRUE(IsDefault(IDOK)) << "the dialog's default button is not the default again";
    EXPECT_FALSE(IsDefault(ID_OTHER));
    EXPECT_NE(Picture(c), unfocused) << "the focus does not show";
    if (k.setFocusCode) {
      EXPECT_TRUE(Told(k.id, k.setFocusCode));
    }

    SetFocus(GetDlgItem(dlg, ID_OTHER));
    zt::RunUntilIdle();
    EXPECT_EQ(Picture(c), unfocused) << "the focus still shows after it left";
    if (k.killFocusCode) {
      EXPECT_TRUE(Told(k.id, k.killFocusCode));
    }
  }
  // A button says it has the focus.
  HWND b = GetDlgItem(dlg, ID_BUTTON);
  SetFocus(b);
  EXPECT_TRUE(SendMessage(b, BM_GETSTATE, 0, 0) & 8);
  SetFocus(GetDlgItem(dlg, ID_OTHER));
  EXPECT_FALSE(SendMessage(b, BM_GETSTATE, 0, 0) & 8);
}

TEST_F(ControlsTest, ADestroyedControlKeepsNoRecord) {
  HWND bar = GetDlgItem(dlg, ID_BAR);
  SetScrollRange(bar, SB_CTL, 0, 50, FALSE);
  SetScrollPos(bar, SB_CTL, 40, FALSE);
  ASSERT_EQ(GetScrollPos(bar, SB_CTL), 40);
  DestroyWindow(bar);
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 0);
  int lo = -1, hi = -1;
  GetScrollRange(bar, SB_CTL, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
  // A control's record answers only for its own class.
  HWND edit = GetDlgItem(dlg, ID_EDIT);
  SetScrollPos(edit, SB_CTL, 30, FALSE);
  EXPECT_EQ(GetScrollPos(edit, SB_CTL), 0);
}

// Left and Right first collapse a selection to its near end; with Shift
// they move the caret end and keep the other.
TEST_F(ControlsTest, EditArrowsCollapseASelectionToTheirEnd) {
  HWND e = GetDlgItem(dlg, ID_EDIT);  // "Some text"
  SetFocus(e);
  zt::RunUntilIdle();
  struct Case {
    UINT key, mods;
    int from, to;
  } cases[] = {
      {VK_LEFT, 0, 2, 2}, {VK_RIGHT, 0, 5, 5}, {VK_LEFT, FSHIFT, 2, 4}, {VK_RIGHT, FSHIFT, 2, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + c.mods);
    SendMessage(e, EM_SETSEL, 0, MAKELPARAM(2, 5));
    zt::PressKey(c.key, c.mods);
    EXPECT_EQ(SendMessage(e, EM_GETSEL, 0, 0), MAKELONG(c.from, c.to));
  }
}

// The list answers for the items it has and for no index past them.
TEST_F(ControlsTest, TheListAnswersOnlyForItsItems) {
  HWND l = GetDlgItem(dlg, ID_LIST);  // Alpha, Beta, Gamma
  char buf[32] = "";
  EXPECT_EQ(SendMessage(l, LB_GETTEXT, 2, (LPARAM)buf), 5);
  EXPECT_STREQ(buf, "Gamma");
  EXPECT_EQ(SendMessage(l, LB_GETTEXTLEN, 2, 0), 5);
  EXPECT_EQ(SendMessage(l, LB_SETITEMDATA_, 2, 77), 0);
  EXPECT_EQ(SendMessage(l, LB_GETITEMDATA_, 2, 0), 77);
  for (UINT msg : {LB_GETTEXT, LB_GETTEXTLEN, LB_GETITEMDATA_, LB_SETITEMDATA_, LB_DELETESTRING}) {
    SCOPED_TRACE(msg);
    for (WPARAM i : {(WPARAM)3, (WPARAM)-1}) EXPECT_EQ(SendMessage(l, msg, i, (LPARAM)buf), LB_ERR);
  }
  EXPECT_EQ(SendMessage(l, LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessage(l, LB_DELETESTRING, 2, 0), 2);
}

// The list's rows take the height of its font: a bigger font makes the
// same items overflow, and the scroll bar shows at once.
TEST_F(ControlsTest, AListGivenABiggerFontScrolls) {
  HWND l = GetDlgItem(dlg, ID_LIST);
  auto barShown = [&] {
    for (HWND c = GetWindow(l, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      if (IsWindowVisible(c)) return true;
    return false;
  };
  ASSERT_FALSE(barShown());
  int before = (int)SendMessage(l, LB_GETITEMHEIGHT, 0, 0);
  SendMessage(l, WM_SETFONT, (WPARAM)big, FALSE);
  EXPECT_GT(SendMessage(l, LB_GETITEMHEIGHT, 0, 0), before);
  EXPECT_TRUE(barShown());
}

}  // namespace
