// The BUTTON class: push and default push buttons, check boxes, radio
// buttons (the automatic ones uncheck the rest of their group), group
// boxes and owner-drawn buttons, in the bevelled light-grey look.
#include <cmath>
#include <map>

#include "platform/user/controls.h"

namespace {

// Keeps one state record per button window and drives it from the window procedure: messages
// change the record and ask for a repaint, and painting picks a routine by the kind in the window
// style. A press by mouse or space bar is only shown at first; its release, or BM_CLICK, leads to
// Click, which updates automatic check states and then tells the parent. Records are made at
// WM_NCCREATE and erased at WM_NCDESTROY.
struct ButtonData {
  // 0 is clear, 1 checked, 2 the third state, which is drawn as a dot pattern.
  int check = 0;
  bool pushed = false;   // drawn pressed
  bool tracking = false; // mouse captured after a press
  // Set from the first space key-down to its key-up, so repeated key-downs of a held key count as
  // one press.
  bool spaceDown = false;
  bool focus = false;
  // Set by WM_SETFONT and not deleted here; 0 means UiFont() is used for drawing.
  HFONT font = 0;
};

// A map keeps its elements in place, so a pointer from Data stays good while other buttons come
// and go; it ends when the button's own record is erased.
std::map<HWND, ButtonData> g_buttons;

// A live window without a record gets a fresh one. The IsWindow test keeps a late message from
// leaving a record behind for a dead handle, so callers must expect null.
ButtonData* Data(HWND h) {
  auto it = g_buttons.find(h);
  if (it != g_buttons.end()) return &it->second;
  if (!IsWindow(h)) return nullptr;
  return &g_buttons[h];
}

// The kind is the low four bits of the style; flags such as BS_LEFTTEXT and WS_GROUP lie above
// them and are tested apart.
int Kind(HWND h) { return (int)(GetWindowLong(h, GWL_STYLE) & 0x0F); }

bool IsPush(int k) { return k == BS_PUSHBUTTON || k == BS_DEFPUSHBUTTON || k == BS_USERBUTTON; }
bool IsRadio(int k) { return k == BS_RADIOBUTTON || k == BS_AUTORADIOBUTTON; }
bool IsCheck(int k) {
  return k == BS_CHECKBOX || k == BS_AUTOCHECKBOX || k == BS_3STATE || k == BS_AUTO3STATE;
}

void Redraw(HWND h) { InvalidateRect(h, nullptr, FALSE); }

void DrawCheckMark(HDC dc, int x, int y, COLORREF c) {
  // A tick in a 13-pixel box whose inside starts at (x, y).
  static const int pts[][2] = {{1, 4}, {2, 5}, {3, 6}, {4, 5}, {5, 4}, {6, 3}, {7, 2}};
  // Each point becomes a column three pixels tall: {3, 6}, the lowest, fills rows 6 to 8.
  for (auto& p : pts)
    for (int k = 0; k < 3; k++) SetPixel(dc, x + p[0], y + p[1] + k, c);
}

void PaintRadio(HDC dc, int x, int y, bool checked, bool enabled) {
  for (int j = 0; j < 12; j++)
    for (int i = 0; i < 12; i++) {
      // With 12 pixels a side the centre falls between pixels 5 and 6, hence 5.5, which keeps the
      // circle symmetric.
      double dx = i - 5.5, dy = j - 5.5;
      double r = std::sqrt(dx * dx + dy * dy);
      // The diagonal splits the rings into a dark and a light half. Pixel (0, 5) has r of about
      // 5.5 and sum 5, so it is shadow; (11, 6) has the same r but sum 17, so it is light.
      bool upperLeft = (i + j) < 11;
      COLORREF c;
      // Corners outside the circle are skipped and keep the background already filled in.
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
  if (!enabled) {
    // Disabled text looks engraved: a white copy one pixel down and right, then the gray text over
    // it. The white copy must come first or it would cover the gray.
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
  // Measured without the '&' marks, as they take no room in the drawn label.
  std::string s = UiStripMnemonic(WindowTextOf(h).c_str(), nullptr);
  int w = UiTextWidth(dc, s);
  TEXTMETRIC tm = {};
  GetTextMetrics(dc, &tm);
  int hgt = tm.tmHeight;
  RECT b;
  // Text 40 wide centred in 100 runs from 30 to 70, and the margin added below makes the box 28 to
  // 72.
  b.left = centred ? r.left + (r.right - r.left - w) / 2 : r.left;
  b.right = b.left + w;
  b.top = r.top + (r.bottom - r.top - hgt) / 2;
  b.bottom = b.top + hgt;
  InflateRect(&b, 2, 1);
  return b;
}

void PaintPush(HWND h, HDC dc, ButtonData* d, const RECT& rc, bool def) {
  HBRUSH bg = ControlColor(h, dc, CTLCOLOR_BTN);
  // Filled over the whole rectangle first, so the corner pixels the outline leaves out show the
  // parent's colour.
  FillRect(dc, &rc, bg);
  bool enabled = IsWindowEnabled(h);
  // Black outline with the corner pixels left out, as the classic buttons.
  UiHLine(dc, rc.left + 1, rc.right - 1, rc.top, CLR_DARK);
  UiHLine(dc, rc.left + 1, rc.right - 1, rc.bottom - 1, CLR_DARK);
  UiVLine(dc, rc.left, rc.top + 1, rc.bottom - 1, CLR_DARK);
  UiVLine(dc, rc.right - 1, rc.top + 1, rc.bottom - 1, CLR_DARK);
  RECT in = rc;
  InflateRect(&in, -1, -1);
  // The default button has a second black frame, and its face shrinks by one pixel on each side to
  // make room.
  if (def) {
    UiFrame(dc, in, CLR_DARK);
    InflateRect(&in, -1, -1);
  }
  UiFill(dc, in, CLR_FACE);
  RECT textRect = in;
  // A pressed button has a single shadow line at the top and left in place of the bevel, and its
  // label moves one pixel down and right.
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
    // Keeps the focus rectangle off the two-pixel bevel, even when the label is wider than the
    // face.
    RECT lim = in;
    InflateRect(&lim, -3, -3);
    IntersectRect(&f, &f, &lim);
    UiFocusRect(dc, f);
  }
}

void PaintCheckOrRadio(HWND h, HDC dc, ButtonData* d, const RECT& rc, int kind) {
  HBRUSH bg = ControlColor(h, dc, CTLCOLOR_BTN);
  // Read right after ControlColor, which sets the DC's colours, so that a text colour chosen by
  // the parent is used for the label.
  COLORREF text = GetTextColor(dc);
  FillRect(dc, &rc, bg);
  bool enabled = IsWindowEnabled(h);
  bool leftText = (GetWindowLong(h, GWL_STYLE) & BS_LEFTTEXT) != 0;
  int box = IsRadio(kind) ? 12 : 13;
  // A 13-pixel box in a 20-pixel high control starts 3 pixels down.
  int by = rc.top + (rc.bottom - rc.top - box) / 2;
  int bx = leftText ? rc.right - box : rc.left;
  if (IsRadio(kind)) {
    // While pressed, a radio button is painted in its disabled colours, dot included; a pressed
    // check box changes only its background.
    PaintRadio(dc, bx, by, d->check != 0, enabled && !d->pushed);
  } else {
    RECT b = {bx, by, bx + box, by + box};
    RECT in = UiSunkenField(dc, b);
    UiFill(dc, in, (enabled && !d->pushed) ? CLR_WINDOW : CLR_FACE);
    if (d->check == 1) DrawCheckMark(dc, in.left, in.top, enabled ? CLR_DARK : CLR_GRAYTEXT);
    if (d->check == 2) {
      // A checkerboard: even rows start at column 0, odd rows at column 1.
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
    // Long labels would otherwise push the focus rectangle past the control.
    IntersectRect(&f, &f, &rc);
    UiFocusRect(dc, f);
  }
}

// Paints only the frame and the strip behind the label; the inside is left as it was.
void PaintGroup(HWND h, HDC dc, const RECT& rc) {
  HBRUSH bg = ControlColor(h, dc, CTLCOLOR_BTN);
  COLORREF text = GetTextColor(dc);
  TEXTMETRIC tm = {};
  GetTextMetrics(dc, &tm);
  // The top line runs through the middle of the label's height: with text 14 high it is 7 pixels
  // down.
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
    // The gap in the line reaches two pixels past the text on both sides: the text covers 8 to 8 +
    // w, the strip 6 to 10 + w. Without a label the line stays whole.
    RECT tb = {rc.left + 6, rc.top, rc.left + 10 + w, rc.top + tm.tmHeight};
    FillRect(dc, &tb, bg);
    RECT tr = {rc.left + 8, rc.top, rc.right, rc.top + tm.tmHeight};
    DrawLabel(dc, h, tr, DT_LEFT | DT_SINGLELINE, IsWindowEnabled(h), text);
  }
}

void Paint(HWND h) {
  PAINTSTRUCT ps;
  // BeginPaint and EndPaint run even without a record; otherwise the area would stay invalid and
  // WM_PAINT would keep coming.
  HDC dc = BeginPaint(h, &ps);
  ButtonData* d = Data(h);
  if (d) {
    RECT rc;
    GetClientRect(h, &rc);
    // Selected before any drawing, since the label routines measure text with the font in the DC.
    HGDIOBJ oldFont = SelectObject(dc, d->font ? d->font : UiFont());
    int kind = Kind(h);
    if (kind == BS_OWNERDRAW) {
      DRAWITEMSTRUCT di = {};
      di.CtlType = ODT_BUTTON;
      di.CtlID = (UINT)(WORD)GetDlgCtrlID(h);
      di.itemAction = ODA_DRAWENTIRE;
      di.itemState = (d->pushed ? ODS_SELECTED : 0) | (d->focus ? ODS_FOCUS : 0) |
                     (IsWindowEnabled(h) ? 0 : ODS_DISABLED);
      di.hwndItem = h;
      di.hDC = dc;
      di.rcItem = rc;
      // Sent, not posted: di lives on this stack frame and the DC is good only until EndPaint.
      SendMessage(GetParent(h), WM_DRAWITEM, di.CtlID, (LPARAM)&di);
    } else if (kind == BS_GROUPBOX) {
      PaintGroup(h, dc, rc);
    } else if (IsCheck(kind) || IsRadio(kind)) {
      PaintCheckOrRadio(h, dc, d, rc, kind);
    } else {
      PaintPush(h, dc, d, rc, kind == BS_DEFPUSHBUTTON);
    }
    SelectObject(dc, oldFont);
  }
  EndPaint(h, &ps);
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
  // The walk back starts at h itself, so a button with WS_GROUP begins its own group. If no
  // control before it has the style, the group starts at the first child.
  int start = at;
  while (start > 0 && !(GetWindowLong(all[start], GWL_STYLE) & WS_GROUP)) start--;
  for (int i = start; i < (int)all.size(); i++) {
    // The first member is exempt, as its WS_GROUP opens the group rather than ending it. With A
    // and D marked in A B C D, asking for C gives A, B, C.
    if (i > start && (GetWindowLong(all[i], GWL_STYLE) & WS_GROUP)) break;
    group.push_back(all[i]);
  }
  return group;
}

void Click(HWND h) {
  int kind = Kind(h);
  ButtonData* d = Data(h);
  if (!d) return;
  // Only the automatic kinds change their own check here; for the others the parent must do so
  // when it hears of the click.
  if (kind == BS_AUTOCHECKBOX) {
    d->check = d->check ? 0 : 1;
    Redraw(h);
  } else if (kind == BS_AUTO3STATE) {
    d->check = (d->check + 1) % 3;
    Redraw(h);
  } else if (kind == BS_AUTORADIOBUTTON) {
    // The class is checked because the low style bits mean something else in other controls. The
    // others are cleared before h is set, so two are never checked at once through this path.
    for (HWND s : GroupOf(h))
      if (s != h && ClassIs(s, "BUTTON") && Kind(s) == BS_AUTORADIOBUTTON)
        SendMessage(s, BM_SETCHECK, 0, 0);
    SendMessage(h, BM_SETCHECK, 1, 0);
  }
  // Comes last so that the parent reads the new check state, and because its handler may destroy
  // the button: d must not be used after this.
  NotifyParent(h, BN_CLICKED);
}

LRESULT CALLBACK_ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE:
      // Assigned afresh, so a reused handle can't inherit old state.
      g_buttons[h] = ButtonData();
      return DefWindowProc(h, msg, wp, lp);
    case WM_NCDESTROY:
      g_buttons.erase(h);
      ControlForget(h);
      return DefWindowProc(h, msg, wp, lp);
    case WM_NCHITTEST:
      // Lets the mouse reach the controls lying within the group box.
      if (Kind(h) == BS_GROUPBOX) return HTTRANSPARENT;
      return DefWindowProc(h, msg, wp, lp);
    case WM_PAINT:
      Paint(h);
      return 0;
    case WM_ERASEBKGND:
      // Claims the background as erased, which avoids flicker before painting.
      return 1;
    case WM_SETTEXT: {
      // The default handling stores the text first, so the repaint shows the new one.
      LRESULT r = DefWindowProc(h, msg, wp, lp);
      Redraw(h);
      return r;
    }
    case WM_ENABLE:
      Redraw(h);
      return 0;
    case WM_SETFONT:
      if (ButtonData* d = Data(h)) d->font = (HFONT)wp;
      if (lp) Redraw(h);
      return 0;
    case WM_GETFONT: {
      ButtonData* d = Data(h);
      return d ? d->font : 0;
    }
    case WM_GETDLGCODE: {
      int k = Kind(h);
      if (k == BS_GROUPBOX) return DLGC_STATIC;
      if (IsRadio(k)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (k == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (IsPush(k)) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      return DLGC_BUTTON;
    }
    case WM_SETFOCUS:
      if (ButtonData* d = Data(h)) d->focus = true;
      DialogNoteFocus(h);
      Redraw(h);
      return 0;
    case BM_CLICK:
      if (IsWindowEnabled(h)) Click(h);
      return 0;
    case WM_KILLFOCUS:
      // Losing the focus cancels a press in progress without a click.
      if (ButtonData* d = Data(h)) {
        d->focus = false;
        if (d->tracking) {
          d->tracking = false;
          ReleaseCapture();
        }
        d->pushed = false;
        d->spaceDown = false;
      }
      Redraw(h);
      return 0;
    case WM_LBUTTONDOWN:
    // The second press of a double click counts as an ordinary press, so quick clicks are not
    // lost.
    case WM_LBUTTONDBLCLK: {
      ButtonData* d = Data(h);
      if (!d || Kind(h) == BS_GROUPBOX) return 0;
      if (GetFocus() != h) SetFocus(h);
      d->tracking = true;
      d->pushed = true;
      SetCapture(h);
      Redraw(h);
      return 0;
    }
    case WM_MOUSEMOVE: {
      ButtonData* d = Data(h);
      if (!d || !d->tracking) return 0;
      RECT rc;
      GetClientRect(h, &rc);
      POINT p = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      bool in = PtInRect(&rc, p);
      // Dragging off the button lifts it and dragging back presses it again; tracking stays on
      // meanwhile.
      if (in != d->pushed) {
        d->pushed = in;
        Redraw(h);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      ButtonData* d = Data(h);
      if (!d || !d->tracking) return 0;
      d->tracking = false;
      ReleaseCapture();
      // Saved before the reset: a release outside the button finds pushed false and makes no
      // click.
      bool fire = d->pushed;
      d->pushed = false;
      Redraw(h);
      if (fire) Click(h);
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_SPACE) {
        ButtonData* d = Data(h);
        if (d && !d->spaceDown) {
          d->spaceDown = true;
          d->pushed = true;
          Redraw(h);
        }
        return 0;
      }
      return DefWindowProc(h, msg, wp, lp);
    case WM_KEYUP:
      if (wp == VK_SPACE) {
        ButtonData* d = Data(h);
        // A key-up counts only if the key went down here, not when the focus arrived with the
        // space bar already held.
        if (d && d->spaceDown) {
          d->spaceDown = false;
          d->pushed = false;
          Redraw(h);
          Click(h);
        }
        return 0;
      }
      return DefWindowProc(h, msg, wp, lp);
    case WM_CHAR:
      // Swallowed because the key messages have already dealt with the space bar.
      if (wp == ' ') return 0;
      return DefWindowProc(h, msg, wp, lp);
    case BM_GETCHECK: {
      ButtonData* d = Data(h);
      return d ? d->check : 0;
    }
    case BM_SETCHECK: {
      ButtonData* d = Data(h);
      int k = Kind(h);
      if (d && (IsCheck(k) || IsRadio(k))) {
        int v = (int)wp;
        // Values that the kind can't show become 1: 2 sent to a BS_AUTOCHECKBOX is stored as 1.
        if (v > 2 || (v == 2 && k != BS_3STATE && k != BS_AUTO3STATE)) v = 1;
        if (v != d->check) {
          d->check = v;
          Redraw(h);
        }
      }
      return 0;
    }
    case BM_GETSTATE: {
      ButtonData* d = Data(h);
      if (!d) return 0;
      // The check state fills the low two bits, so a checked button with the focus gives 1 + 8 =
      // 9.
      return d->check | (d->pushed ? 4 : 0) | (d->focus ? 8 : 0);
    }
    case BM_SETSTATE: {
      ButtonData* d = Data(h);
      if (d && d->pushed != (wp != 0)) {
        d->pushed = wp != 0;
        Redraw(h);
      }
      return 0;
    }
    case BM_SETSTYLE: {
      LONG st = GetWindowLong(h, GWL_STYLE);
      // Replaces only the kind, which is how a push button becomes the default or stops being it;
      // the other style bits stay.
      SetWindowLong(h, GWL_STYLE, (st & ~0x0FL) | (LONG)(wp & 0x0F));
      if (lp) Redraw(h);
      return 0;
    }
  }
  return DefWindowProc(h, msg, wp, lp);
}

}  // namespace

bool ButtonIsDefault(HWND hwnd) {
  // The class test comes first, since another control's low style bits could equal
  // BS_DEFPUSHBUTTON by chance.
  return ClassIs(hwnd, "BUTTON") && (GetWindowLong(hwnd, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
}

void RegisterButtonClass() {
  WNDCLASS wc = {};
  // CS_DBLCLKS is what makes WM_LBUTTONDBLCLK arrive, so the procedure has to handle it along with
  // WM_LBUTTONDOWN.
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  wc.lpfnWndProc = CALLBACK_ButtonProc;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = "BUTTON";
  // Calling this again changes nothing, as RegisterClass returns 0 for a name already registered.
  RegisterClass(&wc);
}
