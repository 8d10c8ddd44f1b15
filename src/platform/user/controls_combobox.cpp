// The COMBOBOX class as a drop-down list: a field showing the chosen item
// and a button that opens the list below it.  The list is a pop-up window
// of its own, as tall as its rows need and as the screen has room for
// (above the field when there is more room there), so that no dialog
// edge cuts it off.  A new choice sends CBN_SELCHANGE.
#include <algorithm>
#include <map>

#include "platform/user/controls.h"
#include "platform/user/controls_list.h"

namespace {

// Keeps what the field itself has to know; the items and the current selection live in the list
// box window, which exists while closed too. An entry is made in WM_NCCREATE and erased in
// WM_NCDESTROY, and ComboProc looks it up afresh for each message. Mouse and keys lead to Open,
// Close or Step, which change the list's selection, then copy it to the window text and tell the
// parent. A parent's handler may destroy the combo while it is being told, so a ComboData pointer
// has to be looked up again after such a call.
struct ComboData {
  HWND list = 0;
  // Height of the field alone, recomputed in WM_CREATE from the font; a 13-pixel line gives 13 + 8
  // = 21.
  int closedH = 21;
  bool dropped = false;
  // The selection when the list opened: Close puts it back on a cancel and compares with it on a
  // commit.
  int selAtDrop = -1;
  // True from the press that opens the list until the button is released; the combo holds the
  // mouse capture meanwhile.
  bool tracking = false;
  bool focus = false;
  HFONT font = 0;
};

std::map<HWND, ComboData> g_combos;

// Null before WM_NCCREATE and after WM_NCDESTROY. A map entry stays in place while others come and
// go, so the pointer holds until this window's own entry is erased.
ComboData* Data(HWND h) {
  auto it = g_combos.find(h);
  return it == g_combos.end() ? nullptr : &it->second;
}

int ButtonWidth() {
  int w = GetSystemMetrics(SM_CXVSCROLL);
  return w > 0 ? w : 16;
}

int Sel(const ComboData& d) { return d.list ? (int)SendMessage(d.list, LB_GETCURSEL, 0, 0) : -1; }

// Gives an empty string for no selection or an index the list refuses.
std::string ItemText(const ComboData& d, int i) {
  if (!d.list || i < 0) return std::string();
  LRESULT n = SendMessage(d.list, LB_GETTEXTLEN, (WPARAM)i, 0);
  if (n < 0) return std::string();
  // One byte more than the length, since LB_GETTEXT also writes the ending zero; the resize below
  // takes it off again.
  std::string s((size_t)n + 1, '\0');
  SendMessage(d.list, LB_GETTEXT, (WPARAM)i, (LPARAM)s.data());
  s.resize((size_t)n);
  return s;
}

void Redraw(HWND h) { InvalidateRect(h, nullptr, FALSE); }

// Call after a change of the selection, so that the window text matches the chosen item.
void SyncText(HWND h, ComboData* d) {
  std::string s = ItemText(*d, Sel(*d));
  // Straight to DefWindowProc: sending WM_SETTEXT to the combo would search the list, select and
  // come back here without end.
  DefWindowProc(h, WM_SETTEXT, 0, (LPARAM)s.c_str());
  Redraw(h);
}

void Resize(HWND h, int height) {
  RECT r;
  GetWindowRect(h, &r);
  SetWindowPos(h, 0, 0, 0, r.right - r.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Where the list goes when it opens under (or over) the field at `field`,
// both in screen coordinates: every row when the screen has room, else
// as many whole rows as fit, the list then scrolling.
RECT DropRect(const RECT& field, int rows, int rowH, int screenW, int screenH) {
  const int frame = 2;  // the list's one-pixel line on each side
  // An empty list still gets the height of one row.
  int want = std::max(rows, 1) * rowH + frame;
  int below = screenH - field.bottom, above = field.top;
  // Upwards only when the list does not fit below and there is more room above. Field 400 to 421
  // on a 480-high screen, 10 rows of 15: want is 152, below 59, above 400, so the list spans 248
  // to 400.
  bool up = want > below && above > below;
  int room = up ? above : below;
  int h = want;
  // Rounds down to whole rows. With 200 pixels of room and rows of 15, (200 - 2) / 15 = 13 rows,
  // so h = 13 * 15 + 2 = 197. One row is kept even where none fits.
  if (h > room) h = std::max(1, (room - frame) / rowH) * rowH + frame;
  int w = field.right - field.left;
  // Moves the list left when it would pass the right screen edge; the outer max wins for a list
  // wider than the screen, which then starts at 0.
  int x = std::max(0, std::min((int)field.left, screenW - w));
  int y = up ? field.top - h : field.bottom;
  return RECT{x, y, x + w, y + h};
}

// The point `p` of the combo's client area in the list's client area.
POINT InList(HWND h, const ComboData& d, POINT p) {
  ClientToScreen(h, &p);
  ScreenToClient(d.list, &p);
  return p;
}

bool OverList(const ComboData& d, POINT inList) {
  RECT r;
  GetClientRect(d.list, &r);
  return PtInRect(&r, inList) != 0;
}

void Open(HWND h, ComboData* d) {
  if (d->dropped || !d->list) return;
  // One list is open at a time. The other combo is closed by CB_SHOWDROPDOWN with FALSE, which
  // cancels its pending choice.
  if (g_droppedCombo && g_droppedCombo != h) SendMessage(g_droppedCombo, CB_SHOWDROPDOWN, FALSE, 0);
  // Sent before the rows are counted, so a parent may fill the list in its handler and the size
  // still comes out right. The handler may also destroy the combo, hence the new lookup.
  NotifyParent(h, CBN_DROPDOWN);
  if (!(d = Data(h))) return;
  // Taken after the notification, so a selection the handler makes counts as the starting point,
  // not as the user's change.
  d->selAtDrop = Sel(*d);
  d->dropped = true;
  g_droppedCombo = h;
  RECT field;
  GetWindowRect(h, &field);
  int rows = (int)SendMessage(d->list, LB_GETCOUNT, 0, 0);
  int rowH = (int)SendMessage(d->list, LB_GETITEMHEIGHT, 0, 0);
  RECT r = DropRect(field, rows, rowH > 0 ? rowH : 16, GetSystemMetrics(SM_CXSCREEN),
                    GetSystemMetrics(SM_CYSCREEN));
  SetWindowPos(d->list, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOACTIVATE);
  int s = Sel(*d);
  // Selecting again after the resize lets the list bring the chosen row into view at its new
  // height. Without a selection, row 0 is selected for a moment and then cleared, leaving the list
  // at its top.
  SendMessage(d->list, LB_SETCURSEL, (WPARAM)(s < 0 ? 0 : s), 0);
  if (s < 0) SendMessage(d->list, LB_SETCURSEL, (WPARAM)-1, 0);
  // Shown without activation: the focus stays on the combo, whose WM_KEYDOWN passes the movement
  // keys on to the list.
  ShowWindow(d->list, SW_SHOWNA);
  Redraw(h);
}

// With commit the list's present selection becomes the choice; without it the selection from
// before the opening returns and the parent hears nothing.
void Close(HWND h, ComboData* d, bool commit) {
  if (!d->dropped) return;
  // Cleared before the calls below, so a nested Close, say from a loss of focus, returns at once.
  d->dropped = false;
  if (g_droppedCombo == h) g_droppedCombo = 0;
  // Closing in the middle of a drag, for instance by a key, must give the mouse back.
  if (d->tracking) {
    d->tracking = false;
    ReleaseCapture();
  }
  if (d->list) ShowWindow(d->list, SW_HIDE);
  int now = Sel(*d);
  if (!commit) {
    SendMessage(d->list, LB_SETCURSEL, (WPARAM)d->selAtDrop, 0);
    Redraw(h);
    return;
  }
  SyncText(h, d);
  // Sent last, because the parent may destroy the combo in its handler. Picking the row that was
  // already chosen sends nothing.
  if (now != d->selAtDrop) NotifyParent(h, CBN_SELCHANGE);
}

// Keyboard choice while closed: the selection moves and is reported at once.
void Step(HWND h, ComboData* d, WPARAM vk) {
  int n = (int)SendMessage(d->list, LB_GETCOUNT, 0, 0);
  if (n <= 0) return;
  int s = Sel(*d), t = s;
  switch (vk) {
    // With nothing selected, either direction starts at the first row.
    case VK_UP: case VK_LEFT: t = s < 0 ? 0 : s - 1; break;
    case VK_DOWN: case VK_RIGHT: t = s < 0 ? 0 : s + 1; break;
    case VK_HOME: case VK_PRIOR: t = 0; break;
    case VK_END: case VK_NEXT: t = n - 1; break;
  }
  // At the ends the step is clamped: with n = 5 and s = 4, Down gives 5, clamped to 4, which
  // equals s, so nothing changes and no notification goes out.
  t = std::max(0, std::min(t, n - 1));
  if (t == s) return;
  SendMessage(d->list, LB_SETCURSEL, (WPARAM)t, 0);
  SyncText(h, d);
  NotifyParent(h, CBN_SELCHANGE);
}

// BeginPaint and EndPaint run even without data, or the window would stay invalid and be asked to
// paint again.
void Paint(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  ComboData* d = Data(h);
  if (d) {
    RECT rc;
    GetClientRect(h, &rc);
    RECT field = {0, 0, rc.right, d->closedH};
    // ControlColor lets the parent set the colours on the DC, so the text colour is read right
    // after it, before the drawing below changes it.
    HBRUSH bg = ControlColor(h, dc, CTLCOLOR_EDIT);
    COLORREF fg = GetTextColor(dc);
    bool enabled = IsWindowEnabled(h);
    RECT in = UiSunkenField(dc, field);
    RECT btn = {in.right - ButtonWidth(), in.top, in.right, in.bottom};
    RECT text = {in.left, in.top, btn.left, in.bottom};
    if (enabled)
      FillRect(dc, &text, bg);
    else
      UiFill(dc, text, CLR_FACE);
    UiFill(dc, btn, CLR_FACE);
    UiFrame(dc, btn, CLR_DARK);
    RECT bi = btn;
    InflateRect(&bi, -1, -1);
    // The button looks pressed only while the mouse is still held; a list opened by a key leaves
    // it raised.
    bool pressed = d->dropped && d->tracking;
    if (pressed)
      UiFrame(dc, bi, CLR_SHADOW);
    else
      UiBevel(dc, bi, true, 1);
    int cx = (btn.left + btn.right) / 2 + (pressed ? 1 : 0);
    int cy = (btn.top + btn.bottom) / 2 - 1 + (pressed ? 1 : 0);
    COLORREF ac = enabled ? CLR_DARK : CLR_SHADOW;
    // The right end is exclusive, so the rows are 7, 5, 3 and 1 pixels wide and form a downward
    // triangle; the 7-pixel bar below follows after a gap of one row.
    for (int k = 0; k < 4; k++) UiHLine(dc, cx - 3 + k, cx + 4 - k, cy - 1 + k, ac);
    UiHLine(dc, cx - 3, cx + 4, cy + 4, ac);
    HGDIOBJ old = SelectObject(dc, d->font ? d->font : UiFont());
    SetBkMode(dc, TRANSPARENT);
    TEXTMETRIC tm = {};
    GetTextMetrics(dc, &tm);
    // Read from the list, not the window text, so the field follows the highlighted row while the
    // list is open, before anything is committed.
    std::string s = ItemText(*d, Sel(*d));
    RECT hi = text;
    InflateRect(&hi, -1, -1);
    // While the list is open the field drops its highlight.
    if (d->focus && !d->dropped && enabled) {
      UiFill(dc, hi, CLR_SELBK);
      SetTextColor(dc, CLR_SELTEXT);
    } else {
      SetTextColor(dc, enabled ? fg : CLR_GRAYTEXT);
    }
    // Keeps a long item from running over the button.
    IntersectClipRect(dc, text.left, text.top, text.right, text.bottom);
    UiDrawLine(dc, text.left + 3, text.top + (text.bottom - text.top - tm.tmHeight) / 2, s, -1);
    if (d->focus && enabled) UiFocusRect(dc, hi);
    SelectObject(dc, old);
  }
  EndPaint(h, &ps);
}

// Serves the CB_ messages whose parameters match those of their LB_ counterparts; without a list
// they fail with CB_ERR.
LRESULT Forward(ComboData* d, UINT msg, WPARAM wp, LPARAM lp) {
  return d && d->list ? SendMessage(d->list, msg, wp, lp) : CB_ERR;
}

LRESULT ComboProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  ComboData* d = Data(h);
  switch (msg) {
    case WM_NCCREATE:
      g_combos[h] = ComboData();
      return DefWindowProc(h, msg, wp, lp);
    case WM_CREATE: {
      const CREATESTRUCT* cs = (const CREATESTRUCT*)lp;
      if (!d || !cs) return -1;
      int lh = UiLineHeight(UiFont());
      // The sunken border takes 4 of the 8 extra pixels, leaving 2 above and 2 below the text.
      d->closedH = lh + 8;
      // The list belongs to the combo's top-level window, above which it
      // shows; it holds the items while closed too.
      DWORD ls = WS_POPUP | LBS_NOTIFY | ((cs->style & CBS_SORT) ? LBS_SORT : 0);
      // The size is provisional, as Open places and sizes the list at each opening. Without
      // WS_VISIBLE it starts hidden.
      HWND list = CreateWindowEx(0, "LISTBOX", "", ls, 0, 0, cs->cx, 2 * (lh + 2) + 2, h, 0,
                                 cs->hInstance, nullptr);
      if (!(d = Data(h))) return -1;
      d->list = list;
      if (!d->list) return -1;
      SendMessage(d->list, LB_SETCOMBOMODE_, 1, (LPARAM)h);
      // Replaces the height given at creation; the list takes no part of the combo's own
      // rectangle.
      Resize(h, d->closedH);
      return 0;
    }
    case WM_NCDESTROY:
      if (d && d->list) {
        HWND list = d->list;
        // Cleared before the list is destroyed, so messages arriving during that find no list to
        // send to.
        d->list = 0;
        if (g_droppedCombo == h) g_droppedCombo = 0;
        // Gone already when the window that owns the pop-up went first.
        if (IsWindow(list)) DestroyWindow(list);
      }
      g_combos.erase(h);
      ControlForget(h);
      return DefWindowProc(h, msg, wp, lp);
    case WM_PAINT:
      Paint(h);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_ENABLE:
      // A disabled combo must not keep an open list; the pending choice is dropped.
      if (d && !wp) Close(h, d, false);
      Redraw(h);
      return 0;
    case WM_SETFONT:
      if (d) {
        d->font = (HFONT)wp;
        SendMessage(d->list, WM_SETFONT, wp, lp);
      }
      return 0;
    case WM_GETFONT:
      // Returns 0 when no font was set; Paint then uses UiFont.
      return d ? d->font : 0;
    case WM_GETDLGCODE:
      // While open, the combo also claims Enter, Escape and Tab, which the dialog would otherwise
      // take for its buttons and focus order.
      if (d && d->dropped) return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS;
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
      if (d) d->focus = true;
      DialogNoteFocus(h);
      Redraw(h);
      NotifyParent(h, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (d) {
        d->focus = false;
        // Losing the focus cancels, so code that wants to keep the choice must commit before it
        // moves the focus.
        Close(h, d, false);
      }
      Redraw(h);
      NotifyParent(h, CBN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!d) return 0;
      if (GetFocus() != h) SetFocus(h);
      // SetFocus notifies the parent, which may have destroyed the combo.
      if (!(d = Data(h))) return 0;
      if (d->dropped) {
        Close(h, d, false);
      } else {
        Open(h, d);
        // Holding the button from here lets the user drag into the list and release over a row.
        d->tracking = true;
        SetCapture(h);
        Redraw(h);
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!d || !d->tracking || !d->dropped) return 0;
      // The capture sends positions relative to the combo, though the pointer may be over the
      // list, so they are converted before being passed on.
      POINT p = InList(h, *d, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      if (OverList(*d, p)) SendMessage(d->list, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
      return 0;
    }
    case WM_LBUTTONUP: {
      if (!d || !d->tracking) return 0;
      // Cleared first, so that Close does not release the capture a second time.
      d->tracking = false;
      ReleaseCapture();
      // Released over a row of the list (after a drag from the field): that
      // row is the choice.  Anywhere else the list stays open for a click.
      if (d->dropped && d->list &&
          OverList(*d, InList(h, *d, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)})))
        Close(h, d, true);
      Redraw(h);
      return 0;
    }
    case WM_CTLCOLOR: {
      // The dropped list is coloured by the combo's parent, as the combo is.
      HWND parent = GetParent(h);
      return parent ? SendMessage(parent, WM_CTLCOLOR, wp, lp) : 0;
    }
    case WM_COMMAND:
      // The low word holds the sender's handle and the high word the code, as NotifyParent packs
      // them.
      if (d && (HWND)LOWORD(lp) == d->list) {
        WORD code = HIWORD(lp);
        if (code == LBN_COMBOPICK) Close(h, d, true);
        // Moving through the open list only refreshes the field; CBN_SELCHANGE waits until Close
        // commits.
        if (code == LBN_SELCHANGE && d->dropped) Redraw(h);
      }
      return 0;
    case WM_KEYDOWN: {
      if (!d) return 0;
      if (d->dropped) {
        switch (wp) {
          case VK_RETURN: case VK_F4: Close(h, d, true); return 0;
          case VK_ESCAPE: Close(h, d, false); return 0;
          case VK_TAB: {
            // Commits before SetFocus, since WM_KILLFOCUS would otherwise cancel the choice.
            Close(h, d, true);
            HWND parent = GetParent(h);
            HWND next = GetNextDlgTabItem(parent, h, GetKeyState(VK_SHIFT) < 0);
            if (next && next != h) SetFocus(next);
            return 0;
          }
          case VK_UP: case VK_DOWN: case VK_PRIOR: case VK_NEXT: case VK_HOME: case VK_END:
            SendMessage(d->list, WM_KEYDOWN, wp, lp);
            return 0;
        }
        // Other keys, Left and Right among them, are swallowed while the list is open.
        return 0;
      }
      switch (wp) {
        case VK_F4: Open(h, d); return 0;
        case VK_UP: case VK_DOWN: case VK_LEFT: case VK_RIGHT:
        case VK_PRIOR: case VK_NEXT: case VK_HOME: case VK_END:
          Step(h, d, wp);
          return 0;
      }
      return DefWindowProc(h, msg, wp, lp);
    }
    case WM_SYSKEYDOWN:
      if (d && (wp == VK_DOWN || wp == VK_UP)) {
        if (d->dropped)
          Close(h, d, true);
        else
          Open(h, d);
        return 0;
      }
      return DefWindowProc(h, msg, wp, lp);
    case WM_CHAR: {
      if (!d || wp < ' ') return 0;
      char s[2] = {(char)wp, 0};
      // The search starts after the current item and wraps round, so repeating a letter cycles.
      // With Ada, Alan and Bob and Ada chosen, A goes to Alan and the next A back to Ada.
      int i = (int)SendMessage(d->list, LB_FINDSTRING, (WPARAM)Sel(*d), (LPARAM)s);
      if (i < 0) return 0;
      if (d->dropped) {
        SendMessage(d->list, LB_SETCURSEL, (WPARAM)i, 0);
      } else if (i != Sel(*d)) {
        SendMessage(d->list, LB_SETCURSEL, (WPARAM)i, 0);
        SyncText(h, d);
        NotifyParent(h, CBN_SELCHANGE);
      }
      return 0;
    }
    case WM_SETTEXT: {
      if (!d) return FALSE;
      const char* s = (const char*)lp;
      // Text can only pick an existing item; one not in the list is refused and the selection
      // stays. A text set by the program sends no CBN_SELCHANGE.
      int i = s ? (int)SendMessage(d->list, LB_FINDSTRINGEXACT_, (WPARAM)-1, lp) : -1;
      if (i < 0) return FALSE;
      SendMessage(d->list, LB_SETCURSEL, (WPARAM)i, 0);
      SyncText(h, d);
      return TRUE;
    }
    case CB_ADDSTRING: return Forward(d, LB_ADDSTRING, wp, lp);
    case CB_INSERTSTRING: return Forward(d, LB_INSERTSTRING, wp, lp);
    case CB_DELETESTRING: {
      LRESULT r = Forward(d, LB_DELETESTRING, wp, lp);
      // The deleted row may have been the chosen one, so the text is read again.
      if (d) SyncText(h, d);
      return r;
    }
    case CB_RESETCONTENT: {
      LRESULT r = Forward(d, LB_RESETCONTENT, wp, lp);
      if (d) SyncText(h, d);
      return r;
    }
    case CB_GETCOUNT: return Forward(d, LB_GETCOUNT, wp, lp);
    case CB_GETCURSEL: return Forward(d, LB_GETCURSEL, wp, lp);
    case CB_GETLBTEXT: return Forward(d, LB_GETTEXT, wp, lp);
    case CB_GETLBTEXTLEN: return Forward(d, LB_GETTEXTLEN, wp, lp);
    case CB_FINDSTRING: return Forward(d, LB_FINDSTRING, wp, lp);
    case CB_SETCURSEL: {
      LRESULT r = Forward(d, LB_SETCURSEL, wp, lp);
      // A selection set by the program updates the field without telling the parent.
      if (d) SyncText(h, d);
      return r;
    }
    case CB_SELECTSTRING: {
      LRESULT r = Forward(d, LB_SELECTSTRING, wp, lp);
      if (d) SyncText(h, d);
      return r;
    }
    case CB_GETITEMDATA: return Forward(d, LB_GETITEMDATA_, wp, lp);
    case CB_SETITEMDATA: return Forward(d, LB_SETITEMDATA_, wp, lp);
    case CB_SHOWDROPDOWN:
      if (d) {
        if (wp)
          Open(h, d);
        else
          Close(h, d, false);
      }
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return d && d->dropped;
    case CB_GETDROPPEDCONTROLRECT:
      if (!d || !d->list || !lp) return CB_ERR;
      // Screen coordinates of the list alone; while closed, this is where it was last placed.
      GetWindowRect(d->list, (RECT*)lp);
      return TRUE;
    case CB_GETITEMHEIGHT:
      return d && d->list ? SendMessage(d->list, LB_GETITEMHEIGHT, 0, 0) : CB_ERR;
    // There is no edit field, so these are accepted without effect.
    case CB_LIMITTEXT:
    case CB_SETEDITSEL:
      return TRUE;
    case CB_GETEDITSEL:
      return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

}  // namespace

// Tells whether a window is the open list or a child inside it; the combo's own field does not
// count.
bool InDroppedComboList(HWND hwnd) {
  ComboData* d = g_droppedCombo ? Data(g_droppedCombo) : nullptr;
  if (!d || !d->dropped || !d->list || !hwnd) return false;
  for (HWND w = hwnd; w; w = GetParent(w)) {
    if (w == d->list) return true;
    // Tested after the comparison, because the list is itself a pop-up. The walk stops at the
    // first non-child window, since GetParent would go on to its owner.
    if (!(GetWindowLong(w, GWL_STYLE) & WS_CHILD)) break;
  }
  return false;
}

void RegisterComboBoxClass() {
  WNDCLASS wc = {};
  // With CS_DBLCLKS a fast second press arrives as WM_LBUTTONDBLCLK, which ComboProc treats like a
  // first one.
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  wc.lpfnWndProc = ComboProc;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = "COMBOBOX";
  RegisterClass(&wc);
}
