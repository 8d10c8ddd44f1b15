// The LISTBOX class: a single-selection list of strings (sorted or in
// order) with a scroll bar when it overflows, mouse and keyboard
// selection, LBN_SELCHANGE and LBN_DBLCLK.  Combo boxes show their
// drop-down part with one of these.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

#include "platform/user/controls.h"
#include "platform/user/controls_list.h"

namespace {

// Keeps the rows, the selected index and the first row shown in the list's record. Clicks, keys
// and selection messages meet in Select, which clamps the index, scrolls it into view and notifies
// if asked. Whatever alters the rows or the scroll position ends in UpdateBar, which brings top
// back into range and makes, shows or hides the scroll bar. In drop-down mode the list reports to
// its combo box, follows the mouse and picks on release. The selected index is -1 or a valid row,
// so inserting and deleting must shift it.
struct Item {
  std::string text;
  DWORD data = 0;
};

struct ListData : ControlState {
  std::vector<Item> items;
  int sel = -1;
  int top = 0;
  bool comboMode = false;
  HWND combo = 0;  // in drop-down mode: the combo box it belongs to, told instead of a parent
  // Made when the rows first overflow, then kept and merely hidden while they fit.
  HWND bar = 0;
};

const WORD kBarId = 0x7FF0;

// Declared ahead because Data needs the object, whose definition in turn needs ListProc and Paint.
extern const ControlClass kListBox;

ListData* Data(HWND h) { return ControlData<ListData>(kListBox, h); }

LONG Style(HWND h) { return GetWindowLong(h, GWL_STYLE); }

// The two extra pixels leave one above and one below the text, which Paint draws at y + 1.
int ItemHeight(const ListData& d) { return UiLineHeight(ControlFontOf(&d)) + 2; }

RECT Inner(HWND h, const ListData& d) {
  RECT rc;
  GetClientRect(h, &rc);
  // A drop-down list has a one-pixel frame, a sunken one a two-pixel edge.
  if (ControlIsSunken(h) || d.comboMode) InflateRect(&rc, d.comboMode ? -1 : -2, d.comboMode ? -1 : -2);
  return rc;
}

int BarWidth() {
  int w = GetSystemMetrics(SM_CXVSCROLL);
  return w > 0 ? w : 16;
}

int Visible(HWND h, const ListData& d) {
  RECT r = Inner(h, d);
  int n = (r.bottom - r.top) / ItemHeight(d);
  // Counts whole rows, but at least one, so that paging and EnsureVisible work in a list lower
  // than a row.
  return n > 0 ? n : 1;
}

// The list area without the scroll bar.
RECT ItemsArea(HWND h, const ListData& d) {
  RECT r = Inner(h, d);
  if (d.bar && (GetWindowLong(d.bar, GWL_STYLE) & WS_VISIBLE)) r.right -= BarWidth();
  return r;
}

void UpdateBar(HWND h, ListData* d) {
  int vis = Visible(h, *d);
  int n = (int)d->items.size();
  int maxTop = std::max(0, n - vis);
  // Clamping here lets callers step top freely: with 20 rows and 6 visible it stays within 0 to
  // 14.
  d->top = std::max(0, std::min(d->top, maxTop));
  bool need = n > vis;
  if (need && !d->bar) {
    RECT r = Inner(h, *d);
    // Created without WS_VISIBLE; the check further down shows it.
    d->bar = CreateWindowEx(0, "SCROLLBAR", "", WS_CHILD | SBS_VERT, r.right - BarWidth(), r.top,
                            BarWidth(), r.bottom - r.top, h, (HMENU)kBarId, ZEL_HINSTANCE, nullptr);
  }
  if (d->bar) {
    RECT r = Inner(h, *d);
    MoveWindow(d->bar, r.right - BarWidth(), r.top, BarWidth(), r.bottom - r.top, FALSE);
    // The range is kept at 1 or more, even when the rows fit and the bar is about to be hidden.
    SetScrollRange(d->bar, SB_CTL, 0, std::max(1, maxTop), FALSE);
    SetScrollPos(d->bar, SB_CTL, d->top, TRUE);
    if (need != ((GetWindowLong(d->bar, GWL_STYLE) & WS_VISIBLE) != 0))
      ShowWindow(d->bar, need ? SW_SHOWNA : SW_HIDE);
    InvalidateRect(d->bar, nullptr, FALSE);
  }
  ControlRedraw(h);
}

// Scrolls no further than needed: with 6 rows visible from row 2, asking for row 9 makes 4 the top
// row. A negative index does nothing.
void EnsureVisible(HWND h, ListData* d, int i) {
  if (i < 0) return;
  int vis = Visible(h, *d);
  if (i < d->top) d->top = i;
  if (i >= d->top + vis) d->top = i - vis + 1;
  UpdateBar(h, d);
}

// A drop-down list is a pop-up of its own: it tells its combo box, whose
// parent is no parent of the list.
void Tell(HWND h, const ListData& d, WORD code) {
  if (d.combo)
    SendMessage(d.combo, WM_COMMAND, 0, MAKELPARAM(h, code));
  else
    NotifyParent(h, code);
}

void Notify(HWND h, const ListData& d, WORD code) {
  // An ordinary list reports only if its style has LBS_NOTIFY; a drop-down list reports
  // regardless.
  if (d.comboMode || (Style(h) & LBS_NOTIFY)) Tell(h, d, code);
}

// Does for a drop-down list what ControlColor does for the others, but asks the combo box instead
// of a parent.
HBRUSH ListColor(HWND h, const ListData& d, HDC dc) {
  if (!d.combo) return ControlColor(h, dc, CTLCOLOR_LISTBOX);
  HBRUSH def = DefaultCtlColor(dc, CTLCOLOR_LISTBOX);
  LRESULT r = SendMessage(d.combo, WM_CTLCOLOR, (WPARAM)dc, MAKELPARAM(h, CTLCOLOR_LISTBOX));
  HBRUSH b = (HBRUSH)(WORD)r;
  return b ? b : def;
}

// Selects item i (or none); notifies when asked and it changed.
void Select(HWND h, ListData* d, int i, bool notify) {
  int n = (int)d->items.size();
  // In an empty list this turns any index of 0 or more into -1, which means no selection.
  if (i >= n) i = n - 1;
  if (i < -1) i = -1;
  bool changed = i != d->sel;
  // Stored before the notification, so a parent that asks for LB_GETCURSEL in reply gets the new
  // row.
  d->sel = i;
  EnsureVisible(h, d, i);
  ControlRedraw(h);
  if (changed && notify) Notify(h, *d, LBN_SELCHANGE);
}

// The result may lie outside the rows, so callers check or clamp it. A point above the list gives
// the row before the top one, which lets a drag scroll upwards.
int IndexAt(HWND h, const ListData& d, int y) {
  RECT r = Inner(h, d);
  if (y < r.top) return d.top - 1;
  return d.top + (y - r.top) / ItemHeight(d);
}

int Insert(HWND h, ListData* d, int at, const char* text) {
  Item it;
  it.text = text ? text : "";
  int n = (int)d->items.size();
  if ((Style(h) & LBS_SORT) && at < 0) {
    at = 0;
    while (at < n && strcasecmp(d->items[at].text.c_str(), it.text.c_str()) <= 0) at++;
  } else if (at < 0 || at > n) {
    at = n;
  }
  d->items.insert(d->items.begin() + at, it);
  // The selection stays with its item, which has moved down one place.
  if (d->sel >= at) d->sel++;
  UpdateBar(h, d);
  return at;
}

int FindPrefix(const ListData& d, int after, const char* text, bool exact) {
  int n = (int)d.items.size();
  if (!n || !text) return LB_ERR;
  size_t len = strlen(text);
  for (int k = 1; k <= n; k++) {
    // Starts after the given row, wraps round and tries that row last: with 3 rows and after = 2
    // the order is 0, 1, 2. Starting from -1 begins at row 0.
    int i = ((after + k) % n + n) % n;
    const std::string& s = d.items[i].text;
    if (exact ? strcasecmp(s.c_str(), text) == 0 : strncasecmp(s.c_str(), text, len) == 0) return i;
  }
  return LB_ERR;
}

void Paint(HWND h, HDC dc, ControlState* st) {
  ListData* d = static_cast<ListData*>(st);
  RECT rc;
  GetClientRect(h, &rc);
  HBRUSH bg = ListColor(h, *d, dc);
  // Taken after ListColor, which may have let the parent or combo box change it.
  COLORREF fg = GetTextColor(dc);
  if (d->comboMode)
    UiFrame(dc, rc, CLR_DARK);
  else if (ControlIsSunken(h))
    UiSunkenField(dc, rc);
  RECT area = ItemsArea(h, *d);
  FillRect(dc, &area, bg);
  HGDIOBJ old = SelectObject(dc, ControlFontOf(d));
  SetBkMode(dc, TRANSPARENT);
  int ih = ItemHeight(*d);
  bool enabled = IsWindowEnabled(h);
  for (int i = d->top, y = area.top; i < (int)d->items.size() && y < area.bottom; i++, y += ih) {
    // The last row is cut at the bottom of the area when only part of it fits.
    RECT r = {area.left, y, area.right, std::min(y + ih, (int)area.bottom)};
    bool sel = i == d->sel;
    if (sel) UiFill(dc, r, CLR_SELBK);
    SetTextColor(dc, !enabled ? CLR_GRAYTEXT : sel ? CLR_SELTEXT : fg);
    UiDrawLine(dc, r.left + 2, y + 1, UiExpandTabs(dc, d->items[i].text), -1);
    if (sel && d->focus && !d->comboMode) UiFocusRect(dc, r);
  }
  // An empty list with the focus shows it on the place of the first row.
  if (d->items.empty() && d->focus && !d->comboMode) {
    RECT r = {area.left, area.top, area.right, area.top + ih};
    UiFocusRect(dc, r);
  }
  SelectObject(dc, old);
}

LRESULT Key(HWND h, ListData* d, WPARAM vk) {
  int n = (int)d->items.size();
  if (!n) return 0;
  int vis = Visible(h, *d);
  int s = d->sel;
  switch (vk) {
    case VK_UP: s = s < 0 ? 0 : s - 1; break;
    case VK_DOWN: s = s < 0 ? 0 : s + 1; break;
    // A page is one row less than fits, so a row stays in view as a landmark: 6 visible rows move
    // by 5. Without a selection the arrow and page keys go to the first row.
    case VK_PRIOR: s = s < 0 ? 0 : s - (vis - 1 > 0 ? vis - 1 : 1); break;
    case VK_NEXT: s = s < 0 ? 0 : s + (vis - 1 > 0 ? vis - 1 : 1); break;
    case VK_HOME: s = 0; break;
    case VK_END: s = n - 1; break;
    default: return DefWindowProc(h, WM_KEYDOWN, vk, 0);
  }
  // At either end the index stays as it was, so Select sends no notification.
  s = std::max(0, std::min(s, n - 1));
  Select(h, d, s, true);
  return 0;
}

LRESULT OnVScroll(HWND h, ListData* d, WPARAM wp, LPARAM lp) {
  int vis = Visible(h, *d);
  switch (wp) {
    case SB_LINEUP: d->top--; break;
    case SB_LINEDOWN: d->top++; break;
    case SB_PAGEUP: d->top -= vis; break;
    case SB_PAGEDOWN: d->top += vis; break;
    case SB_THUMBTRACK:
    // The thumb's position comes in the low word of lParam.
    case SB_THUMBPOSITION: d->top = (SHORT)LOWORD(lp); break;
    case SB_TOP: d->top = 0; break;
    // Past the last valid top row; UpdateBar brings it back.
    case SB_BOTTOM: d->top = (int)d->items.size(); break;
    default: return 0;
  }
  UpdateBar(h, d);
  return 0;
}

// A drop-down list leaves the keyboard in its combo box.
LRESULT OnButtonDown(HWND h, ListData* d, LPARAM lp) {
  if (!d->comboMode && GetFocus() != h) SetFocus(h);
  int i = IndexAt(h, *d, GET_Y_LPARAM(lp));
  // In drop-down mode the row is marked without LBN_SELCHANGE, as the choice is reported on
  // release. A click below the rows leaves the selection alone.
  if (i >= 0 && i < (int)d->items.size()) Select(h, d, i, !d->comboMode);
  d->tracking = true;
  SetCapture(h);
  return 0;
}

// A drop-down list follows the mouse over its rows even without a press.
LRESULT OnMouseMove(HWND h, ListData* d, LPARAM lp) {
  if (!d->tracking && !d->comboMode) return 0;
  int i = IndexAt(h, *d, GET_Y_LPARAM(lp));
  RECT r = ItemsArea(h, *d);
  POINT p = ControlPoint(lp);
  // Without a press only the rows themselves react; during a drag a point outside still counts, so
  // the list scrolls.
  if (!d->tracking && !PtInRect(&r, p)) return 0;
  // An empty list gives 0 here, which is no valid row, hence the test that follows.
  i = std::max(0, std::min(i, (int)d->items.size() - 1));
  if (!d->items.empty() && i != d->sel) Select(h, d, i, !d->comboMode);
  return 0;
}

LRESULT OnButtonUp(HWND h, ListData* d, LPARAM lp) {
  // Ignores a release whose press did not start in this list.
  if (!d->tracking) return 0;
  // The capture is given up before the combo box hears of the pick, so it can act with the mouse
  // free.
  ControlStopTracking(d);
  if (d->comboMode) {
    RECT r = ItemsArea(h, *d);
    POINT p = ControlPoint(lp);
    Tell(h, *d, PtInRect(&r, p) ? LBN_COMBOPICK : LBN_COMBOMISS);
  }
  return 0;
}

// The class has CS_DBLCLKS, so the second press comes here and not to OnButtonDown. No drag
// starts, and the release after it is ignored.
LRESULT OnDoubleClick(HWND h, ListData* d, LPARAM lp) {
  int i = IndexAt(h, *d, GET_Y_LPARAM(lp));
  if (i >= 0 && i < (int)d->items.size()) {
    Select(h, d, i, true);
    Notify(h, *d, LBN_DBLCLK);
  }
  return 0;
}

// A typed character selects the next item it starts.
LRESULT OnChar(HWND h, ListData* d, WPARAM wp) {
  if (wp < ' ') return 0;
  char s[2] = {(char)wp, 0};
  // The search begins after the selected row, so typing the same letter again walks through the
  // items that start with it.
  int i = FindPrefix(*d, d->sel, s, false);
  if (i != LB_ERR) Select(h, d, i, true);
  return 0;
}

// LB_INSERTSTRING puts the item where it is told, even in a sorted list.
LRESULT OnInsertString(HWND h, ListData* d, WPARAM wp, LPARAM lp) {
  // The index is read as a signed word, so 0xFFFF becomes -1 and appends. An index past the end is
  // refused.
  int at = (int)(SHORT)(WORD)wp;
  if (at > (int)d->items.size()) return LB_ERR;
  if (at < 0) at = (int)d->items.size();
  Item it;
  it.text = lp ? (const char*)lp : "";
  d->items.insert(d->items.begin() + at, it);
  // Keeps the same item selected, as in Insert.
  if (d->sel >= at) d->sel++;
  UpdateBar(h, d);
  return at;
}

// OnItem has already checked the index. Deleting the selected row leaves none selected, and
// deleting one above it moves the index down: 5 becomes 4.
LRESULT OnDeleteString(HWND h, ListData* d, int i) {
  d->items.erase(d->items.begin() + i);
  if (d->sel == i)
    d->sel = -1;
  else if (d->sel > i)
    d->sel--;
  UpdateBar(h, d);
  return (LRESULT)d->items.size();
}

LRESULT OnResetContent(HWND h, ListData* d) {
  d->items.clear();
  d->sel = -1;
  d->top = 0;
  UpdateBar(h, d);
  return 0;
}

// An index of -1 clears the selection and, like any other invalid one, returns LB_ERR. The parent
// is not notified of changes the program makes.
LRESULT OnSetCurSel(HWND h, ListData* d, WPARAM wp) {
  int i = (int)(SHORT)(WORD)wp;
  if (i < 0 || i >= (int)d->items.size()) {
    Select(h, d, -1, false);
    return LB_ERR;
  }
  Select(h, d, i, false);
  return i;
}

LRESULT OnGetText(const ListData* d, int i, LPARAM lp) {
  const std::string& s = d->items[i].text;
  // The buffer must hold the length that LB_GETTEXTLEN gives plus one byte for the terminator,
  // which the returned length leaves out.
  if (lp) memcpy((char*)lp, s.c_str(), s.size() + 1);
  return (LRESULT)s.size();
}

LRESULT OnSelectString(HWND h, ListData* d, WPARAM wp, LPARAM lp) {
  int i = FindPrefix(*d, (int)(SHORT)(WORD)wp, (const char*)lp, false);
  if (i != LB_ERR) Select(h, d, i, false);
  return i;
}

// The messages that name an item by its index in wParam, which must be one.
LRESULT OnItem(HWND h, ListData* d, UINT msg, WPARAM wp, LPARAM lp) {
  int i = (int)wp;
  if (i < 0 || i >= (int)d->items.size()) return LB_ERR;
  switch (msg) {
    case LB_DELETESTRING: return OnDeleteString(h, d, i);
    case LB_GETTEXT: return OnGetText(d, i, lp);
    case LB_GETTEXTLEN: return (LRESULT)d->items[i].text.size();
    case LB_GETITEMDATA_: return (LRESULT)d->items[i].data;
    case LB_SETITEMDATA_: d->items[i].data = (DWORD)lp; return 0;
  }
  return LB_ERR;
}

LRESULT ListProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  ListData* d = Data(h);
  // There is no record until WM_NCCREATE has passed through ControlDefProc, which makes it.
  if (!d) return ControlDefProc(kListBox, h, msg, wp, lp);
  switch (msg) {
    case WM_SIZE: UpdateBar(h, d); return 0;
    case WM_SETFONT:
      // The rows take the font's height, so the scroll bar is measured again.
      ControlDefProc(kListBox, h, msg, wp, 0);
      // This repaints as well, so the redraw flag was passed on as 0.
      UpdateBar(h, d);
      return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_MOUSEACTIVATE:
      // A click in a drop-down list leaves the dialog active.
      if (d->combo) return MA_NOACTIVATE;
      break;
    case WM_VSCROLL: return OnVScroll(h, d, wp, lp);
    case WM_LBUTTONDOWN: return OnButtonDown(h, d, lp);
    case WM_MOUSEMOVE: return OnMouseMove(h, d, lp);
    case WM_LBUTTONUP: return OnButtonUp(h, d, lp);
    case WM_LBUTTONDBLCLK: return OnDoubleClick(h, d, lp);
    case WM_KEYDOWN: return Key(h, d, wp);
    case WM_CHAR: return OnChar(h, d, wp);
    case LB_ADDSTRING: return Insert(h, d, -1, (const char*)lp);
    case LB_INSERTSTRING: return OnInsertString(h, d, wp, lp);
    case LB_DELETESTRING:
    case LB_GETTEXT:
    case LB_GETTEXTLEN:
    case LB_GETITEMDATA_:
    case LB_SETITEMDATA_: return OnItem(h, d, msg, wp, lp);
    case LB_RESETCONTENT: return OnResetContent(h, d);
    case LB_SETCURSEL: return OnSetCurSel(h, d, wp);
    case LB_GETCURSEL: return d->sel >= 0 ? d->sel : LB_ERR;
    case LB_GETCOUNT: return (LRESULT)d->items.size();
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT_:
      return FindPrefix(*d, (int)(SHORT)(WORD)wp, (const char*)lp, msg == LB_FINDSTRINGEXACT_);
    case LB_SELECTSTRING: return OnSelectString(h, d, wp, lp);
    case LB_SETCOMBOMODE_:
      d->comboMode = wp != 0;
      // Cleared on leaving the mode, so that notifications go to the parent again.
      d->combo = wp ? (HWND)lp : 0;
      return 0;
    case LB_GETITEMHEIGHT: return ItemHeight(*d);
    case LB_GETTOPINDEX_: return d->top;
  }
  return ControlDefProc(kListBox, h, msg, wp, lp);
}

const ControlClass kListBox = {"LISTBOX", CS_GLOBALCLASS | CS_DBLCLKS, IDC_ARROW, ListProc,
                               ControlMake<ListData>, Paint, 0};

}  // namespace

void RegisterListBoxClass() { RegisterControl(kListBox); }
