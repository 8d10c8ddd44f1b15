// The BUTTON class: push and default push buttons, check boxes, radio
// buttons (the automatic ones uncheck the rest of their group), group
// boxes and owner-drawn buttons, in the bevelled light-grey look.
#include <cmath>

#include "platform/user/controls.h"

namespace {

// Mouse, Space and BM_SETSTATE all share `pushed`, while `spaceDown` remembers only a key press.
// `check` is 0 for clear, 1 for checked and 2 for the third state.
struct ButtonData : ControlState {
  int check = 0;
  bool pushed = false;  // drawn pressed
  bool spaceDown = false;
};

// Declared ahead because Data needs the class record, while the record itself names the window
// procedure and Paint, which come later.
extern const ControlClass kButton;

ButtonData* Data(HWND h) { return ControlData<ButtonData>(kButton, h); }

// The low four style bits hold one number, not separate flags, so kinds are compared with == and
// never tested bit by bit.
int Kind(HWND h) { return (int)(GetWindowLong(h, GWL_STYLE) & 0x0F); }

bool IsPush(int k) { return k == BS_PUSHBUTTON || k == BS_DEFPUSHBUTTON || k == BS_USERBUTTON; }
bool IsRadio(int k) { return k == BS_RADIOBUTTON || k == BS_AUTORADIOBUTTON; }
bool IsCheck(int k) {
  return k == BS_CHECKBOX || k == BS_AUTOCHECKBOX || k == BS_3STATE || k == BS_AUTO3STATE;
}

void DrawCheckMark(HDC dc, int x, int y, COLORREF c) {
  // A tick in a 13-pixel box whose inside starts at (x, y).
  static const int pts[][2] = {{1, 4}, {2, 5}, {3, 6}, {4, 5}, {5, 4}, {6, 3}, {7, 2}};
  // Each point is the top of a stroke three pixels high, so {3, 6} fills rows 6 to 8. The whole
  // tick covers columns 1 to 7 and rows 2 to 8.
  for (auto& p : pts)
    for (int k = 0; k < 3; k++) SetPixel(dc, x + p[0], y + p[1] + k, c);
}

void PaintRadio(HDC dc, int x, int y, bool checked, bool enabled) {
  for (int j = 0; j < 12; j++)
    for (int i = 0; i < 12; i++) {
      // The centre of a 12-pixel circle lies between pixels 5 and 6, hence 5.5, which keeps both
      // halves symmetrical.
      double dx = i - 5.5, dy = j - 5.5;
      double r = std::sqrt(dx * dx + dy * dy);
      bool upperLeft = (i + j) < 11;
      COLORREF c;
      // Corner pixels keep the background already painted. Along row 5, column 0 has r = 5.52 and
      // falls in the outer ring, column 1 has 4.53 and falls in the inner ring, and column 5 has
      // 0.71 and belongs to the dot.
      if (r > 6.0) continue;
      if (r > 5.0)
        c = upperLeft ? CLR_SHADOW : CLR_LIGHT;
      else if (r > 4.0)
        c = upperLeft ? CLR_DARK : CLR_FACE;
      else if (checked && r <= 2.0)
        c = enabled ? CLR_DARK : CLR_GRAYTEXT;
      else
        c = enabled ? CLR_WINDOW : CLR_FACE;
      SetPixel(dc, x + i, y + j, c);
    }
}

void DrawLabel(HDC dc, HWND h, const RECT& r, UINT fmt, bool enabled, COLORREF textColor) {
  std::string text = WindowTextOf(h);
  SetBkMode(dc, TRANSPARENT);
  // A disabled label looks engraved: a light copy one pixel down and right, then the grey text
  // over it. The order matters, as the grey must end on top.
  if (!enabled) {
    RECT e = r;
    OffsetRect(&e, 1, 1);
    SetTextColor(dc, CLR_LIGHT);
    UiDrawText(dc, text.c_str(), e, fmt, true);
    SetTextColor(dc, CLR_GRAYTEXT);
  } else {
    SetTextColor(dc, textColor);
  }
  UiDrawText(dc, text.c_str(), r, fmt, true);
}

// The box around the label text, for the focus rectangle.
RECT LabelBox(HDC dc, HWND h, const RECT& r, bool centred) {
  std::string s = UiStripMnemonic(WindowTextOf(h).c_str(), nullptr);
  int w = UiTextWidth(dc, s);
  TEXTMETRIC tm = {};
  GetTextMetrics(dc, &tm);
  int hgt = tm.tmHeight;
  RECT b;
  // With r from 0 to 100 and a text 40 wide, the centred box runs from 30 to 70, and the inflation
  // below widens it to 28 to 72.
  b.left = centred ? r.left + (r.right - r.left - w) / 2 : r.left;
  b.right = b.left + w;
  b.top = r.top + (r.bottom - r.top - hgt) / 2;
  b.bottom = b.top + hgt;
  InflateRect(&b, 2, 1);
  return b;
}

void PaintPush(HWND h, HDC dc, ButtonData* d, const RECT& rc, bool def) {
  // The brush covers the whole rectangle first, so it is what shows in the four corner pixels the
  // outline skips.
  HBRUSH bg = ControlColor(h, dc, CTLCOLOR_BTN);
  FillRect(dc, &rc, bg);
  bool enabled = IsWindowEnabled(h);
  // Black outline with the corner pixels left out, as the classic buttons.
  UiHLine(dc, rc.left + 1, rc.right - 1, rc.top, CLR_DARK);
  UiHLine(dc, rc.left + 1, rc.right - 1, rc.bottom - 1, CLR_DARK);
  UiVLine(dc, rc.left, rc.top + 1, rc.bottom - 1, CLR_DARK);
  UiVLine(dc, rc.right - 1, rc.top + 1, rc.bottom - 1, CLR_DARK);
  RECT in = rc;
  InflateRect(&in, -1, -1);
  // A default button gets a second dark frame, and its face shrinks by one more pixel on each side
  // to make room.
  if (def) {
    UiFrame(dc, in, CLR_DARK);
    InflateRect(&in, -1, -1);
  }
  UiFill(dc, in, CLR_FACE);
  // A copy, so that a press shifts only the label and its focus rectangle by one pixel while the
  // face stays put.
  RECT textRect = in;
  if (d->pushed) {
    UiHLine(dc, in.left, in.right, in.top, CLR_SHADOW);
    UiVLine(dc, in.left, in.top, in.bottom, CLR_SHADOW);
    OffsetRect(&textRect, 1, 1);
  } else {
    UiBevel(dc, in, true, 2);
  }
  DrawLabel(dc, h, textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE, enabled, CLR_TEXT);
  if (d->focus) {
    RECT f = LabelBox(dc, h, textRect, true);
    // Long labels would push the focus rectangle over the bevel, so it is cut to three pixels
    // inside the face.
    RECT lim = in;
    InflateRect(&lim, -3, -3);
    IntersectRect(&f, &f, &lim);
    UiFocusRect(dc, f);
  }
}

void PaintCheckOrRadio(HWND h, HDC dc, ButtonData* d, const RECT& rc, int kind) {
  HBRUSH bg = ControlColor(h, dc, CTLCOLOR_BTN);
  // Read after ControlColor, so that a text colour set on the DC during that call is the one used
  // for the label.
  COLORREF text = GetTextColor(dc);
  FillRect(dc, &rc, bg);
  bool enabled = IsWindowEnabled(h);
  bool leftText = (GetWindowLong(h, GWL_STYLE) & BS_LEFTTEXT) != 0;
  // These sizes must match the 12 by 12 loop in PaintRadio and the 13-pixel box DrawCheckMark is
  // laid out for.
  int box = IsRadio(kind) ? 12 : 13;
  int by = rc.top + (rc.bottom - rc.top - box) / 2;
  int bx = leftText ? rc.right - box : rc.left;
  if (IsRadio(kind)) {
    // A held radio button is passed as not enabled, which greys its inside and its dot until the
    // press ends.
    PaintRadio(dc, bx, by, d->check != 0, enabled && !d->pushed);
  } else {
    RECT b = {bx, by, bx + box, by + box};
    RECT in = UiSunkenField(dc, b);
    UiFill(dc, in, (enabled && !d->pushed) ? CLR_WINDOW : CLR_FACE);
    if (d->check == 1) DrawCheckMark(dc, in.left, in.top, enabled ? CLR_DARK : CLR_GRAYTEXT);
    if (d->check == 2) {
      // Odd rows start one pixel later, which gives the checkerboard of the third state.
      for (int j = 0; j < in.bottom - in.top; j++)
        for (int i = (j & 1); i < in.right - in.left; i += 2)
          SetPixel(dc, in.left + i, in.top + j, CLR_SHADOW);
    }
  }
  RECT tr = rc;
  if (leftText)
    tr.right = bx - 4;
  else
    tr.left = bx + box + 4;
  DrawLabel(dc, h, tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE, enabled, text);
  if (d->focus) {
    RECT f = LabelBox(dc, h, tr, false);
    IntersectRect(&f, &f, &rc);
    UiFocusRect(dc, f);
  }
}

void PaintGroup(HWND h, HDC dc, const RECT& rc) {
  HBRUSH bg = ControlColor(h, dc, CTLCOLOR_BTN);
  COLORREF text = GetTextColor(dc);
  TEXTMETRIC tm = {};
  GetTextMetrics(dc, &tm);
  // The frame's top edge runs through the middle of the caption line: a font 16 high puts it 8
  // pixels down.
  int y = rc.top + tm.tmHeight / 2;
  // An etched frame: a shadow line with a white line beside it.
  RECT f = {rc.left, y, rc.right - 1, rc.bottom - 1};
  UiFrame(dc, f, CLR_SHADOW);
  RECT g = {rc.left + 1, y + 1, rc.right, rc.bottom};
  UiHLine(dc, g.left, g.right - 1, g.top, CLR_LIGHT);
  UiVLine(dc, g.left, g.top, g.bottom - 1, CLR_LIGHT);
  UiHLine(dc, rc.left, rc.right, rc.bottom - 1, CLR_LIGHT);
  UiVLine(dc, rc.right - 1, y, rc.bottom, CLR_LIGHT);
  std::string s = UiStripMnemonic(WindowTextOf(h).c_str(), nullptr);
  if (!s.empty()) {
    int w = UiTextWidth(dc, s);
    // The caption erases a gap in the frame with two pixels to spare on each side: for a text 40
    // wide the gap runs from 6 to 50 and the text from 8 to 48.
    RECT tb = {rc.left + 6, rc.top, rc.left + 10 + w, rc.top + tm.tmHeight};
    FillRect(dc, &tb, bg);
    RECT tr = {rc.left + 8, rc.top, rc.right, rc.top + tm.tmHeight};
    DrawLabel(dc, h, tr, DT_LEFT | DT_SINGLELINE, IsWindowEnabled(h), text);
  }
}

void PaintOwnerDrawn(HWND h, HDC dc, ButtonData* d, const RECT& rc) {
  DRAWITEMSTRUCT di = {};
  di.CtlType = ODT_BUTTON;
  // The cast to WORD keeps 16 bits of the ID, so -1 reaches the parent as 65535.
  di.CtlID = (UINT)(WORD)GetDlgCtrlID(h);
  di.itemAction = ODA_DRAWENTIRE;
  di.itemState = (d->pushed ? ODS_SELECTED : 0) | (d->focus ? ODS_FOCUS : 0) |
                 (IsWindowEnabled(h) ? 0 : ODS_DISABLED);
  di.hwndItem = h;
  di.hDC = dc;
  di.rcItem = rc;
  // The parent draws during this call, as `di` lives on the stack and is gone once this method
  // returns.
  SendMessage(GetParent(h), WM_DRAWITEM, di.CtlID, (LPARAM)&di);
}

void Paint(HWND h, HDC dc, ControlState* st) {
  ButtonData* d = static_cast<ButtonData*>(st);
  RECT rc;
  GetClientRect(h, &rc);
  // Selected before the kind is chosen, because the painters measure text with the DC's current
  // font; an owner-drawing parent starts with it too.
  HGDIOBJ oldFont = SelectObject(dc, ControlFontOf(d));
  int kind = Kind(h);
  if (kind == BS_OWNERDRAW)
    PaintOwnerDrawn(h, dc, d, rc);
  else if (kind == BS_GROUPBOX)
    PaintGroup(h, dc, rc);
  else if (IsCheck(kind) || IsRadio(kind))
    PaintCheckOrRadio(h, dc, d, rc, kind);
  else
    PaintPush(h, dc, d, rc, kind == BS_DEFPUSHBUTTON);
  SelectObject(dc, oldFont);
}

// The siblings of `h` in its group (radio groups run from a control with
// WS_GROUP to the one before the next WS_GROUP).
std::vector<HWND> GroupOf(HWND h) {
  std::vector<HWND> all, group;
  HWND parent = GetParent(h);
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) all.push_back(c);
  int at = -1;
  for (int i = 0; i < (int)all.size(); i++)
    if (all[i] == h) at = i;
  if (at < 0) return group;
  // For children A, B, C, D with WS_GROUP on A and D, a call for C walks back to A and then
  // collects A, B and C. Without any WS_GROUP before it, the group starts at the first child.
  int start = at;
  while (start > 0 && !(GetWindowLong(all[start], GWL_STYLE) & WS_GROUP)) start--;
  for (int i = start; i < (int)all.size(); i++) {
    // The first control is exempt, since it normally carries WS_GROUP itself and would end the
    // group at once.
    if (i > start && (GetWindowLong(all[i], GWL_STYLE) & WS_GROUP)) break;
    group.push_back(all[i]);
  }
  return group;
}

// Mouse, Space and BM_CLICK all end here. Only the automatic kinds change their own check; for the
// others the parent just gets the notification.
void Click(HWND h) {
  int kind = Kind(h);
  ButtonData* d = Data(h);
  if (!d) return;
  if (kind == BS_AUTOCHECKBOX) {
    d->check = d->check ? 0 : 1;
    ControlRedraw(h);
  } else if (kind == BS_AUTO3STATE) {
    // Cycles 0, 1, 2 and back to 0.
    d->check = (d->check + 1) % 3;
    ControlRedraw(h);
  } else if (kind == BS_AUTORADIOBUTTON) {
    // Siblings are cleared by message, so each one redraws itself through OnSetCheck. Plain radio
    // buttons in the group are left alone.
    for (HWND s : GroupOf(h))
      if (s != h && ClassIs(s, "BUTTON") && Kind(s) == BS_AUTORADIOBUTTON)
        SendMessage(s, BM_SETCHECK, 0, 0);
    SendMessage(h, BM_SETCHECK, 1, 0);
  }
  // Sent last, so a parent that asks for BM_GETCHECK in its handler already sees the new state.
  NotifyParent(h, BN_CLICKED);
}

LRESULT OnGetDlgCode(HWND h) {
  int k = Kind(h);
  if (k == BS_GROUPBOX) return DLGC_STATIC;
  if (IsRadio(k)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
  if (k == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
  if (IsPush(k)) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
  return DLGC_BUTTON;
}

// Losing the focus lets go of a press, by mouse or by Space.
LRESULT OnKillFocus(HWND h, ButtonData* d, WPARAM wp, LPARAM lp) {
  d->focus = false;
  ControlStopTracking(d);
  d->pushed = false;
  // With this cleared, a Space release that still arrives matches the stored state in OnSpace and
  // clicks nothing.
  d->spaceDown = false;
  return ControlDefProc(kButton, h, WM_KILLFOCUS, wp, lp);
}

LRESULT OnButtonDown(HWND h, ButtonData* d) {
  if (Kind(h) == BS_GROUPBOX) return 0;
  if (GetFocus() != h) SetFocus(h);
  d->tracking = true;
  d->pushed = true;
  // Capture keeps moves and the release coming here when the pointer leaves the button, which
  // OnMouseMove and OnButtonUp rely on.
  SetCapture(h);
  ControlRedraw(h);
  return 0;
}

// While the mouse is held, the button looks pressed only with the pointer over it.
LRESULT OnMouseMove(HWND h, ButtonData* d, LPARAM lp) {
  if (!d->tracking) return 0;
  RECT rc;
  GetClientRect(h, &rc);
  bool in = PtInRect(&rc, ControlPoint(lp));
  if (in != d->pushed) {
    d->pushed = in;
    ControlRedraw(h);
  }
  return 0;
}

LRESULT OnButtonUp(HWND h, ButtonData* d) {
  if (!d->tracking) return 0;
  ControlStopTracking(d);
  // Saved before the flag is cleared. OnMouseMove turns `pushed` off outside the button, so
  // letting go there cancels the click.
  bool fire = d->pushed;
  d->pushed = false;
  ControlRedraw(h);
  if (fire) Click(h);
  return 0;
}

// Space presses the button and its release clicks it.
LRESULT OnSpace(HWND h, ButtonData* d, bool down) {
  // Drops the repeated key-downs of a held Space, and a release whose press went to another
  // window.
  if (d->spaceDown == down) return 0;
  d->spaceDown = down;
  d->pushed = down;
  ControlRedraw(h);
  if (!down) Click(h);
  return 0;
}

LRESULT OnSetCheck(HWND h, ButtonData* d, WPARAM wp) {
  int k = Kind(h);
  if (!IsCheck(k) && !IsRadio(k)) return 0;
  int v = (int)wp;
  // The value 2 is kept only by the three-state kinds; a plain check box or radio button given 2
  // becomes 1.
  if (v > 2 || (v == 2 && k != BS_3STATE && k != BS_AUTO3STATE)) v = 1;
  if (v != d->check) {
    d->check = v;
    ControlRedraw(h);
  }
  return 0;
}

// Changes only the pressed look; no click follows and the parent hears nothing.
LRESULT OnSetState(HWND h, ButtonData* d, WPARAM wp) {
  if (d->pushed != (wp != 0)) {
    d->pushed = wp != 0;
    ControlRedraw(h);
  }
  return 0;
}

LRESULT OnSetStyle(HWND h, WPARAM wp, LPARAM lp) {
  LONG st = GetWindowLong(h, GWL_STYLE);
  // Only the kind is replaced. Other style bits, such as WS_GROUP and BS_LEFTTEXT, survive.
  SetWindowLong(h, GWL_STYLE, (st & ~0x0FL) | (LONG)(wp & 0x0F));
  if (lp) ControlRedraw(h);
  return 0;
}

LRESULT CALLBACK_ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  ButtonData* d = Data(h);
  if (!d) return ControlDefProc(kButton, h, msg, wp, lp);
  switch (msg) {
    case WM_NCHITTEST:
      // Lets the mouse through to the controls that the box surrounds.
      if (Kind(h) == BS_GROUPBOX) return HTTRANSPARENT;
      break;
    case WM_SETTEXT: return ControlSetTextRedraw(h, wp, lp);
    case WM_GETDLGCODE: return OnGetDlgCode(h);
    case BM_CLICK:
      if (IsWindowEnabled(h)) Click(h);
      return 0;
    case WM_KILLFOCUS: return OnKillFocus(h, d, wp, lp);
    case WM_LBUTTONDOWN:
    // The class has CS_DBLCLKS, so the second of two quick presses arrives as a double click and
    // must count as a press too.
    case WM_LBUTTONDBLCLK: return OnButtonDown(h, d);
    case WM_MOUSEMOVE: return OnMouseMove(h, d, lp);
    case WM_LBUTTONUP: return OnButtonUp(h, d);
    case WM_KEYDOWN:
    case WM_KEYUP:
      if (wp == VK_SPACE) return OnSpace(h, d, msg == WM_KEYDOWN);
      break;
    case WM_CHAR:
      // The key messages have already handled Space, so its character is swallowed here.
      if (wp == ' ') return 0;
      break;
    case BM_GETCHECK: return d->check;
    case BM_SETCHECK: return OnSetCheck(h, d, wp);
    // The check value sits in the low two bits, so a checked, pressed and focused button gives 1 +
    // 4 + 8 = 13.
    case BM_GETSTATE: return d->check | (d->pushed ? 4 : 0) | (d->focus ? 8 : 0);
    case BM_SETSTATE: return OnSetState(h, d, wp);
    case BM_SETSTYLE: return OnSetStyle(h, wp, lp);
  }
  return ControlDefProc(kButton, h, msg, wp, lp);
}

const ControlClass kButton = {"BUTTON", CS_GLOBALCLASS | CS_DBLCLKS, IDC_ARROW,
                              CALLBACK_ButtonProc, ControlMake<ButtonData>, Paint, 0};

}  // namespace

bool ButtonIsDefault(HWND hwnd) {
  // The class is tested first, because the same low style bits mean other things in other window
  // classes.
  return ClassIs(hwnd, "BUTTON") && (GetWindowLong(hwnd, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
}

void RegisterButtonClass() { RegisterControl(kButton); }
