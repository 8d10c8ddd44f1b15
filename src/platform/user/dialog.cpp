// The dialog manager: dialogs from templates in dialog units (modal with
// a disabled owner, or modeless, also as a child of the program's own
// class), DefDlgProc, keyboard navigation and the dialog item helpers.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/user/controls.h"
#include "platform/user/session.h"
#include "platform/user/internal.h"

// Builds a dialog and its controls from a template and keeps a DialogInfo for it in g_dialogs
// until WM_NCDESTROY. Creation leaves the record in g_pending, and the first message to reach
// DefDlgProc claims it through Info. A modal dialog then runs RunModalLoop, filtered by
// IsDialogMessage, until EndDialog or destruction raises the loop's flag. Keyboard handling relies
// on the order of the child windows, their WS_TABSTOP and WS_GROUP styles and their answers to
// WM_GETDLGCODE.
#define DC_HASDEFID 0x534B

namespace {

// Allocated in DialogCreateIndirect and freed at WM_NCDESTROY, or by the creator when the window
// could not be made. endedFlag and resultOut point at locals of DialogRunModal, which clears them
// before it returns.
struct DialogInfo {
  DLGPROC proc = nullptr;
  HFONT font = 0;
  // False for a shared font, which must not be deleted with the dialog.
  bool ownFont = false;
  // Pixels for 4 horizontal and 8 vertical dialog units; these values stand if the font cannot be
  // measured.
  int baseX = 6, baseY = 13;
  bool modal = false;
  bool ended = false;
  int result = 0;
  bool* endedFlag = nullptr;  // the modal loop's flag, set when the dialog ends or dies
  int* resultOut = nullptr;
  WORD defId = IDOK;
  HWND lastFocus = 0;
};

std::map<HWND, DialogInfo*> g_dialogs;
DialogInfo* g_pending = nullptr;  // the dialog being created, adopted by its first message

// An unknown handle takes the pending record, so this may be asked about a foreign window only
// while nothing is pending. Clearing g_pending at once keeps a dialog created from within the
// first messages from taking the same record.
DialogInfo* Info(HWND h) {
  auto it = g_dialogs.find(h);
  if (it != g_dialogs.end()) return it->second;
  if (g_pending && h) {
    g_dialogs[h] = g_pending;
    DialogInfo* d = g_pending;
    g_pending = nullptr;
    return d;
  }
  return nullptr;
}

void BaseUnitsOf(HFONT font, int* bx, int* by) {
  *bx = 6;
  *by = 13;
  HDC dc = CreateCompatibleDC(0);
  if (!dc) return;
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRIC tm = {};
  GetTextMetrics(dc, &tm);
  static const char kAlpha[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE sz = {};
  // Measures 52 letters. A width of 340 gives 340 / 26 = 13 and then (13 + 1) / 2 = 7, the average
  // of about 6.5 rounded up.
  GetTextExtentPoint(dc, kAlpha, 52, &sz);
  SelectObject(dc, old);
  DeleteDC(dc);
  // The classic rule: the average width of the alphabet, rounded.
  if (sz.cx > 0) *bx = (sz.cx / 26 + 1) / 2;
  if (tm.tmHeight > 0) *by = tm.tmHeight;
  if (*bx <= 0) *bx = 6;
}

// A window counts as its own descendant. The walk ends at the first window without WS_CHILD,
// because GetParent would go on to the owner of a popup, and after 64 levels in any case.
bool IsDescendant(HWND dlg, HWND w) {
  for (int guard = 0; w && guard < 64; guard++) {
    if (w == dlg) return true;
    if (!(GetWindowLong(w, GWL_STYLE) & WS_CHILD)) return false;
    w = GetParent(w);
  }
  return false;
}

// Returns a copy of the list, so callers can send messages that change the windows while they go
// through it. Its order is the order of keyboard movement.
std::vector<HWND> Children(HWND dlg) {
  std::vector<HWND> v;
  for (HWND c = GetWindow(dlg, GW_CHILD); c && v.size() < 4096; c = GetWindow(c, GW_HWNDNEXT))
    v.push_back(c);
  return v;
}

// The direct child of `dlg` that holds `w` (a control inside a combo, say).
HWND TopChild(HWND dlg, HWND w) {
  while (w && GetParent(w) != dlg) {
    if (!(GetWindowLong(w, GWL_STYLE) & WS_CHILD)) return 0;
    w = GetParent(w);
  }
  return w;
}

// The control's own visibility: a dialog still hidden has usable controls.
bool Shown(HWND c) { return (GetWindowLong(c, GWL_STYLE) & WS_VISIBLE) != 0; }
bool Usable(HWND c) { return Shown(c) && IsWindowEnabled(c); }

LONG Style(HWND c) { return GetWindowLong(c, GWL_STYLE); }

// With a message, the control can answer for that very key; without one, it describes itself in
// general.
UINT DlgCode(HWND c, MSG* m) {
  if (!c) return 0;
  return (UINT)SendMessage(c, WM_GETDLGCODE, m ? m->wParam : 0, (LPARAM)m);
}

bool IsRadio(HWND c) { return c && (DlgCode(c, nullptr) & DLGC_RADIOBUTTON); }

// Goes back to the nearest WS_GROUP control and forward to just before the next. With A and C
// starting groups in A B C D, the group around B is A B. The result is empty if ctl is not a
// direct child.
std::vector<HWND> GroupAround(HWND dlg, HWND ctl) {
  std::vector<HWND> all = Children(dlg), g;
  int at = -1;
  for (int i = 0; i < (int)all.size(); i++)
    if (all[i] == ctl) at = i;
  if (at < 0) return g;
  int start = at;
  while (start > 0 && !(Style(all[start]) & WS_GROUP)) start--;
  for (int i = start; i < (int)all.size(); i++) {
    if (i > start && (Style(all[i]) & WS_GROUP)) break;
    g.push_back(all[i]);
  }
  return g;
}

// Focus into a control the way the keyboard does: edit fields get all
// their text selected.
void FocusControl(HWND dlg, HWND ctl) {
  if (!ctl) return;
  SetFocus(ctl);
  if (DlgCode(ctl, nullptr) & DLGC_HASSETSEL) SendMessage(ctl, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
}

// The control whose mnemonic is `ch`, starting after the focus.
bool Mnemonic(HWND dlg, int ch) {
  ch = tolower(ch);
  if (!ch) return false;
  std::vector<HWND> all = Children(dlg);
  int n = (int)all.size();
  if (!n) return false;
  HWND focus = TopChild(dlg, GetFocus());
  int at = -1;
  for (int i = 0; i < n; i++)
    if (all[i] == focus) at = i;
  for (int k = 1; k <= n; k++) {
    // With five children and the focus on index 2 the order is 3, 4, 0, 1, 2; without a focus it
    // is 0 to 4. As the focused control comes last, repeating a key moves on through controls that
    // share a mnemonic.
    int i = (at + k + n) % n;
    HWND c = all[i];
    if (!Shown(c)) continue;
    UINT code = DlgCode(c, nullptr);
    bool isStatic = (code & DLGC_STATIC) != 0;
    // Such a label shows its ampersands as text. The class is checked because the same style bit
    // has other meanings in other classes.
    if (isStatic && (Style(c) & SS_NOPREFIX) && ClassIs(c, "STATIC")) continue;
    std::string text = WindowTextOf(c);
    if (UiMnemonicChar(text.c_str()) != ch) continue;
    if (isStatic) {
      // A label: the control after it takes the focus.
      for (int j = 1; j < n; j++) {
        HWND t = all[(i + j) % n];
        if (Usable(t) && !(DlgCode(t, nullptr) & DLGC_STATIC)) {
          FocusControl(dlg, t);
          return true;
        }
      }
      // The key counts as used even if no control could take the focus.
      return true;
    }
    // A disabled control is passed over, so another with the same letter can still answer.
    if (!IsWindowEnabled(c)) continue;
    if (code & DLGC_BUTTON) {
      // Check boxes and radio buttons take the focus before the click; push buttons are clicked
      // without it.
      if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) SetFocus(c);
      SendMessage(c, BM_CLICK, 0, 0);
    } else {
      FocusControl(dlg, c);
    }
    return true;
  }
  return false;
}

// A missing button still sends its command, so Escape works in a dialog without a Cancel button. A
// disabled one blocks it.
void PressButton(HWND dlg, WORD id) {
  HWND ctl = GetDlgItem(dlg, id);
  if (ctl && !IsWindowEnabled(ctl)) return;
  SendMessage(dlg, WM_COMMAND, id, MAKELPARAM(ctl, BN_CLICKED));
}

bool ModalFilter(MSG* m, void* ctx) {
  HWND dlg = (HWND)(uintptr_t)ctx;
  return IsDialogMessage(dlg, m) != 0;
}

// Passes the outcome to the waiting DialogRunModal; for a dialog without one both pointers are
// null and nothing happens.
void EndFlags(DialogInfo* d) {
  if (d->endedFlag) *d->endedFlag = true;
  if (d->resultOut) *d->resultOut = d->result;
}

}  // namespace

// Called by every control when it gains the focus: the default push
// button follows a focused push button and returns to the dialog's own
// default otherwise.
void DialogNoteFocus(HWND ctl) {
  HWND dlg = GetParent(ctl);
  // Looks in the map directly, not through Info, which could hand a pending record to this window.
  auto it = g_dialogs.find(dlg);
  if (it == g_dialogs.end()) return;
  DialogInfo* d = it->second;
  d->lastFocus = ctl;
  UINT code = DlgCode(ctl, nullptr);
  HWND def = 0;
  // Enter should press the button that has the focus, so that button also gets the default look.
  if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))
    def = ctl;
  else
    def = GetDlgItem(dlg, d->defId);
  for (HWND c : Children(dlg)) {
    UINT cc = DlgCode(c, nullptr);
    if (!(cc & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) continue;
    bool want = (c == def);
    bool is = (cc & DLGC_DEFPUSHBUTTON) != 0;
    // The style is sent just to buttons whose state differs, which spares the others a redraw.
    if (want != is) SendMessage(c, BM_SETSTYLE, want ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  }
}

// The dialog's own procedure goes first, and a nonzero answer ends the handling; otherwise the
// defaults below apply.
LRESULT DefDlgProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  DialogInfo* d = Info(h);
  if (d && d->proc) {
    BOOL r = d->proc(h, msg, wp, lp);
    // The procedure may have destroyed the dialog and freed its record, so the old pointer is
    // dropped and looked up again.
    d = nullptr;
    auto it = g_dialogs.find(h);
    if (it != g_dialogs.end()) d = it->second;
    // FALSE from WM_INITDIALOG means the procedure set the focus itself.
    if (msg == WM_INITDIALOG) return r;
    if (r) {
      switch (msg) {
        case WM_CTLCOLOR:
        case WM_INITDIALOG:
        case WM_QUERYDRAGICON:
          return r;
        default:
          // A nonzero answer just means "handled", and the real result is in the window's extra
          // bytes. The messages above are different: their answer is itself the result.
          return GetWindowLong(h, DWL_MSGRESULT);
      }
    }
  }
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_ERASEBKGND: {
      HDC dc = (HDC)wp;
      // Sent to the dialog itself, so its procedure can supply the background brush.
      HBRUSH b = (HBRUSH)(WORD)SendMessage(h, WM_CTLCOLOR, wp, MAKELPARAM(h, CTLCOLOR_DLG));
      if (!b) b = DefaultCtlColor(dc, CTLCOLOR_DLG);
      RECT rc;
      GetClientRect(h, &rc);
      FillRect(dc, &rc, b);
      return 1;
    }
    case WM_CTLCOLOR:
      return DefaultCtlColor((HDC)wp, (int)HIWORD(lp));
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(h, IDCANCEL);
      // A disabled Cancel button also keeps the window from being closed this way.
      if (cancel && !IsWindowEnabled(cancel)) return 0;
      SendMessage(h, WM_COMMAND, IDCANCEL, MAKELPARAM(cancel, BN_CLICKED));
      return 0;
    }
    case WM_SETFOCUS: {
      // The remembered control may be gone, hidden or disabled by now; then the first tab stop
      // gets the focus.
      if (d && d->lastFocus && IsWindow(d->lastFocus) && IsDescendant(h, d->lastFocus) &&
          Usable(d->lastFocus)) {
        SetFocus(d->lastFocus);
      } else {
        HWND first = GetNextDlgTabItem(h, 0, FALSE);
        if (first) FocusControl(h, first);
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (d && LOWORD(wp) == WA_INACTIVE) {
        HWND f = GetFocus();
        // Remembered here so that WM_SETFOCUS can restore it when the dialog becomes active again.
        if (f && IsDescendant(h, f) && f != h) d->lastFocus = f;
      }
      return DefWindowProc(h, msg, wp, lp);
    case WM_LBUTTONDOWN:
      if (g_droppedCombo) SendMessage(g_droppedCombo, CB_SHOWDROPDOWN, FALSE, 0);
      return 0;
    case DM_GETDEFID:
      // The high word marks the low word as a valid id, which tells the answer apart from a plain
      // 0.
      return d ? MAKELONG(d->defId, DC_HASDEFID) : 0;
    case DM_SETDEFID:
      if (d) {
        d->defId = (WORD)wp;
        for (HWND c : Children(h)) {
          UINT cc = DlgCode(c, nullptr);
          if (!(cc & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) continue;
          bool want = GetDlgCtrlID(c) == (int)(WORD)wp;
          if (want != ((cc & DLGC_DEFPUSHBUTTON) != 0))
            SendMessage(c, BM_SETSTYLE, want ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
        }
      }
      return TRUE;
    case WM_GETFONT:
      return d ? d->font : 0;
    case WM_SETFONT:
      if (d && wp) d->font = (HFONT)wp;
      return 0;
    case WM_NCDESTROY: {
      auto it = g_dialogs.find(h);
      if (it != g_dialogs.end()) {
        DialogInfo* di = it->second;
        di->ended = true;
        // Has to come before the delete: it stops a modal loop whose dialog was destroyed without
        // EndDialog, and it reads the record.
        EndFlags(di);
        if (di->ownFont && di->font) DeleteObject(di->font);
        delete di;
        g_dialogs.erase(it);
      }
      return DefWindowProc(h, msg, wp, lp);
    }
  }
  return DefWindowProc(h, msg, wp, lp);
}

void RegisterDialogClass() {
  WNDCLASS wc = {};
  wc.style = CS_GLOBALCLASS | CS_SAVEBITS;
  wc.lpfnWndProc = DefDlgProc;
  // Room for the extra values, among them the DWL_MSGRESULT that DefDlgProc returns.
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = DIALOG_CLASS;
  RegisterClass(&wc);
}

// Converts dialog units to pixels, rounding halves away from zero. With base 6 and divisor 4, 7
// units give (42 + 2) / 4 = 11 and -7 give -11.
static int Dlu(int v, int base, int div) { return (v * base + (v >= 0 ? div / 2 : -div / 2)) / div; }

// Returns 0 if the template is missing, a window cannot be made or the dialog is destroyed during
// its set-up. A modal dialog comes back still hidden, for DialogRunModal to show.
HWND DialogCreateIndirect(HINSTANCE inst, const ResDialog* tpl, HWND owner, DLGPROC proc,
                          LPARAM param, bool modal) {
  if (!tpl) return 0;
  RegisterControlClasses();
  DialogInfo* d = new DialogInfo();
  d->proc = proc;
  d->modal = modal;
  if (tpl->fontName || (tpl->style & DS_SETFONT)) {
    d->font = UiCreateFont(tpl->fontName, tpl->pointSize ? tpl->pointSize : 8);
    // If the stock font came back it is shared, so the dialog does not own it.
    d->ownFont = d->font != (HFONT)GetStockObject(ANSI_VAR_FONT);
  } else {
    d->font = UiFont();
  }
  // Sizes and places below depend on these units, so the font has to be chosen first.
  BaseUnitsOf(d->font, &d->baseX, &d->baseY);

  DWORD style = tpl->style;
  bool visible = (style & WS_VISIBLE) != 0;
  // The window is created hidden, so it is not seen half filled; the wish to be visible is kept
  // for the end.
  style &= ~(DWORD)WS_VISIBLE;
  bool child = (style & WS_CHILD) != 0;
  // The template gives the size of the client area. With a base of 6 by 13, 200 by 100 units
  // become 300 by 163 pixels, and AdjustWindowRect then adds the frame.
  RECT r = {0, 0, Dlu(tpl->cx, d->baseX, 4), Dlu(tpl->cy, d->baseY, 8)};
  AdjustWindowRect(&r, style & ~(DWORD)(DS_MODALFRAME | DS_SETFONT | DS_ABSALIGN), FALSE);
  POINT at = {Dlu(tpl->x, d->baseX, 4), Dlu(tpl->y, d->baseY, 8)};
  // A top-level dialog is placed relative to its owner's client area. A child is left as it is,
  // since its coordinates are relative to the parent already.
  if (!child && owner && !(style & DS_ABSALIGN)) {
    POINT o = {0, 0};
    ClientToScreen(owner, &o);
    at.x += o.x;
    at.y += o.y;
  }
  const char* cls = tpl->className ? tpl->className : DIALOG_CLASS;
  g_pending = d;
  HWND dlg = CreateWindowEx(0, cls, tpl->caption ? tpl->caption : "", style, at.x, at.y,
                            r.right - r.left, r.bottom - r.top, owner, 0, inst, nullptr);
  // A pointer still in place means no message reached DefDlgProc during creation, as can happen
  // with a class of the program's own. The record is then entered by hand below.
  bool adopted = (g_pending != d);
  g_pending = nullptr;
  if (!dlg) {
    // An adopted record that saw WM_NCDESTROY is gone already; one that
    // is still listed, or never adopted, is ours to free.
    for (auto it = g_dialogs.begin(); it != g_dialogs.end(); ++it)
      if (it->second == d) {
        g_dialogs.erase(it);
        adopted = false;
        break;
      }
    if (!adopted) {
      if (d->ownFont) DeleteObject(d->font);
      delete d;
    }
    return 0;
  }
  if (!adopted) g_dialogs[dlg] = d;
  SendMessage(dlg, WM_SETFONT, d->font, FALSE);
  for (int i = 0; i < tpl->count; i++) {
    const ResDialogItem& it = tpl->items[i];
    DWORD is = it.style | WS_CHILD;
    const char* ic = it.className ? it.className : "STATIC";
    bool field = strcasecmp(ic, "EDIT") == 0 || strcasecmp(ic, "LISTBOX") == 0;
    bool sunken = field && (is & WS_BORDER);
    // The plain border is replaced by the sunken edge that is set once the control exists.
    if (sunken) is &= ~(DWORD)WS_BORDER;
    HWND c = CreateWindowEx(0, ic, it.text ? it.text : "", is, Dlu(it.x, d->baseX, 4),
                            Dlu(it.y, d->baseY, 8), Dlu(it.cx, d->baseX, 4), Dlu(it.cy, d->baseY, 8),
                            dlg, (HMENU)it.id, inst, nullptr);
    if (!c) {
      // Destroying the dialog also takes the controls made so far; DefDlgProc frees the record at
      // WM_NCDESTROY.
      DestroyWindow(dlg);
      return 0;
    }
    if (sunken) ControlSetSunken(c, true);
    SendMessage(c, WM_SETFONT, d->font, FALSE);
    // With several default buttons in a template, the last one counts.
    if (ButtonIsDefault(c)) d->defId = it.id;
  }
  HWND first = GetNextDlgTabItem(dlg, 0, FALSE);
  // A nonzero answer asks for the focus to go to the first tab stop; zero leaves it where the
  // procedure put it.
  LRESULT focusIt = SendMessage(dlg, WM_INITDIALOG, first, param);
  if (!IsWindow(dlg)) return 0;
  // Looked up again because the procedure may have called EndDialog, in which case the dialog is
  // neither focused nor shown.
  DialogInfo* now = Info(dlg);
  if (focusIt && first && IsWindow(first) && !(now && now->ended)) {
    FocusControl(dlg, first);
    if (now) now->lastFocus = first;
  }
  if (!modal && visible && !(now && now->ended)) ShowWindow(dlg, SW_SHOWNORMAL);
  return dlg;
}

// Returns the value given to EndDialog, or -1 if the window has no dialog record.
int DialogRunModal(HWND dlg, HWND owner) {
  DialogInfo* d = Info(dlg);
  if (!d) return -1;
  // EndDialog may already have been called during WM_INITDIALOG; the loop is then skipped and its
  // result returned.
  bool ended = d->ended;
  int result = d->result;
  d->modal = true;
  d->endedFlag = &ended;
  d->resultOut = &result;
  // An owner that was disabled before, by another modal dialog for instance, must stay disabled
  // afterwards.
  bool reenable = owner && IsWindowEnabled(owner);
  if (owner) EnableWindow(owner, FALSE);
  if (!ended) {
    // Read before the window is shown and activated, as focus changes on the way can overwrite
    // lastFocus.
    HWND keep = d->lastFocus;
    ShowWindow(dlg, SW_SHOWNORMAL);
    SetActiveWindow(dlg);
    HWND f = GetFocus();
    if (!f || !IsDescendant(dlg, f)) {
      if (keep && IsWindow(keep))
        SetFocus(keep);
      else
        SendMessage(dlg, WM_SETFOCUS, 0, 0);
    }
    RunModalLoop(dlg, &ended, ModalFilter, (void*)(uintptr_t)dlg);
  }
  // If the record is gone, WM_NCDESTROY has written the result already. If it is alive, its
  // pointers to this function's locals must be cleared before they go out of scope.
  if (DialogInfo* live = Info(dlg)) {
    result = live->result;
    live->endedFlag = nullptr;
    live->resultOut = nullptr;
  }
  // Nobody answered before the session ended: the dialog was cancelled.
  if (!ended && SessionEndForced()) result = IDCANCEL;
  // Done before the dialog is hidden, because a disabled owner could not take the activation back.
  if (reenable) EnableWindow(owner, TRUE);
  if (IsWindow(dlg)) {
    ShowWindow(dlg, SW_HIDE);
    if (owner && IsWindow(owner)) SetActiveWindow(owner);
    DestroyWindow(dlg);
  } else if (owner && IsWindow(owner)) {
    SetActiveWindow(owner);
  }
  return result;
}

int DialogBoxIndirect(HINSTANCE inst, const ResDialog* tpl, HWND owner, DLGPROC proc,
                      LPARAM param) {
  HWND dlg = DialogCreateIndirect(inst, tpl, owner, proc, param, true);
  if (!dlg) return -1;
  return DialogRunModal(dlg, owner);
}

void DialogCenter(HWND dlg, HWND over, bool raise) {
  RECT d, o;
  if (!GetWindowRect(dlg, &d)) return;
  if (!over || !GetWindowRect(over, &o)) {
    o.left = o.top = 0;
    o.right = GetSystemMetrics(SM_CXSCREEN);
    o.bottom = GetSystemMetrics(SM_CYSCREEN);
  }
  // Plain int division truncates toward zero, as the placing wants; a
  // dialog wider than its owner starts left of it.
  int x = o.left + ((o.right - o.left) - (d.right - d.left)) / 2;
  // The same sum as for x: an owner from 100 to 500 and a dialog 300 wide give 100 + (400 - 300) /
  // 2 = 150.
  int y = o.top + ((o.bottom - o.top) - (d.bottom - d.top)) / 2;
  // All of it stays on the screen, where every control can be reached: an
  // owner near an edge pushes the dialog inwards, and one larger than the
  // screen keeps its caption and top left corner on it.
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // The far edges come first and zero last, so zero wins: a dialog 700 wide on a screen of 640
  // goes to -60 and then to 0.
  if (x + (d.right - d.left) > sw) x = sw - (d.right - d.left);
  if (y + (d.bottom - d.top) > sh) y = sh - (d.bottom - d.top);
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  // A child is placed in its parent's client coordinates.
  if (GetWindowLong(dlg, GWL_STYLE) & WS_CHILD) {
    POINT p = {x, y};
    ScreenToClient(GetParent(dlg), &p);
    x = p.x;
    y = p.y;
  }
  SetWindowPos(dlg, raise ? HWND_TOP : 0, x, y, 0, 0,
               SWP_NOSIZE | SWP_NOACTIVATE | (raise ? 0 : SWP_NOZORDER));
}

int DialogBox(HINSTANCE inst, UINT templateId, HWND owner, DLGPROC proc) {
  return DialogBoxParam(inst, templateId, owner, proc, 0);
}

int DialogBoxParam(HINSTANCE inst, UINT templateId, HWND owner, DLGPROC proc, LPARAM param) {
  return DialogBoxIndirect(inst, FindResDialog(templateId), owner, proc, param);
}

HWND CreateDialog(HINSTANCE inst, UINT templateId, HWND parent, DLGPROC proc) {
  return CreateDialogParam(inst, templateId, parent, proc, 0);
}

HWND CreateDialogParam(HINSTANCE inst, UINT templateId, HWND parent, DLGPROC proc, LPARAM param) {
  return DialogCreateIndirect(inst, FindResDialog(templateId), parent, proc, param, false);
}

// Records the result and destroys nothing. A modal dialog is hidden, its loop sees the flag and
// DialogRunModal destroys it; a modeless one stays until its creator destroys it.
BOOL EndDialog(HWND dialog, int result) {
  auto it = g_dialogs.find(dialog);
  if (it == g_dialogs.end()) return FALSE;
  DialogInfo* d = it->second;
  d->result = result;
  d->ended = true;
  EndFlags(d);
  if (d->modal) ShowWindow(dialog, SW_HIDE);
  return TRUE;
}

// TRUE means the message has been used up or already dispatched, so the caller must not dispatch
// it again.
BOOL IsDialogMessage(HWND dlg, MSG* m) {
  if (!dlg || !m || !IsWindow(dlg)) return FALSE;
  if (!IsDescendant(dlg, m->hwnd)) {
    // A click outside a shown combo list closes it.
    if (g_droppedCombo && IsDescendant(dlg, g_droppedCombo) && !InDroppedComboList(m->hwnd) &&
        (m->message == WM_LBUTTONDOWN || m->message == WM_NCLBUTTONDOWN))
      SendMessage(g_droppedCombo, CB_SHOWDROPDOWN, FALSE, 0);
    return FALSE;
  }
  if (g_droppedCombo && (m->message == WM_LBUTTONDOWN || m->message == WM_RBUTTONDOWN) &&
      m->hwnd != g_droppedCombo && GetParent(m->hwnd) != g_droppedCombo)
    SendMessage(g_droppedCombo, CB_SHOWDROPDOWN, FALSE, 0);
  HWND focus = GetFocus();
  // A focus outside the dialog counts as none; DlgCode then gives 0 and the dialog keys work as if
  // no control wanted them.
  if (focus && !IsDescendant(dlg, focus)) focus = 0;
  switch (m->message) {
    case WM_KEYDOWN: {
      UINT code = DlgCode(focus, m);
      if (code & DLGC_WANTALLKEYS) break;
      bool shift = GetKeyState(VK_SHIFT) < 0;
      HWND top = focus ? TopChild(dlg, focus) : 0;
      switch (m->wParam) {
        case VK_TAB:
          // Leaves just the inner switch, so the key goes on to the control through the dispatch
          // at the end.
          if (code & DLGC_WANTTAB) break;
          FocusControl(dlg, GetNextDlgTabItem(dlg, top, shift));
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          if (!top) return TRUE;
          bool prev = m->wParam == VK_LEFT || m->wParam == VK_UP;
          HWND next = GetNextDlgGroupItem(dlg, top, prev);
          if (next && next != top) {
            FocusControl(dlg, next);
            // Moving onto a radio button with the arrows also selects it.
            if (IsRadio(next)) SendMessage(next, BM_CLICK, 0, 0);
          }
          return TRUE;
        }
        case VK_RETURN: {
          WORD id;
          // A focused push button is pressed itself; otherwise the dialog's default id is used,
          // and IDOK if that is 0.
          if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))
            id = (WORD)GetDlgCtrlID(top);
          else
            id = LOWORD(SendMessage(dlg, DM_GETDEFID, 0, 0));
          if (!id) id = IDOK;
          PressButton(dlg, id);
          return TRUE;
        }
        case VK_ESCAPE:
          PressButton(dlg, IDCANCEL);
          return TRUE;
      }
      break;
    }
    case WM_CHAR: {
      UINT code = DlgCode(focus, m);
      // A control that wants characters, such as an edit field, gets plain letters as text. With
      // Alt they arrive as WM_SYSCHAR, where this test is not made.
      if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) break;
      if (m->wParam == '\t' || m->wParam == '\r' || m->wParam == 27) return TRUE;
      if (Mnemonic(dlg, (int)m->wParam)) return TRUE;
      break;
    }
    case WM_SYSCHAR:
      if (Mnemonic(dlg, (int)m->wParam)) return TRUE;
      break;
  }
  TranslateMessage(m);
  DispatchMessage(m);
  return TRUE;
}

// Uses the units of the dialog's own font, or the general ones if the window is not a known
// dialog. The rectangle is changed in place.
BOOL MapDialogRect(HWND dialog, RECT* r) {
  if (!r) return FALSE;
  int bx, by;
  auto it = g_dialogs.find(dialog);
  if (it != g_dialogs.end()) {
    bx = it->second->baseX;
    by = it->second->baseY;
  } else {
    LONG b = GetDialogBaseUnits();
    bx = LOWORD(b);
    by = HIWORD(b);
  }
  r->left = Dlu(r->left, bx, 4);
  r->right = Dlu(r->right, bx, 4);
  r->top = Dlu(r->top, by, 8);
  r->bottom = Dlu(r->bottom, by, 8);
  return TRUE;
}

LONG GetDialogBaseUnits() {
  // Zero stands for not yet measured; the units are worked out once and then kept.
  static LONG units = 0;
  if (!units) {
    int bx, by;
    BaseUnitsOf(UiFont(), &bx, &by);
    units = MAKELONG(bx, by);
  }
  return units;
}

void SetDlgItemText(HWND dialog, int id, LPCSTR text) {
  HWND c = GetDlgItem(dialog, id);
  if (c) SendMessage(c, WM_SETTEXT, 0, (LPARAM)(text ? text : ""));
}

int GetDlgItemText(HWND dialog, int id, LPSTR out, int size) {
  if (!out || size <= 0) return 0;
  // Terminated first, so the caller gets an empty string even when the item does not exist.
  out[0] = 0;
  HWND c = GetDlgItem(dialog, id);
  if (!c) return 0;
  return (int)SendMessage(c, WM_GETTEXT, (WPARAM)size, (LPARAM)out);
}

void SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  char buf[16];
  if (isSigned)
    snprintf(buf, sizeof buf, "%d", (int)value);
  else
    snprintf(buf, sizeof buf, "%u", value);
  SetDlgItemText(dialog, id, buf);
}

// Reads a whole number with spaces allowed around it: " 12 " gives 12, while "12a" and an empty
// field give 0 with *ok FALSE. Since 0 is also a real value, ok is what tells them apart. A signed
// -5 comes back as its bits in a UINT.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* ok, BOOL isSigned) {
  char buf[32];
  if (ok) *ok = FALSE;
  if (!GetDlgItemText(dialog, id, buf, sizeof buf)) return 0;
  char* p = buf;
  while (*p == ' ') p++;
  char* end = nullptr;
  // Parsed in 64 bits so that values too big for 32 are seen and refused below, not wrapped.
  long long v = strtoll(p, &end, 10);
  while (end && *end == ' ') end++;
  if (!end || end == p || *end) return 0;
  if (!isSigned && (v < 0 || v > 0xFFFFFFFFLL)) return 0;
  if (isSigned && (v < -2147483648LL || v > 2147483647LL)) return 0;
  if (ok) *ok = TRUE;
  return (UINT)v;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SendMessage(c, msg, wParam, lParam) : 0;
}

// Checks one id and clears the others from first to last. If check lies outside that range, all of
// them end up cleared.
void CheckRadioButton(HWND dialog, int first, int last, int check) {
  for (HWND c : Children(dialog)) {
    int id = GetDlgCtrlID(c);
    if (id >= first && id <= last) SendMessage(c, BM_SETCHECK, id == check ? 1 : 0, 0);
  }
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) return FALSE;
  SendMessage(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND c = GetDlgItem(dialog, id);
  return c ? (UINT)SendMessage(c, BM_GETCHECK, 0, 0) : 0;
}

HWND GetNextDlgTabItem(HWND dialog, HWND ctl, BOOL previous) {
  std::vector<HWND> all = Children(dialog);
  int n = (int)all.size();
  if (!n) return 0;
  int at = -1;
  for (int i = 0; i < n; i++)
    if (all[i] == ctl) at = i;
  // Filled when a radio button is left, so that its companions can be stepped over.
  std::vector<HWND> from = at >= 0 && IsRadio(ctl) ? GroupAround(dialog, ctl) : std::vector<HWND>();
  for (int k = 1; k <= n; k++) {
    // Wraps at both ends: from index 0 of 5 going back, (-1 % 5 + 5) % 5 = 4. Without a start, the
    // search begins at the first child, or at the last when going back.
    int i = at < 0 ? (previous ? n - k : k - 1) : ((at + (previous ? -k : k)) % n + n) % n;
    HWND c = all[i];
    if (!Usable(c) || !(Style(c) & WS_TABSTOP)) continue;
    // A radio group is one stop: step over the rest of the group we are
    // leaving, and land on the checked button of the one we enter.
    bool inFrom = false;
    for (HWND g : from)
      if (g == c) inFrom = true;
    if (inFrom && c != ctl) continue;
    // If no button of the group is checked, the search stops at this one.
    if (IsRadio(c) && !SendMessage(c, BM_GETCHECK, 0, 0)) {
      for (HWND g : GroupAround(dialog, c))
        if (IsRadio(g) && Usable(g) && SendMessage(g, BM_GETCHECK, 0, 0)) return g;
    }
    return c;
  }
  // With no usable tab stop the starting control comes back, which is null if none was given.
  return ctl;
}

// Moves within the group of ctl and wraps at its ends, passing over labels and controls that are
// hidden or disabled. ctl itself comes back if there is nowhere else to go.
HWND GetNextDlgGroupItem(HWND dialog, HWND ctl, BOOL previous) {
  std::vector<HWND> g = GroupAround(dialog, ctl);
  int n = (int)g.size();
  int at = -1;
  for (int i = 0; i < n; i++)
    if (g[i] == ctl) at = i;
  if (at < 0) return ctl;
  for (int k = 1; k < n; k++) {
    HWND c = g[((at + (previous ? -k : k)) % n + n) % n];
    if (Usable(c) && !(DlgCode(c, nullptr) & DLGC_STATIC)) return c;
  }
  return ctl;
}
