// A dialog built from a template with every control kind, driven by mouse
// and keyboard through the harness: tab order, arrows within a radio
// group, mnemonics, Enter and Esc; the combo box choice and its
// CBN_SELCHANGE; radio groups; a scroll bar drag and its codes; the edit
// field's keys; a list box; an owner-drawn button; and a modeless child
// dialog of the program's own class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/resource.h"
#include "platform/user/controls.h"
#include "platform/user/user.h"
#include "support/harness.h"

namespace {

// Runs a template-built dialog through real input and checks what it reports. The tests queue
// replies (keys, typed text, functions that get the dialog's handle) before calling Run, because
// DialogBox does not return until the dialog ends. While it is up, TestDlgProc fills the controls,
// turns commands and scroll messages into lines in g_log, and ends the dialog on OK or Cancel; the
// test then compares the log and result. SetUp registers the templates and clears the shared log,
// text and draw flag. The later tests leave that pattern for a modeless panel with its own class
// procedure and for DialogCenter on plain windows.
const WORD kDlg = 900, kChildDlg = 901, kIcon = 500;
// The expected log lines spell these ids as numbers: 102 is the combo, 103 Mono, 104 Stereo, 105
// Loop, 106 the list. Inserting a name in the middle shifts the later ones and breaks those
// strings.
enum { ID_EDIT = 101, ID_COMBO, ID_MONO, ID_STEREO, ID_LOOP, ID_LIST, ID_BAR, ID_ICON, ID_OWNER };

const DWORD V = WS_CHILD | WS_VISIBLE;
// The order of the items is the tab order, and a label's mnemonic goes to the item after it, so
// "&Name:" must stay just before the edit field. The radio group starts at Mono's WS_GROUP and
// ends before Loop's, which puts the group box inside it as well.
const ResDialogItem kItems[] = {
    {"STATIC", "&Name:", 0xFFFF, 6, 8, 30, 8, V | SS_LEFT},
    {"EDIT", "", ID_EDIT, 40, 6, 80, 12, V | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
    {"STATIC", "Compression:", 0xFFFF, 126, 8, 48, 8, V | SS_RIGHT},
    {"COMBOBOX", "", ID_COMBO, 176, 6, 60, 50, V | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST},
    {"BUTTON", "&Mono", ID_MONO, 14, 34, 40, 10, V | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON},
    {"BUTTON", "&Stereo", ID_STEREO, 14, 46, 40, 10, V | WS_TABSTOP | BS_AUTORADIOBUTTON},
    {"BUTTON", "Channels", 0xFFFF, 8, 24, 56, 36, V | BS_GROUPBOX},
    {"BUTTON", "&Loop", ID_LOOP, 72, 30, 40, 10, V | WS_GROUP | WS_TABSTOP | BS_AUTOCHECKBOX},
    {"LISTBOX", "", ID_LIST, 126, 26, 60, 34, V | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY},
    {"SCROLLBAR", "", ID_BAR, 6, 66, 180, 9, V | WS_TABSTOP | SBS_HORZ},
    {"STATIC", "#500", ID_ICON, 200, 26, 18, 20, V | SS_ICON},
    {"BUTTON", "", ID_OWNER, 72, 44, 40, 14, V | BS_OWNERDRAW},
    {"STATIC", "Read-out", 214, 126, 80, 60, 8, V | SS_LEFT},
    {"BUTTON", "OK", IDOK, 40, 84, 40, 14, V | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {"BUTTON", "Cancel", IDCANCEL, 84, 84, 40, 14, V | WS_TABSTOP | BS_PUSHBUTTON},
};

// The image entry in g_images keeps a pointer to these pixels, so they must outlive its
// registration.
DWORD g_iconPixels[32 * 32];

const ResDialogItem kChildItems[] = {
    {"STATIC", "Position:", 0xFFFF, 4, 4, 40, 8, V | SS_LEFT},
    {"STATIC", "00:00.00", 214, 46, 4, 40, 8, V | SS_LEFT},
    {"SCROLLBAR", "", 1016, 4, 16, 100, 9, V | SBS_HORZ},
};

// The child template names a window class, which has to be registered before the dialog is
// created; the main one gives nullptr and takes the standard dialog class. The child's item count
// of 3 and dialogCount = 2 in SetUp are written by hand and must follow changes to these arrays.
const ResDialog kDialogs[] = {
    {kDlg, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 20, 20, 244, 104,
     "Every Control", nullptr, "MS Sans Serif", 8, (WORD)(sizeof kItems / sizeof kItems[0]), kItems},
    {kChildDlg, WS_CHILD | WS_BORDER | WS_CLIPCHILDREN | DS_SETFONT, 0, 0, 110, 30, nullptr,
     "TestPanelClass", "System", 8, 3, kChildItems},
};

ResImage g_images[1];
ResourceTable g_table;

// Holds one line per reported message, "cmd <id> <code>" or "scroll <code>", with the chosen text
// or thumb position added where there is one. It is cleared in SetUp but not between two Run calls
// of the same test.
std::vector<std::string> g_log;
std::string g_okText;
bool g_drawItem = false;

std::string ComboText(HWND dlg) {
  char buf[64] = "";
  LRESULT i = SendDlgItemMessage(dlg, ID_COMBO, CB_GETCURSEL, 0, 0);
  SendDlgItemMessage(dlg, ID_COMBO, CB_GETLBTEXT, (WPARAM)i, (LPARAM)buf);
  return buf;
}

// Returns TRUE for the messages it handles and FALSE for the rest, which leaves those to the
// dialog's default handling.
BOOL TestDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      for (const char* s : {"PCM", "CVSD", "RELP", "ZEL ADPCM", "DVI ADPCM"})
        SendDlgItemMessage(dlg, ID_COMBO, CB_ADDSTRING, 0, (LPARAM)s);
      SendDlgItemMessage(dlg, ID_COMBO, CB_SETCURSEL, 0, 0);
      for (const char* s : {"take1.wav", "Take2.WAV", "bell.wav", "song.wav", "zoo.wav"})
        SendDlgItemMessage(dlg, ID_LIST, LB_ADDSTRING, 0, (LPARAM)s);
      SetScrollRange(GetDlgItem(dlg, ID_BAR), SB_CTL, 0, 100, FALSE);
      SetScrollPos(GetDlgItem(dlg, ID_BAR), SB_CTL, 0, TRUE);
      CheckRadioButton(dlg, ID_MONO, ID_STEREO, ID_MONO);
      return TRUE;
    }
    case WM_COMMAND: {
      // The 16-bit packing: the id is in wParam, the notification code in the high word of lParam.
      WORD id = (WORD)wp, code = HIWORD(lp);
      std::string e = "cmd " + std::to_string(id) + " " + std::to_string(code);
      if (id == ID_COMBO && code == CBN_SELCHANGE) e += " " + ComboText(dlg);
      if (id == ID_LIST && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
        char buf[64] = "";
        LRESULT i = SendDlgItemMessage(dlg, ID_LIST, LB_GETCURSEL, 0, 0);
        SendDlgItemMessage(dlg, ID_LIST, LB_GETTEXT, (WPARAM)i, (LPARAM)buf);
        e += std::string(" ") + buf;
      }
      // Edit field commands are dropped here, and so are the combo's, except CBN_SELCHANGE.
      // Without this, focus moves and typing would add lines to the log and the exact comparisons
      // would fail.
      if (id == ID_EDIT || id == ID_COMBO) {
        if (code != CBN_SELCHANGE || id != ID_COMBO) return TRUE;  // focus and change noise
      }
      g_log.push_back(e);
      // The edit text has to be read while the dialog still exists, so it is copied before
      // EndDialog. The id passed there becomes the result of Run.
      if (id == IDOK || id == IDCANCEL) {
        char buf[64];
        GetDlgItemText(dlg, ID_EDIT, buf, sizeof buf);
        g_okText = buf;
        EndDialog(dlg, id);
      }
      return TRUE;
    }
    case WM_HSCROLL: {
      // The thumb position is the low word of lParam, cast through SHORT to keep its sign, and the
      // high word is the bar's handle. The position is logged for the two thumb codes alone.
      int code = (int)wp, pos = (SHORT)LOWORD(lp);
      HWND bar = (HWND)HIWORD(lp);
      g_log.push_back("scroll " + std::to_string(code) +
                      (code == SB_THUMBTRACK || code == SB_THUMBPOSITION ? " " + std::to_string(pos)
                                                                         : ""));
      int now = GetScrollPos(bar, SB_CTL);
      // Codes with no case here, such as the end-of-scroll code 8, leave the position as it was.
      switch (code) {
        case SB_LINERIGHT: now += 1; break;
        case SB_LINELEFT: now -= 1; break;
        case SB_PAGERIGHT: now += 10; break;
        case SB_PAGELEFT: now -= 10; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: now = pos; break;
        case SB_RIGHT: now = 100; break;
        case SB_LEFT: now = 0; break;
      }
      // The bar reports what the user did, and its owner sets the new position. Without this call
      // the thumb would not stay where it was dragged, and the next step would start from the old
      // value.
      SetScrollPos(bar, SB_CTL, now, TRUE);
      return TRUE;
    }
    case WM_DRAWITEM: {
      const DRAWITEMSTRUCT* di = (const DRAWITEMSTRUCT*)lp;
      if (di->CtlType == ODT_BUTTON && di->CtlID == ID_OWNER) {
        g_drawItem = true;
        FillRect(di->hDC, &di->rcItem, (HBRUSH)GetStockObject(GRAY_BRUSH));
      }
      return TRUE;
    }
  }
  return FALSE;
}

class DialogTest : public zt::UiTest {
 protected:
  void SetUp() override {
    zt::UiTest::SetUp();
    for (int i = 0; i < 32 * 32; i++) {
      int x = i % 32, y = i / 32;
      // Draws a disc around (16, 16) with a radius of about 14 pixels, since 14 * 14 = 196 is
      // under 200. The colour's low byte is 0xC0 = 192, which LooksRight finds as RGB(0, 0, 192)
      // in the icon's middle.
      g_iconPixels[i] = ((x - 16) * (x - 16) + (y - 16) * (y - 16) < 200) ? 0xFF0000C0u : 0;
    }
    g_images[0] = ResImage{RES_ICON, kIcon, 32, 32, 4, 0, 0, g_iconPixels};
    g_table = ResourceTable{};
    g_table.dialogs = kDialogs;
    g_table.dialogCount = 2;
    g_table.images = g_images;
    g_table.imageCount = 1;
    // The table is registered by address, so it is filled first and stays registered until
    // TearDown takes it out.
    RegisterResourceTable(&g_table);
    g_log.clear();
    g_okText.clear();
    g_drawItem = false;
  }
  void TearDown() override {
    UnregisterResourceTable(&g_table);
    zt::UiTest::TearDown();
  }
  int Run() { return DialogBox(ZEL_HINSTANCE, kDlg, 0, TestDlgProc); }
  static int FocusId() { return GetDlgCtrlID(GetFocus()); }
};

// Records the focused control after each step and compares the whole path at the end. The lambdas
// write to locals by reference, which works because Run finishes before the test returns.
TEST_F(DialogTest, KeyboardNavigation) {
  std::vector<int> seen;
  auto note = [&]() { zt::ReplyWith([&](HWND) { seen.push_back(FocusId()); }); };
  note();
  zt::ReplyType("take1");
  // Eight tabs make a full round from the edit field back to itself. Mono leads straight to Loop:
  // Stereo is passed over although its template has WS_TABSTOP, so the radio group counts as one
  // stop.
  const int tabs = 8;
  for (int i = 0; i < tabs; i++) {
    zt::ReplyKey(VK_TAB);
    note();
  }
  zt::ReplyKey(VK_TAB, FSHIFT);
  note();
  zt::ReplyKey('N', FALT);  // the label's mnemonic moves to the field after it
  note();
  zt::ReplyKey('S', FALT);  // a radio button's mnemonic checks it
  note();
  bool stereo = false, monoAfterUp = false;
  zt::ReplyWith([&](HWND d) { stereo = IsDlgButtonChecked(d, ID_STEREO) && !IsDlgButtonChecked(d, ID_MONO); });
  zt::ReplyKey(VK_UP);  // arrows move within the group and check
  zt::ReplyWith([&](HWND d) { monoAfterUp = IsDlgButtonChecked(d, ID_MONO) && !IsDlgButtonChecked(d, ID_STEREO); });
  note();
  zt::ReplyKey('L', FALT);
  zt::ReplyKey(VK_RETURN);  // the default button, wherever the focus is
  EXPECT_EQ(Run(), IDOK);
  std::vector<int> want = {ID_EDIT, ID_COMBO, ID_MONO, ID_LOOP, ID_LIST, ID_BAR, IDOK, IDCANCEL,
                           ID_EDIT, IDCANCEL, ID_EDIT, ID_STEREO, ID_MONO};
  EXPECT_EQ(seen, want);
  EXPECT_TRUE(stereo);
  EXPECT_TRUE(monoAfterUp);
  EXPECT_EQ(g_okText, "take1");
  std::vector<std::string> cmds;
  for (auto& e : g_log)
    if (e.rfind("cmd", 0) == 0) cmds.push_back(e);
  // In order: Alt+S clicks Stereo, Up clicks Mono, Alt+L clicks Loop, and Enter presses OK
  // although the focus is on Loop.
  std::vector<std::string> wantCmds = {"cmd 104 0", "cmd 103 0", "cmd 105 0", "cmd 1 0"};
  EXPECT_EQ(cmds, wantCmds);

  // Esc gives Cancel; Enter on a focused push button presses that one.
  zt::ReplyKey(VK_ESCAPE);
  EXPECT_EQ(Run(), IDCANCEL);
  // From the edit field the seven stops are combo, Mono, Loop, list, bar, OK and Cancel. The
  // result is IDCANCEL although OK is the template's default button.
  for (int i = 0; i < 7; i++) zt::ReplyKey(VK_TAB);  // to Cancel
  zt::ReplyKey(VK_RETURN);
  EXPECT_EQ(Run(), IDCANCEL);
}

// A combo box's drop-down list, a pop-up window of its own: the window
// where the combo says its list is.
HWND DroppedList(HWND combo) {
  RECT r;
  // The rectangle is in screen coordinates, as WindowFromPoint expects. When the list is closed,
  // the point hits whatever lies there, so the caller also checks that the window is visible and
  // is not the dialog.
  if (SendMessage(combo, CB_GETDROPPEDCONTROLRECT, 0, (LPARAM)&r) != TRUE) return 0;
  return WindowFromPoint(POINT{r.left + 4, (r.top + r.bottom) / 2});
}

TEST_F(DialogTest, ComboChoiceByMouseAndKeyboard) {
  bool listShown = false;
  zt::ReplyWith([&](HWND d) {
    HWND combo = GetDlgItem(d, ID_COMBO);
    zt::Click(d, ID_COMBO);
    HWND list = DroppedList(combo);
    listShown = list && IsWindowVisible(list) && list != d;
    if (!list) return;
    int ih = UiLineHeight(ControlFont(list)) + 2;
    // One pixel of border, one whole row, then half a row. With a row height of 15 this gives y =
    // 1 + 15 + 7 = 23, inside the second row, which spans 16 to 30.
    zt::Click(list, POINT{10, 1 + ih + ih / 2});  // the second item
    EXPECT_FALSE(IsWindowVisible(list));
  });
  zt::ReplyKey(VK_DOWN);  // closed: the next item at once
  zt::ReplyKey(VK_DOWN, FALT);
  zt::ReplyKey(VK_UP);
  zt::ReplyKey(VK_RETURN);  // open: chosen on Enter
  zt::ReplyKey(VK_F4);
  zt::ReplyKey(VK_DOWN);
  // The open list takes this Esc, so the dialog stays up and the replies after it still run.
  zt::ReplyKey(VK_ESCAPE);  // closes the list without a change
  zt::ReplyWith([&](HWND d) { EXPECT_EQ(ComboText(d), "CVSD"); });
  zt::ReplyKey('Z');  // the first letter finds the item
  zt::ReplyKey(VK_ESCAPE);
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_TRUE(listShown);
  // PCM is selected at the start. The click picks CVSD, Down on the closed combo picks RELP, and
  // Up in the open list reports CVSD once Enter confirms it. The cancelled F4 round adds no line;
  // 'Z' then finds ZEL ADPCM.
  std::vector<std::string> want = {"cmd 102 1 CVSD", "cmd 102 1 RELP", "cmd 102 1 CVSD",
                                   "cmd 102 1 ZEL ADPCM", "cmd 2 0"};
  EXPECT_EQ(g_log, want);
}

TEST_F(DialogTest, RadioGroupsCheckboxAndList) {
  zt::ReplyWith([&](HWND d) {
    zt::Click(d, ID_STEREO);
    EXPECT_EQ(IsDlgButtonChecked(d, ID_STEREO), 1u);
    EXPECT_EQ(IsDlgButtonChecked(d, ID_MONO), 0u);
    EXPECT_EQ(IsDlgButtonChecked(d, ID_LOOP), 0u);  // another group is left alone
    zt::Click(d, ID_MONO);
    EXPECT_EQ(IsDlgButtonChecked(d, ID_MONO), 1u);
    EXPECT_EQ(IsDlgButtonChecked(d, ID_STEREO), 0u);
    // Setting the group from code checks the button without a command, so the expected log has no
    // line for it.
    CheckRadioButton(d, ID_MONO, ID_STEREO, ID_STEREO);
    EXPECT_EQ(IsDlgButtonChecked(d, ID_MONO), 0u);
    EXPECT_EQ(IsDlgButtonChecked(d, ID_STEREO), 1u);
    // The first click checks the box and the second clears it, which gives the two "cmd 105 0"
    // lines.
    zt::Click(d, ID_LOOP);
    zt::Click(d, ID_LOOP);
    EXPECT_EQ(IsDlgButtonChecked(d, ID_LOOP), 0u);
    // A press that leaves the button before the release does not click.
    HWND ok = GetDlgItem(d, IDOK);
    // The release at x = -40 is left of the button. Had it counted as a click, "cmd 1 0" would be
    // logged and the dialog would end with IDOK.
    zt::MouseDown(ok, POINT{5, 5});
    zt::MouseMove(ok, POINT{-40, 5});
    zt::MouseUp(ok, POINT{-40, 5});
    HWND list = GetDlgItem(d, ID_LIST);
    int ih = UiLineHeight(ControlFont(list)) + 2;
    zt::Click(list, POINT{10, 2 + ih / 2});
    zt::DoubleClick(list, POINT{10, 2 + ih + ih / 2});
  });
  zt::ReplyButton(IDCANCEL);
  EXPECT_EQ(Run(), IDCANCEL);
  // Sorted list: bell.wav, song.wav, take1.wav, Take2.WAV, zoo.wav.
  std::vector<std::string> want = {"cmd 104 0", "cmd 103 0", "cmd 105 0", "cmd 105 0",
                                   "cmd 106 1 bell.wav", "cmd 106 1 song.wav",
                                   "cmd 106 2 song.wav", "cmd 2 0"};
  // The list is unsorted here (no LBS_SORT): the order of adding holds.
  want[4] = "cmd 106 1 take1.wav";
  // The double click gives two lines: its first press selects the second row (code 1,
  // LBN_SELCHANGE) and its second press reports code 2, LBN_DBLCLK.
  want[5] = "cmd 106 1 Take2.WAV";
  want[6] = "cmd 106 2 Take2.WAV";
  EXPECT_EQ(g_log, want);
  EXPECT_TRUE(g_drawItem);
}

// Splits the log into one run per gesture, so that each mouse action's codes can be checked apart;
// the two keys share the fifth run.
TEST_F(DialogTest, ScrollBarDragArrowsPagesAndKeys) {
  std::vector<std::vector<std::string>> runs;
  auto take = [&]() {
    runs.push_back(g_log);
    g_log.clear();
  };
  zt::ReplyWith([&](HWND d) {
    HWND bar = GetDlgItem(d, ID_BAR);
    RECT rc;
    GetClientRect(bar, &rc);
    int thick = rc.bottom, len = rc.right;
    // The arrows and the thumb are squares as wide as the bar is thick. At position 0 the thumb
    // lies just after the left arrow, and it can travel the length less three squares. With a
    // thickness of 16 and a length of 316, the thumb's centre is at 24 and the span is 268, so a
    // drag to 24 + 134 = 158 gives position 50.
    POINT thumb = {thick + thick / 2, thick / 2};
    int span = len - 3 * thick;
    POINT mid = {thumb.x + span / 2, thick / 2};
    g_log.clear();
    zt::Drag(bar, thumb, mid, 0, 4);
    take();
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 50);
    zt::Click(bar, POINT{len - thick / 2, thick / 2});  // right arrow
    take();
    // Two pixels short of the right arrow. The thumb is near the middle at position 51, so this
    // point lies on the track beyond it. The page step takes the position to 61, and the left
    // arrow then brings it to 60.
    zt::Click(bar, POINT{len - thick - 2, thick / 2});  // the page right of the thumb
    take();
    zt::Click(bar, POINT{thick / 2, thick / 2});  // left arrow
    take();
    SetFocus(bar);
  });
  zt::ReplyKey(VK_RIGHT);
  zt::ReplyKey(VK_END);
  zt::ReplyWith([&](HWND d) {
    take();
    EXPECT_EQ(GetScrollPos(GetDlgItem(d, ID_BAR), SB_CTL), 100);
  });
  zt::ReplyKey(VK_ESCAPE);
  EXPECT_EQ(Run(), IDCANCEL);
  // ASSERT stops the test here, since the checks below index into runs.
  ASSERT_EQ(runs.size(), 5u);
  // The thumb follows the mouse: a track report for every step, rising to
  // the middle, then the final position and the end.
  ASSERT_EQ(runs[0].size(), 6u);
  int last = 0;
  for (int i = 0; i < 4; i++) {
    ASSERT_EQ(runs[0][i].rfind("scroll 5 ", 0), 0u) << runs[0][i];
    // "scroll 5 " is nine characters long, so the number starts at index 9.
    int pos = std::stoi(runs[0][i].substr(9));
    EXPECT_GT(pos, last);
    last = pos;
  }
  EXPECT_EQ(last, 50);
  EXPECT_EQ(runs[0][4], "scroll 4 50");
  EXPECT_EQ(runs[0][5], "scroll 8");
  EXPECT_EQ(runs[1], (std::vector<std::string>{"scroll 1", "scroll 8"}));
  EXPECT_EQ(runs[2], (std::vector<std::string>{"scroll 3", "scroll 8"}));
  EXPECT_EQ(runs[3], (std::vector<std::string>{"scroll 0", "scroll 8"}));
  // The Right key gives code 1 and End gives code 7, each followed by the end code 8.
  EXPECT_EQ(runs[4], (std::vector<std::string>{"scroll 1", "scroll 8", "scroll 7", "scroll 8"}));
}

TEST_F(DialogTest, EditFieldKeys) {
  std::vector<std::string> texts;
  // Queues a read of the field, so the text is taken when the reply's turn comes, not when note is
  // called.
  auto note = [&]() {
    zt::ReplyWith([&](HWND d) {
      char buf[64];
      GetDlgItemText(d, ID_EDIT, buf, sizeof buf);
      texts.push_back(buf);
    });
  };
  zt::ReplyType("abcd");
  zt::ReplyKey(VK_BACK);
  note();  // abc
  zt::ReplyKey(VK_HOME);
  zt::ReplyKey(VK_DELETE);
  note();  // bc
  zt::ReplyKey(VK_END);
  zt::ReplyType("x");
  note();  // bcx
  // Left puts the caret between "c" and "x", and Shift+Home extends the selection to the start.
  // "bc" is selected, and typing Q leaves "Qx".
  zt::ReplyKey(VK_LEFT);
  zt::ReplyKey(VK_HOME, FSHIFT);
  zt::ReplyType("Q");  // the selection is replaced
  note();  // Qx
  zt::ReplyWith([&](HWND d) {
    SetDlgItemText(d, ID_EDIT, "set by program");
    // Start and end are packed in lParam, start in the low word. Characters 4 up to but not
    // including 6 are "by", so Delete leaves both spaces around it: "set  program".
    SendDlgItemMessage(d, ID_EDIT, EM_SETSEL, 0, MAKELPARAM(4, 6));
    EXPECT_EQ(SendDlgItemMessage(d, ID_EDIT, EM_GETSEL, 0, 0), MAKELONG(4, 6));
  });
  zt::ReplyKey(VK_DELETE);
  note();  // "by" is gone
  zt::ReplyKey(VK_TAB);
  zt::ReplyKey(VK_TAB, FSHIFT);  // back into the field: all selected
  zt::ReplyType("new");
  note();
  zt::ReplyKey(VK_ESCAPE);
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_EQ(texts, (std::vector<std::string>{"abc", "bc", "bcx", "Qx", "set  program", "new"}));
}

TEST_F(DialogTest, LooksRight) {
  zt::ReplyWith([&](HWND d) {
    SetFocus(GetDlgItem(d, ID_COMBO));
    // Lets the pending painting finish, so that the picture and the pixels show the new focus.
    zt::RunUntilIdle();
    EXPECT_TRUE(zt::SavePng(d, "dialog_every_control.png"));
    // Light grey face, white field of the edit, the default button's black frame.
    HWND ok = GetDlgItem(d, IDOK);
    EXPECT_EQ(zt::Pixel(ok, 3, 3), RGB(255, 255, 255));  // highlight inside the frames
    RECT r;
    GetClientRect(ok, &r);
    EXPECT_EQ(zt::Pixel(ok, r.right / 2, 0), RGB(0, 0, 0));
    EXPECT_EQ(zt::Pixel(ok, r.right / 2, 1), RGB(0, 0, 0));
    EXPECT_EQ(zt::Pixel(d, 2, 2), RGB(192, 192, 192));
    HWND edit = GetDlgItem(d, ID_EDIT);
    GetClientRect(edit, &r);
    // Near the right end, clear of the border and of where text begins.
    EXPECT_EQ(zt::Pixel(edit, r.right - 4, r.bottom / 2), RGB(255, 255, 255));
    EXPECT_EQ(zt::Pixel(edit, 0, 0), RGB(128, 128, 128));
    HWND icon = GetDlgItem(d, ID_ICON);
    EXPECT_EQ(zt::Pixel(icon, 16, 16), RGB(0, 0, 192));
    // The combo's list drawn over what lies below it.
    zt::Click(d, ID_COMBO);
    EXPECT_TRUE(zt::SavePng(d, "dialog_combo_open.png"));
    // Closes the list first. Otherwise the Esc queued below would go to the list and the dialog
    // would not end.
    zt::PressKey(VK_ESCAPE);
  });
  zt::ReplyKey(VK_ESCAPE);
  EXPECT_EQ(Run(), IDCANCEL);
}

// A modeless child dialog whose class is the program's own, as the edit
// panel is: the class procedure does the work and leaves the rest to
// DefDlgProc.
int g_panelInits = 0;
int g_ctlColorKinds = 0;
// Collects one bit per control kind that asks for colours, from the high word of lParam; the low
// word is the control's handle. Just the read-out, 214, gets its own colours and brush. The other
// messages, WM_INITDIALOG among them, go on to DefDlgProc.
LRESULT PanelProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_INITDIALOG) g_panelInits++;
  if (m == WM_CTLCOLOR) {
    g_ctlColorKinds |= 1 << HIWORD(l);
    if (HIWORD(l) == CTLCOLOR_STATIC && GetDlgCtrlID((HWND)LOWORD(l)) == 214) {
      SetTextColor((HDC)w, RGB(0, 0, 128));
      SetBkColor((HDC)w, RGB(192, 192, 192));
      return (LRESULT)GetStockObject(LTGRAY_BRUSH);
    }
  }
  return DefDlgProc(h, m, w, l);
}

LRESULT MainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// The template names TestPanelClass, so the class is registered before CreateDialog. No dialog
// procedure is passed, so PanelProc sees the messages as the class's own procedure.
TEST_F(DialogTest, ModelessChildDialogOfTheProgramsClass) {
  WNDCLASS wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = PanelProc;
  wc.cbWndExtra = 34;
  wc.hbrBackground = (HBRUSH)GetStockObject(LTGRAY_BRUSH);
  wc.lpszClassName = "TestPanelClass";
  ASSERT_TRUE(RegisterClass(&wc));
  WNDCLASS mc = {};
  mc.lpfnWndProc = MainProc;
  mc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
  mc.lpszClassName = "TestMain";
  RegisterClass(&mc);
  HWND main = CreateWindow("TestMain", "Main", WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10, 300, 200,
                           0, 0, ZEL_HINSTANCE, nullptr);
  // Cleared before CreateDialog, because WM_INITDIALOG arrives during that call.
  g_panelInits = 0;
  g_ctlColorKinds = 0;
  HWND panel = CreateDialog(ZEL_HINSTANCE, kChildDlg, main, nullptr);
  ASSERT_TRUE(panel);
  EXPECT_EQ(GetParent(panel), main);
  EXPECT_TRUE(GetWindowLong(panel, GWL_STYLE) & WS_CHILD);
  // The child template has no WS_VISIBLE.
  EXPECT_FALSE(IsWindowVisible(panel));  // shown by the caller
  ShowWindow(panel, SW_SHOWNORMAL);
  zt::RunUntilIdle();
  EXPECT_EQ(g_panelInits, 1);
  EXPECT_TRUE(g_ctlColorKinds & (1 << CTLCOLOR_STATIC));
  EXPECT_TRUE(g_ctlColorKinds & (1 << CTLCOLOR_SCROLLBAR));
  EXPECT_EQ(zt::ControlText(panel, 214), "00:00.00");
  SetDlgItemText(panel, 214, "00:01.00");
  EXPECT_EQ(zt::ControlText(panel, 214), "00:01.00");
  // Dialog units follow the font: 100 units across are about 150 pixels.
  RECT r;
  GetClientRect(GetDlgItem(panel, 1016), &r);
  EXPECT_GT(r.right, 120);
  EXPECT_LT(r.right, 200);
  // A dialog unit is a quarter of the base width and an eighth of the base height, so 4 by 8 units
  // must map to exactly one base unit each way.
  RECT m = {0, 0, 4, 8};
  MapDialogRect(panel, &m);
  EXPECT_EQ(m.right, LOWORD(GetDialogBaseUnits()));
  EXPECT_EQ(m.bottom, HIWORD(GetDialogBaseUnits()));
  zt::SavePng(main, "dialog_child_panel.png");
  DestroyWindow(panel);
  EXPECT_FALSE(IsWindow(panel));
  // The class can go once its window is destroyed.
  UnregisterClass("TestPanelClass", ZEL_HINSTANCE);
}

// One routine places every dialog: a top-level one over its owner (or the
// screen), a child one over its parent in the parent's client coordinates,
// both kept on the screen.
TEST_F(DialogTest, DialogCenterPlacesTopLevelAndChildDialogs) {
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  enum Over { OWNER, NONE, GONE };
  const struct {
    const char* what;
    bool child;
    Over over;
    RECT owner;  // screen rectangle of the owner or parent
    int w, h;
    // For the first case the owner's centre is (300, 250), so a 100 by 80 dialog goes to (250,
    // 210). For the wide child the parent's centre is x = 10, which would put the left edge at 10
    // - 100 = -90; it is held at 0. Its top is 70 - 30 = 40.
    POINT at;  // the dialog's top left corner on the screen
  } cases[] = {
      {"top-level over its owner", false, OWNER, {100, 100, 500, 400}, 100, 80, {250, 210}},
      {"child over its parent", true, OWNER, {100, 100, 500, 400}, 100, 80, {250, 210}},
      {"child wider than a parent at the left edge", true, OWNER, {-50, 20, 70, 120}, 200, 60,
       {0, 40}},
      {"top-level with no owner", false, NONE, {100, 100, 500, 400}, 100, 80,
       {(sw - 100) / 2, (sh - 80) / 2}},
      {"top-level over a window gone", false, GONE, {100, 100, 500, 400}, 100, 80,
       {(sw - 100) / 2, (sh - 80) / 2}},
  };
  for (const auto& c : cases) {
    HWND owner = CreateWindow("STATIC", "", WS_POPUP | WS_CAPTION | WS_VISIBLE, c.owner.left,
                              c.owner.top, c.owner.right - c.owner.left,
                              c.owner.bottom - c.owner.top, 0, 0, ZEL_HINSTANCE, nullptr);
    ASSERT_NE(owner, 0) << c.what;
    DWORD style = c.child ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_VISIBLE;
    // Starts at (3, 4), which matches none of the expected places, so a call that moves nothing
    // fails. The dialog has this owner or parent in all cases; what varies is the window handed to
    // DialogCenter.
    HWND dlg = CreateWindow("STATIC", "", style, 3, 4, c.w, c.h, owner, 0, ZEL_HINSTANCE, nullptr);
    ASSERT_NE(dlg, 0) << c.what;
    HWND over = c.over == NONE ? 0 : owner;
    if (c.over == GONE) {
      // Makes a handle that was once valid and no longer names a window. The expected place is the
      // middle of the screen, as with no owner.
      over = CreateWindow("STATIC", "", WS_POPUP, 0, 0, 10, 10, 0, 0, ZEL_HINSTANCE, nullptr);
      DestroyWindow(over);
    }
    DialogCenter(dlg, over);
    RECT r;
    // Screen coordinates for both kinds, so for a child this also checks the conversion to the
    // parent's client area, which its caption shifts.
    GetWindowRect(dlg, &r);
    EXPECT_EQ(r.left, c.at.x) << c.what;
    EXPECT_EQ(r.top, c.at.y) << c.what;
    EXPECT_EQ(r.right - r.left, c.w) << c.what;
    EXPECT_EQ(r.bottom - r.top, c.h) << c.what;
    // Takes the dialog along, as its owned or child window.
    DestroyWindow(owner);
  }
}

// Without `raise` the dialog keeps its place in the stacking order.
TEST_F(DialogTest, DialogCenterRaisesOnlyWhenAsked) {
  HWND owner = CreateWindow("STATIC", "", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, 0, 0,
                            ZEL_HINSTANCE, nullptr);
  HWND dlg = CreateWindow("STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 80, owner, 0,
                          ZEL_HINSTANCE, nullptr);
  // Created last, so it lies on top. It covers (150, 150) to (450, 350), which contains both the
  // test point (300, 250) and the centred dialog.
  HWND above = CreateWindow("STATIC", "", WS_POPUP | WS_VISIBLE, 150, 150, 300, 200, 0, 0,
                            ZEL_HINSTANCE, nullptr);
  POINT mid = {100 + 200, 100 + 150};
  DialogCenter(dlg, owner);
  EXPECT_EQ(WindowFromPoint(mid), above);
  DialogCenter(dlg, owner, true);
  EXPECT_EQ(WindowFromPoint(mid), dlg);
  DestroyWindow(above);
  DestroyWindow(owner);
}

TEST_F(DialogTest, MissingTemplateAndItemHelpers) {
  // The two calls fail differently: DialogBox gives -1, CreateDialog a null handle.
  EXPECT_EQ(DialogBox(ZEL_HINSTANCE, 4321, 0, TestDlgProc), -1);
  EXPECT_EQ(CreateDialog(ZEL_HINSTANCE, 4321, 0, TestDlgProc), 0);
  zt::ReplyWith([&](HWND d) {
    SetDlgItemInt(d, ID_EDIT, (UINT)-42, TRUE);
    BOOL ok = FALSE;
    EXPECT_EQ((int)GetDlgItemInt(d, ID_EDIT, &ok, TRUE), -42);
    EXPECT_TRUE(ok);
    // The field still holds "-42", which is no unsigned number, so the read reports failure. "12x"
    // fails below because of its trailing letter.
    GetDlgItemInt(d, ID_EDIT, &ok, FALSE);
    EXPECT_FALSE(ok);
    SetDlgItemText(d, ID_EDIT, "12x");
    GetDlgItemInt(d, ID_EDIT, &ok, TRUE);
    EXPECT_FALSE(ok);
    EXPECT_EQ(LOWORD(SendMessage(d, DM_GETDEFID, 0, 0)), IDOK);
    EXPECT_EQ(GetNextDlgGroupItem(d, GetDlgItem(d, ID_MONO), FALSE), GetDlgItem(d, ID_STEREO));
    // The search wraps within the group and passes over the group box that follows Stereo.
    EXPECT_EQ(GetNextDlgGroupItem(d, GetDlgItem(d, ID_STEREO), FALSE), GetDlgItem(d, ID_MONO));
    // Wraps to the start and skips the "&Name:" label, which is no tab stop.
    EXPECT_EQ(GetNextDlgTabItem(d, GetDlgItem(d, IDCANCEL), FALSE), GetDlgItem(d, ID_EDIT));
    EnableWindow(GetDlgItem(d, IDCANCEL), FALSE);
  });
  zt::ReplyKey(VK_ESCAPE);  // a disabled Cancel ignores Esc
  zt::ReplyWith([&](HWND d) { PostMessage(d, WM_CLOSE, 0, 0); });  // nor does the close box pass
  // Ends the dialog directly, without a command. A result of 77 shows that neither the Esc nor the
  // close request ended it earlier.
  zt::ReplyWith([&](HWND d) { EndDialog(d, 77); });
  EXPECT_EQ(Run(), 77);
  // The edit field's change notices do not count here, since TestDlgProc drops them before
  // logging.
  EXPECT_TRUE(g_log.empty());
}

}  // namespace
