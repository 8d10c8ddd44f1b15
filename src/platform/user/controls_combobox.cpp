// The COMBOBOX class as a drop-down list: a field showing the chosen item
// and a button that opens the list below it.  The list is a pop-up window
// of its own, as tall as its rows need and as the screen has room for
// (above the field when there is more room there), so that no dialog
// edge cuts it off.  A new choice sends CBN_SELCHANGE.
#include <algorithm>

#include "platform/user/controls.h"
#include "platform/user/controls_list.h"

namespace {

struct ComboData : ControlState {
  HWND list = 0;
  int closedH = 21;
  bool dropped = false;
  int selAtDrop = -1;
};

extern const ControlClass kComboBox;

ComboData* Data(HWND h) { return ControlData<ComboData>(kComboBox, h); }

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

void SyncText(HWND h, ComboData* d) {
  std::string s = ItemText(*d, Sel(*d));
  DefWindowProc(h, WM_SETTEXT, 0, (LPARAM)s.c_str());
  ControlRedraw(h);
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
  if (g_droppedCombo && g_droppedCombo != h) SendMessage(g_droppedCombo, CB_SHOWDROPDOWN, FALSE, 0);
  NotifyParent(h, CBN_DROPDOWN);
  if (!(d = Data(h))) return;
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
  SendMessage(d->list, LB_SETCURSEL, (WPARAM)(s < 0 ? 0 : s), 0);
  if (s < 0) SendMessage(d->list, LB_SETCURSEL, (WPARAM)-1, 0);
  ShowWindow(d->list, SW_SHOWNA);
  ControlRedraw(h);
}

void Close(HWND h, ComboData* d, bool commit) {
  if (!d->dropped) return;
  d->dropped = false;
  if (g_droppedCombo == h) g_droppedCombo = 0;
  ControlStopTracking(d);
  if (d->list) ShowWindow(d->list, SW_HIDE);
  int now = Sel(*d);
  if (!commit) {
    SendMessage(d->list, LB_SETCURSEL, (WPARAM)d->selAtDrop, 0);
    ControlRedraw(h);
    return;
  }
  SyncText(h, d);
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

// The button at the field's right end, with its arrow, pressed while the
// mouse that opened the list is held.
void PaintButton(HDC dc, const RECT& btn, bool pressed, bool enabled) {
  UiButtonBox(dc, btn, pressed, 1);
  int cx = (btn.left + btn.right) / 2 + (pressed ? 1 : 0);
  int cy = (btn.top + btn.bottom) / 2 - 1 + (pressed ? 1 : 0);
  COLORREF ac = enabled ? CLR_DARK : CLR_SHADOW;
  for (int k = 0; k < 4; k++) UiHLine(dc, cx - 3 + k, cx + 4 - k, cy - 1 + k, ac);
  UiHLine(dc, cx - 3, cx + 4, cy + 4, ac);
}

void Paint(HWND h, HDC dc, ControlState* st) {
  ComboData* d = static_cast<ComboData*>(st);
  RECT rc;
  GetClientRect(h, &rc);
  RECT field = {0, 0, rc.right, d->closedH};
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
  PaintButton(dc, btn, d->dropped && d->tracking, enabled);
  HGDIOBJ old = SelectObject(dc, ControlFontOf(d));
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRIC tm = {};
  GetTextMetrics(dc, &tm);
  std::string s = ItemText(*d, Sel(*d));
  RECT hi = text;
  InflateRect(&hi, -1, -1);
  if (d->focus && !d->dropped && enabled) {
    UiFill(dc, hi, CLR_SELBK);
    SetTextColor(dc, CLR_SELTEXT);
  } else {
    SetTextColor(dc, enabled ? fg : CLR_GRAYTEXT);
  }
  IntersectClipRect(dc, text.left, text.top, text.right, text.bottom);
  UiDrawLine(dc, text.left + 3, text.top + (text.bottom - text.top - tm.tmHeight) / 2, s, -1);
  if (d->focus && enabled) UiFocusRect(dc, hi);
  SelectObject(dc, old);
}

// The list is made with the combo: it belongs to the combo's top-level
// window, above which it shows, and holds the items while closed too.
LRESULT OnCreate(HWND h, ComboData* d, LPARAM lp) {
  const CREATESTRUCT* cs = (const CREATESTRUCT*)lp;
  if (!cs) return -1;
  int lh = UiLineHeight(UiFont());
  d->closedH = lh + 8;
  DWORD ls = WS_POPUP | LBS_NOTIFY | ((cs->style & CBS_SORT) ? LBS_SORT : 0);
  HWND list = CreateWindowEx(0, "LISTBOX", "", ls, 0, 0, cs->cx, 2 * (lh + 2) + 2, h, 0,
                             cs->hInstance, nullptr);
  if (!(d = Data(h))) return -1;
  d->list = list;
  if (!d->list) return -1;
  SendMessage(d->list, LB_SETCOMBOMODE_, 1, (LPARAM)h);
  Resize(h, d->closedH);
  return 0;
}

void DestroyList(HWND h, ComboData* d) {
  if (!d->list) return;
  HWND list = d->list;
  d->list = 0;
  if (g_droppedCombo == h) g_droppedCombo = 0;
  // Gone already when the window that owns the pop-up went first.
  if (IsWindow(list)) DestroyWindow(list);
}

LRESULT OnButtonDown(HWND h, ComboData* d) {
  if (GetFocus() != h) SetFocus(h);
  if (!(d = Data(h))) return 0;
  if (d->dropped) {
    Close(h, d, false);
  } else {
    Open(h, d);
    d->tracking = true;
    SetCapture(h);
    ControlRedraw(h);
  }
  return 0;
}

LRESULT OnMouseMove(HWND h, ComboData* d, LPARAM lp) {
  if (!d->tracking || !d->dropped) return 0;
  POINT p = InList(h, *d, ControlPoint(lp));
  if (OverList(*d, p)) SendMessage(d->list, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
  return 0;
}

// Released over a row of the list (after a drag from the field): that row
// is the choice.  Anywhere else the list stays open for a click.
LRESULT OnButtonUp(HWND h, ComboData* d, LPARAM lp) {
  if (!d->tracking) return 0;
  ControlStopTracking(d);
  if (d->dropped && d->list && OverList(*d, InList(h, *d, ControlPoint(lp)))) Close(h, d, true);
  ControlRedraw(h);
  return 0;
}

LRESULT OnListCommand(HWND h, ComboData* d, LPARAM lp) {
  if ((HWND)LOWORD(lp) != d->list) return 0;
  WORD code = HIWORD(lp);
  if (code == LBN_COMBOPICK) Close(h, d, true);
  if (code == LBN_SELCHANGE && d->dropped) ControlRedraw(h);
  return 0;
}

// Keys while the list is open: Enter and F4 take the row, Escape goes back
// to the choice before, Tab takes the row and moves on, the others move in
// the list.
LRESULT OnDroppedKey(HWND h, ComboData* d, WPARAM wp, LPARAM lp) {
  switch (wp) {
    case VK_RETURN: case VK_F4: Close(h, d, true); return 0;
    case VK_ESCAPE: Close(h, d, false); return 0;
    case VK_TAB: {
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
  return 0;
}

LRESULT OnKeyDown(HWND h, ComboData* d, WPARAM wp, LPARAM lp) {
  if (d->dropped) return OnDroppedKey(h, d, wp, lp);
  switch (wp) {
    case VK_F4: Open(h, d); return 0;
    case VK_UP: case VK_DOWN: case VK_LEFT: case VK_RIGHT:
    case VK_PRIOR: case VK_NEXT: case VK_HOME: case VK_END:
      Step(h, d, wp);
      return 0;
  }
  return DefWindowProc(h, WM_KEYDOWN, wp, lp);
}

// A typed character chooses the next item it starts (only shows it while open).
LRESULT OnChar(HWND h, ComboData* d, WPARAM wp) {
  if (wp < ' ') return 0;
  char s[2] = {(char)wp, 0};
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

// The text chooses the item it names exactly.
LRESULT OnSetText(HWND h, ComboData* d, LPARAM lp) {
  const char* s = (const char*)lp;
  int i = s ? (int)SendMessage(d->list, LB_FINDSTRINGEXACT_, (WPARAM)-1, lp) : -1;
  if (i < 0) return FALSE;
  SendMessage(d->list, LB_SETCURSEL, (WPARAM)i, 0);
  SyncText(h, d);
  return TRUE;
}

// The CB_ messages the list answers, and whether the field shows the
// choice again after it.
struct Forwarded {
  UINT cb, lb;
  bool sync;
};
const Forwarded kForwarded[] = {
    {CB_ADDSTRING, LB_ADDSTRING, false},       {CB_INSERTSTRING, LB_INSERTSTRING, false},
    {CB_DELETESTRING, LB_DELETESTRING, true},  {CB_RESETCONTENT, LB_RESETCONTENT, true},
    {CB_GETCOUNT, LB_GETCOUNT, false},         {CB_GETCURSEL, LB_GETCURSEL, false},
    {CB_GETLBTEXT, LB_GETTEXT, false},         {CB_GETLBTEXTLEN, LB_GETTEXTLEN, false},
    {CB_FINDSTRING, LB_FINDSTRING, false},     {CB_SETCURSEL, LB_SETCURSEL, true},
    {CB_SELECTSTRING, LB_SELECTSTRING, true},  {CB_GETITEMDATA, LB_GETITEMDATA_, false},
    {CB_SETITEMDATA, LB_SETITEMDATA_, false},
};

// Hands a CB_ message to the list; false when it is not one of those.
bool Forward(HWND h, ComboData* d, UINT msg, WPARAM wp, LPARAM lp, LRESULT* r) {
  for (const Forwarded& f : kForwarded) {
    if (f.cb != msg) continue;
    *r = d->list ? SendMessage(d->list, f.lb, wp, lp) : CB_ERR;
    if (f.sync && (d = Data(h))) SyncText(h, d);
    return true;
  }
  return false;
}

LRESULT OnShowDropDown(HWND h, ComboData* d, WPARAM wp) {
  if (wp)
    Open(h, d);
  else
    Close(h, d, false);
  return TRUE;
}

LRESULT OnGetDroppedRect(ComboData* d, LPARAM lp) {
  if (!d->list || !lp) return CB_ERR;
  GetWindowRect(d->list, (RECT*)lp);
  return TRUE;
}

LRESULT ComboProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  ComboData* d = Data(h);
  if (!d) return ControlDefProc(kComboBox, h, msg, wp, lp);
  LRESULT r;
  if (Forward(h, d, msg, wp, lp, &r)) return r;
  switch (msg) {
    case WM_CREATE: return OnCreate(h, d, lp);
    case WM_NCDESTROY: DestroyList(h, d); break;
    case WM_ENABLE:
      if (!wp) Close(h, d, false);
      break;
    case WM_SETFONT:
      // The font is the list's too; the field repaints with the next change.
      ControlDefProc(kComboBox, h, msg, wp, 0);
      SendMessage(d->list, WM_SETFONT, wp, lp);
      return 0;
    case WM_GETDLGCODE:
      if (d->dropped) return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS;
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
      ControlDefProc(kComboBox, h, msg, wp, lp);
      NotifyParent(h, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      d->focus = false;
      Close(h, d, false);
      ControlDefProc(kComboBox, h, msg, wp, lp);
      NotifyParent(h, CBN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: return OnButtonDown(h, d);
    case WM_MOUSEMOVE: return OnMouseMove(h, d, lp);
    case WM_LBUTTONUP: return OnButtonUp(h, d, lp);
    case WM_CTLCOLOR: {
      // The dropped list is coloured by the combo's parent, as the combo is.
      HWND parent = GetParent(h);
      return parent ? SendMessage(parent, WM_CTLCOLOR, wp, lp) : 0;
    }
    case WM_COMMAND: return OnListCommand(h, d, lp);
    case WM_KEYDOWN: return OnKeyDown(h, d, wp, lp);
    case WM_SYSKEYDOWN:
      // Alt with an arrow opens the list, or closes it taking the row.
      if (wp != VK_DOWN && wp != VK_UP) break;
      if (d->dropped)
        Close(h, d, true);
      else
        Open(h, d);
      return 0;
    case WM_CHAR: return OnChar(h, d, wp);
    case WM_SETTEXT: return OnSetText(h, d, lp);
    case CB_SHOWDROPDOWN: return OnShowDropDown(h, d, wp);
    case CB_GETDROPPEDSTATE: return d->dropped;
    case CB_GETDROPPEDCONTROLRECT: return OnGetDroppedRect(d, lp);
    case CB_GETITEMHEIGHT: return d->list ? SendMessage(d->list, LB_GETITEMHEIGHT, 0, 0) : CB_ERR;
    case CB_LIMITTEXT:
    case CB_SETEDITSEL: return TRUE;
    case CB_GETEDITSEL: return 0;
  }
  return ControlDefProc(kComboBox, h, msg, wp, lp);
}

const ControlClass kComboBox = {"COMBOBOX", CS_GLOBALCLASS | CS_DBLCLKS, IDC_ARROW, ComboProc,
                                ControlMake<ComboData>, Paint, 0};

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

void RegisterComboBoxClass() { RegisterControl(kComboBox); }
