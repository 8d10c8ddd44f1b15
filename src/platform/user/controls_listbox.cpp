// The LISTBOX class: a single-selection list of strings (sorted or in
// order) with a scroll bar when it overflows, mouse and keyboard
// selection, LBN_SELCHANGE and LBN_DBLCLK.  Combo boxes show their
// drop-down part with one of these.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <strings.h>

#include "platform/user/controls.h"
#include "platform/user/controls_list.h"

namespace {

// data belongs to the caller: the list stores it and hands it back, but does not use it.
struct Item {
  std::string text;
  DWORD data = 0;
};

// sel is an item index, or -1 for none. top is the first row shown; code may set it out of range
// as long as UpdateBar follows, which clamps it. bar is made at the first overflow and from then
// on shown or hidden, not made again.
struct ListData {
  std::vector<Item> items;
  int sel = -1;
  int top = 0;
  HFONT font = 0;
  bool focus = false;
  bool tracking = false;
  bool comboMode = false;
  HWND combo = 0;  // in drop-down mode: the combo box it belongs to, told instead of a parent
  HWND bar = 0;
};

std::map<HWND, ListData> g_lists;
const WORD kBarId = 0x7FF0;

ListData* Data(HWND h) {
  auto it = g_lists.find(h);
  if (it != g_lists.end()) return &it->second;
  if (!IsWindow(h)) return nullptr;
  return &g_lists[h];
}

LONG Style(HWND h) { return GetWindowLong(h, GWL_STYLE); }

// One spare pixel above and one below the text; Paint draws the text at y + 1 to match.
int ItemHeight(const ListData& d) { return UiLineHeight(d.font ? d.font : UiFont()) + 2; }

// The inset matches what Paint draws around the rows: a 1-pixel frame for a drop-down, a 2-pixel
// sunken edge, or nothing.
RECT Inner(HWND h, const ListData& d) {
  RECT rc;
  GetClientRect(h, &rc);
  if (ControlIsSunken(h) || d.comboMode) InflateRect(&rc, d.comboMode ? -1 : -2, d.comboMode ? -1 : -2);
  return rc;
}

int BarWidth() {
  int w = GetSystemMetrics(SM_CXVSCROLL);
  return w > 0 ? w : 16;
}

// Counts whole rows and gives at least 1, so that scrolling sums work in a tiny list. An inner
// height of 50 with rows of 16 gives 3, though Paint also draws the cut fourth row.
int Visible(HWND h, const ListData& d) {
  RECT r = Inner(h, d);
  int n = (r.bottom - r.top) / ItemHeight(d);
  return n > 0 ? n : 1;
}

// The list area without the scroll bar.
RECT ItemsArea(HWND h, const ListData& d) {
  RECT r = Inner(h, d);
  // Tests the bar's own style bit, which is right even while the list itself is hidden.
  if (d.bar && (GetWindowLong(d.bar, GWL_STYLE) & WS_VISIBLE)) r.right -= BarWidth();
  return r;
}

void Redraw(HWND h) { InvalidateRect(h, nullptr, FALSE); }

// Must follow a change of item count, top, font or size. It brings top back into range, then
// places and shows the bar to match: with 20 items and 6 visible rows the highest top is 14, so a
// top of 17 becomes 14.
void UpdateBar(HWND h, ListData* d) {
  int vis = Visible(h, *d);
  int n = (int)d->items.size();
  int maxTop = std::max(0, n - vis);
  d->top = std::max(0, std::min(d->top, maxTop));
  bool need = n > vis;
  // Created without WS_VISIBLE, so it does not show before it has its place, range and position.
  if (need && !d->bar) {
    RECT r = Inner(h, *d);
    d->bar = CreateWindowEx(0, "SCROLLBAR", "", WS_CHILD | SBS_VERT, r.right - BarWidth(), r.top,
                            BarWidth(), r.bottom - r.top, h, (HMENU)kBarId, ZEL_HINSTANCE, nullptr);
  }
  if (d->bar) {
    RECT r = Inner(h, *d);
    MoveWindow(d->bar, r.right - BarWidth(), r.top, BarWidth(), r.bottom - r.top, FALSE);
    // The range is set before the position, because SetScrollPos clamps to the range in force.
    // maxTop is 0 only when all rows fit, and then the bar is hidden.
    SetScrollRange(d->bar, SB_CTL, 0, std::max(1, maxTop), FALSE);
    SetScrollPos(d->bar, SB_CTL, d->top, TRUE);
    if (need != ((GetWindowLong(d->bar, GWL_STYLE) & WS_VISIBLE) != 0))
      ShowWindow(d->bar, need ? SW_SHOWNA : SW_HIDE);
    InvalidateRect(d->bar, nullptr, FALSE);
  }
  Redraw(h);
}

// Scrolls no further than needed: with 5 visible rows and top 0, item 7 gives top 3, which shows 3
// to 7. For -1 the view stays as it is.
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

// An ordinary list without LBS_NOTIFY stays silent; a drop-down list reports regardless of the
// style.
void Notify(HWND h, const ListData& d, WORD code) {
  if (d.comboMode || (Style(h) & LBS_NOTIFY)) Tell(h, d, code);
}

HBRUSH ListColor(HWND h, const ListData& d, HDC dc) {
  if (!d.combo) return ControlColor(h, dc, CTLCOLOR_LISTBOX);
  // The defaults go into the DC first, so that colours the combo box sets while answering are not
  // overwritten. If it answers 0, the default brush is used.
  HBRUSH def = DefaultCtlColor(dc, CTLCOLOR_LISTBOX);
  LRESULT r = SendMessage(d.combo, WM_CTLCOLOR, (WPARAM)dc, MAKELPARAM(h, CTLCOLOR_LISTBOX));
  HBRUSH b = (HBRUSH)(WORD)r;
  return b ? b : def;
}

// Selects item i (or none); notifies when asked and it changed.
void Select(HWND h, ListData* d, int i, bool notify) {
  int n = (int)d->items.size();
  // Past the end means the last item; in an empty list this gives -1, no selection.
  if (i >= n) i = n - 1;
  if (i < -1) i = -1;
  bool changed = i != d->sel;
  d->sel = i;
  EnsureVisible(h, d, i);
  Redraw(h);
  // Sent last, when sel and the view are up to date, since the receiver may ask for the selection
  // at once.
  if (changed && notify) Notify(h, *d, LBN_SELCHANGE);
}

// The result can be out of range, and callers must check or clamp it. Above the rows it is top -
// 1, and below them it goes past the last visible row; in a drag, selecting such a row makes
// EnsureVisible scroll the list.
int IndexAt(HWND h, const ListData& d, int y) {
  RECT r = Inner(h, d);
  if (y < r.top) return d.top - 1;
  return d.top + (y - r.top) / ItemHeight(d);
}

// With LBS_SORT a negative place means the sorted one, ignoring case and after equal strings:
// "apple" goes behind "Apple" and before "pear". Otherwise a place out of range means the end.
// Returns the index used.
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
  // Keeps the same item selected as its index moves up: with item 2 selected, an insertion at 2
  // makes it 3.
  if (d->sel >= at) d->sel++;
  UpdateBar(h, d);
  return at;
}

// Searches from the item behind after, wraps round and tries after itself last: with 4 items and
// after 2 the order is 3, 0, 1, 2. An after of -1 starts at item 0. Case is ignored in both modes.
int FindPrefix(const ListData& d, int after, const char* text, bool exact) {
  int n = (int)d.items.size();
  if (!n || !text) return LB_ERR;
  size_t len = strlen(text);
  for (int k = 1; k <= n; k++) {
    // The second modulo keeps the index from being negative when after is below -1.
    int i = ((after + k) % n + n) % n;
    const std::string& s = d.items[i].text;
    if (exact ? strcasecmp(s.c_str(), text) == 0 : strncasecmp(s.c_str(), text, len) == 0) return i;
  }
  return LB_ERR;
}

void Paint(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  ListData* d = Data(h);
  if (d) {
    RECT rc;
    GetClientRect(h, &rc);
    HBRUSH bg = ListColor(h, *d, dc);
    COLORREF fg = GetTextColor(dc);
    if (d->comboMode)
      UiFrame(dc, rc, CLR_DARK);
    else if (ControlIsSunken(h))
      UiSunkenField(dc, rc);
    RECT area = ItemsArea(h, *d);
    FillRect(dc, &area, bg);
    HGDIOBJ old = SelectObject(dc, d->font ? d->font : UiFont());
    SetBkMode(dc, TRANSPARENT);
    int ih = ItemHeight(*d);
    bool enabled = IsWindowEnabled(h);
    for (int i = d->top, y = area.top; i < (int)d->items.size() && y < area.bottom; i++, y += ih) {
      // The last row is cut at the bottom of the area, so that a selection bar does not cover the
      // frame.
      RECT r = {area.left, y, area.right, std::min(y + ih, (int)area.bottom)};
      bool sel = i == d->sel;
      if (sel) UiFill(dc, r, CLR_SELBK);
      SetTextColor(dc, !enabled ? CLR_GRAYTEXT : sel ? CLR_SELTEXT : fg);
      UiDrawLine(dc, r.left + 2, y + 1, UiExpandTabs(dc, d->items[i].text), -1);
      if (sel && d->focus && !d->comboMode) UiFocusRect(dc, r);
    }
    // With no row to carry it, the focus is shown where the first row would be.
    if (d->items.empty() && d->focus && !d->comboMode) {
      RECT r = {area.left, area.top, area.right, area.top + ih};
      UiFocusRect(dc, r);
    }
    SelectObject(dc, old);
  }
  EndPaint(h, &ps);
}

// With nothing selected, the arrow and page keys pick the first item. A page is one row less than
// the view, so one row stays in sight: with 5 visible rows, Page Down goes from 2 to 6. The result
// stops at the ends, and Select notifies only if the item changed.
LRESULT Key(HWND h, ListData* d, WPARAM vk) {
  int n = (int)d->items.size();
  if (!n) return 0;
  int vis = Visible(h, *d);
  int s = d->sel;
  switch (vk) {
    case VK_UP: s = s < 0 ? 0 : s - 1; break;
    case VK_DOWN: s = s < 0 ? 0 : s + 1; break;
    case VK_PRIOR: s = s < 0 ? 0 : s - (vis - 1 > 0 ? vis - 1 : 1); break;
    case VK_NEXT: s = s < 0 ? 0 : s + (vis - 1 > 0 ? vis - 1 : 1); break;
    case VK_HOME: s = 0; break;
    case VK_END: s = n - 1; break;
    default: return DefWindowProc(h, WM_KEYDOWN, vk, 0);
  }
  s = std::max(0, std::min(s, n - 1));
  Select(h, d, s, true);
  return 0;
}

LRESULT ListProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE:
      g_lists[h] = ListData();
      return DefWindowProc(h, msg, wp, lp);
    case WM_NCDESTROY:
      g_lists.erase(h);
      ControlForget(h);
      return DefWindowProc(h, msg, wp, lp);
    case WM_SIZE:
      if (ListData* d = Data(h)) UpdateBar(h, d);
      return 0;
    case WM_PAINT:
      Paint(h);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_ENABLE:
      Redraw(h);
      return 0;
    case WM_SETFONT:
      if (ListData* d = Data(h)) {
        d->font = (HFONT)wp;
        // The row height depends on the font, so the number of visible rows may change too.
        UpdateBar(h, d);
      }
      return 0;
    case WM_GETFONT: {
      ListData* d = Data(h);
      return d ? d->font : 0;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_MOUSEACTIVATE: {
      // A click in a drop-down list leaves the dialog active and the
      // keyboard in its combo box.
      ListData* d = Data(h);
      return d && d->combo ? MA_NOACTIVATE : DefWindowProc(h, msg, wp, lp);
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (ListData* d = Data(h)) {
        d->focus = msg == WM_SETFOCUS;
        if (msg == WM_SETFOCUS) DialogNoteFocus(h);
      }
      Redraw(h);
      return 0;
    case WM_VSCROLL: {
      ListData* d = Data(h);
      if (!d) return 0;
      int vis = Visible(h, *d);
      switch (wp) {
        case SB_LINEUP: d->top--; break;
        case SB_LINEDOWN: d->top++; break;
        case SB_PAGEUP: d->top -= vis; break;
        case SB_PAGEDOWN: d->top += vis; break;
        case SB_THUMBTRACK:
        // The bar packs the position into the low word of lParam and its handle into the high
        // word.
        case SB_THUMBPOSITION: d->top = (SHORT)LOWORD(lp); break;
        case SB_TOP: d->top = 0; break;
        // Deliberately past the end, as are steps beyond either end: UpdateBar clamps top to the
        // last full page.
        case SB_BOTTOM: d->top = (int)d->items.size(); break;
        default: return 0;
      }
      UpdateBar(h, d);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      ListData* d = Data(h);
      if (!d) return 0;
      if (!d->comboMode && GetFocus() != h) SetFocus(h);
      int i = IndexAt(h, *d, GET_Y_LPARAM(lp));
      // A drop-down list only moves its highlight here and reports at the release. A click below
      // the last item selects nothing but still starts a drag.
      if (i >= 0 && i < (int)d->items.size()) Select(h, d, i, !d->comboMode);
      d->tracking = true;
      SetCapture(h);
      return 0;
    }
    case WM_MOUSEMOVE: {
      ListData* d = Data(h);
      if (!d || (!d->tracking && !d->comboMode)) return 0;
      int i = IndexAt(h, *d, GET_Y_LPARAM(lp));
      RECT r = ItemsArea(h, *d);
      POINT p = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      // In a drop-down the highlight follows the mouse with no button held, but only over the
      // rows. In a drag, points outside count too and can scroll the list.
      if (!d->tracking && !PtInRect(&r, p)) return 0;
      // For an empty list this gives 0, which is no valid index, hence the test on the next line.
      i = std::max(0, std::min(i, (int)d->items.size() - 1));
      if (!d->items.empty() && i != d->sel) Select(h, d, i, !d->comboMode);
      return 0;
    }
    case WM_LBUTTONUP: {
      ListData* d = Data(h);
      if (!d || !d->tracking) return 0;
      // The drag is over and the capture given back before the combo box is told, as its handler
      // may act on this list in turn.
      d->tracking = false;
      ReleaseCapture();
      if (d->comboMode) {
        RECT r = ItemsArea(h, *d);
        POINT p = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        Tell(h, *d, PtInRect(&r, p) ? LBN_COMBOPICK : LBN_COMBOMISS);
      }
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      ListData* d = Data(h);
      if (!d) return 0;
      int i = IndexAt(h, *d, GET_Y_LPARAM(lp));
      if (i >= 0 && i < (int)d->items.size()) {
        // LBN_SELCHANGE, if the item changed, goes out before LBN_DBLCLK, so the receiver already
        // knows the item.
        Select(h, d, i, true);
        Notify(h, *d, LBN_DBLCLK);
      }
      return 0;
    }
    case WM_KEYDOWN: {
      ListData* d = Data(h);
      return d ? Key(h, d, wp) : 0;
    }
    case WM_CHAR: {
      ListData* d = Data(h);
      if (!d || wp < ' ') return 0;
      char s[2] = {(char)wp, 0};
      // The search starts behind the selection, so the same letter pressed again steps through its
      // items: with "ant", "bee", "bat" and "bee" selected, b goes to "bat", then back to "bee".
      int i = FindPrefix(*d, d->sel, s, false);
      if (i != LB_ERR) Select(h, d, i, true);
      return 0;
    }
    case LB_ADDSTRING: {
      ListData* d = Data(h);
      return d ? Insert(h, d, -1, (const char*)lp) : LB_ERR;
    }
    case LB_INSERTSTRING: {
      ListData* d = Data(h);
      int at = (int)(SHORT)(WORD)wp;
      if (!d || at > (int)d->items.size()) return LB_ERR;
      // -1 appends. The item goes exactly where asked, even in a list with LBS_SORT, which only
      // LB_ADDSTRING follows.
      if (at < 0) at = (int)d->items.size();
      Item it;
      it.text = lp ? (const char*)lp : "";
      d->items.insert(d->items.begin() + at, it);
      if (d->sel >= at) d->sel++;
      UpdateBar(h, d);
      return at;
    }
    case LB_DELETESTRING: {
      ListData* d = Data(h);
      int i = (int)wp;
      if (!d || i < 0 || i >= (int)d->items.size()) return LB_ERR;
      d->items.erase(d->items.begin() + i);
      // Deleting the selected item leaves none selected, without a notification; a selection
      // further down moves up with its item.
      if (d->sel == i)
        d->sel = -1;
      else if (d->sel > i)
        d->sel--;
      UpdateBar(h, d);
      return (LRESULT)d->items.size();
    }
    case LB_RESETCONTENT: {
      ListData* d = Data(h);
      if (!d) return 0;
      d->items.clear();
      d->sel = -1;
      d->top = 0;
      UpdateBar(h, d);
      return 0;
    }
    case LB_SETCURSEL: {
      ListData* d = Data(h);
      if (!d) return LB_ERR;
      int i = (int)(SHORT)(WORD)wp;
      // -1 is the way to clear the selection, and it also returns LB_ERR.
      if (i < 0 || i >= (int)d->items.size()) {
        Select(h, d, -1, false);
        return LB_ERR;
      }
      Select(h, d, i, false);
      return i;
    }
    case LB_GETCURSEL: {
      ListData* d = Data(h);
      return d && d->sel >= 0 ? d->sel : LB_ERR;
    }
    case LB_GETTEXT: {
      ListData* d = Data(h);
      int i = (int)wp;
      if (!d || i < 0 || i >= (int)d->items.size()) return LB_ERR;
      const std::string& s = d->items[i].text;
      // The caller's buffer must hold the text and its final null, one byte more than
      // LB_GETTEXTLEN reports.
      if (lp) memcpy((char*)lp, s.c_str(), s.size() + 1);
      return (LRESULT)s.size();
    }
    case LB_GETTEXTLEN: {
      ListData* d = Data(h);
      int i = (int)wp;
      if (!d || i < 0 || i >= (int)d->items.size()) return LB_ERR;
      return (LRESULT)d->items[i].text.size();
    }
    case LB_GETCOUNT: {
      ListData* d = Data(h);
      return d ? (LRESULT)d->items.size() : 0;
    }
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT_: {
      ListData* d = Data(h);
      if (!d) return LB_ERR;
      return FindPrefix(*d, (int)(SHORT)(WORD)wp, (const char*)lp, msg == LB_FINDSTRINGEXACT_);
    }
    case LB_SELECTSTRING: {
      ListData* d = Data(h);
      if (!d) return LB_ERR;
      int i = FindPrefix(*d, (int)(SHORT)(WORD)wp, (const char*)lp, false);
      // Selections made by a message are not notified; those made by keys are.
      if (i != LB_ERR) Select(h, d, i, false);
      return i;
    }
    case LB_GETITEMDATA_: {
      ListData* d = Data(h);
      int i = (int)wp;
      if (!d || i < 0 || i >= (int)d->items.size()) return LB_ERR;
      return (LRESULT)d->items[i].data;
    }
    case LB_SETITEMDATA_: {
      ListData* d = Data(h);
      int i = (int)wp;
      if (!d || i < 0 || i >= (int)d->items.size()) return LB_ERR;
      d->items[i].data = (DWORD)lp;
      return 0;
    }
    case LB_SETCOMBOMODE_: {
      ListData* d = Data(h);
      if (d) {
        d->comboMode = wp != 0;
        // Leaving the mode also drops the combo box, so that notifications go to the parent again.
        d->combo = wp ? (HWND)lp : 0;
      }
      return 0;
    }
    case LB_GETITEMHEIGHT: {
      ListData* d = Data(h);
      return d ? ItemHeight(*d) : 0;
    }
    case LB_GETTOPINDEX_: {
      ListData* d = Data(h);
      return d ? d->top : 0;
    }
  }
  return DefWindowProc(h, msg, wp, lp);
}

}  // namespace

void RegisterListBoxClass() {
  WNDCLASS wc = {};
  // CS_DBLCLKS is what makes WM_LBUTTONDBLCLK, and so LBN_DBLCLK, possible.
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  wc.lpfnWndProc = ListProc;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = "LISTBOX";
  RegisterClass(&wc);
}
