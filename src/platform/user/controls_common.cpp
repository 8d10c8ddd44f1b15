// The pieces every standard control shares: colours and bevels of the
// light-grey 3D look, the interface font, mnemonic text, WM_CTLCOLOR and
// the notifications that go to the parent window; the one table of the
// controls' per-window records and the message cases they all answer alike.
#include <cctype>
#include <cstring>
#include <map>
#include <memory>

#include "platform/user/controls.h"

// Gives the controls their drawing helpers, text layout and parent notifications, and keeps the
// one table from window handle to record. A class's window procedure looks its record up through
// ControlStateOf and passes what it does not handle to ControlDefProc, which turns WM_PAINT into a
// call of the class's paint function. A record lives from WM_NCCREATE to WM_NCDESTROY, so lookups
// outside that span give null and callers must allow for it. The brushes and the interface font
// are made on first use and shared.
HWND g_droppedCombo = 0;

// One brush per colour is made and then kept, so callers must not delete what they get: the next
// request for that colour returns the same handle.
HBRUSH UiBrush(COLORREF c) {
  static std::map<COLORREF, HBRUSH> brushes;
  auto it = brushes.find(c);
  if (it != brushes.end()) return it->second;
  HBRUSH b = CreateSolidBrush(c);
  brushes[c] = b;
  return b;
}

// An empty or inverted rectangle draws nothing, so the line helpers may be given lines of no
// length.
void UiFill(HDC hdc, const RECT& r, COLORREF c) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  FillRect(hdc, &r, UiBrush(c));
}

// The end x1 is left out: x0 = 2 and x1 = 5 colour pixels 2, 3 and 4. UiVLine treats y1 the same
// way.
void UiHLine(HDC hdc, int x0, int x1, int y, COLORREF c) {
  RECT r = {x0, y, x1, y + 1};
  UiFill(hdc, r, c);
}

void UiVLine(HDC hdc, int x, int y0, int y1, COLORREF c) {
  RECT r = {x, y0, x + 1, y1};
  UiFill(hdc, r, c);
}

void UiFrame(HDC hdc, const RECT& r, COLORREF c) {
  UiHLine(hdc, r.left, r.right, r.top, c);
  UiHLine(hdc, r.left, r.right, r.bottom - 1, c);
  UiVLine(hdc, r.left, r.top, r.bottom, c);
  UiVLine(hdc, r.right - 1, r.top, r.bottom, c);
}

// Ring i lies i pixels in from the edge. The top and left lines stop one pixel short, so the
// bottom and right lines own the two shared corners: in a 10 by 10 box the top line covers x 0 to
// 8 and the right line takes x 9 from top to bottom.
void UiBevel(HDC hdc, const RECT& r, bool raised, int depth) {
  COLORREF tl = raised ? CLR_LIGHT : CLR_SHADOW;
  COLORREF br = raised ? CLR_SHADOW : CLR_LIGHT;
  for (int i = 0; i < depth; i++) {
    UiHLine(hdc, r.left + i, r.right - i - 1, r.top + i, tl);
    UiVLine(hdc, r.left + i, r.top + i, r.bottom - i - 1, tl);
    UiHLine(hdc, r.left + i, r.right - i, r.bottom - i - 1, br);
    UiVLine(hdc, r.right - i - 1, r.top + i, r.bottom - i, br);
  }
}

// Draws the two-pixel edge alone and returns the rectangle inside it; filling that is left to the
// caller.
RECT UiSunkenField(HDC hdc, const RECT& r) {
  // Outer line: shadow above and left, white below and right; inner line:
  // black above and left, face colour below and right.
  UiHLine(hdc, r.left, r.right - 1, r.top, CLR_SHADOW);
  UiVLine(hdc, r.left, r.top, r.bottom - 1, CLR_SHADOW);
  UiHLine(hdc, r.left, r.right, r.bottom - 1, CLR_LIGHT);
  UiVLine(hdc, r.right - 1, r.top, r.bottom, CLR_LIGHT);
  UiHLine(hdc, r.left + 1, r.right - 2, r.top + 1, CLR_DARK);
  UiVLine(hdc, r.left + 1, r.top + 1, r.bottom - 2, CLR_DARK);
  UiHLine(hdc, r.left + 1, r.right - 1, r.bottom - 2, CLR_FACE);
  UiVLine(hdc, r.right - 2, r.top + 1, r.bottom - 1, CLR_FACE);
  RECT in = {r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
  return in;
}

// A pressed button gets a flat shadow frame in place of the bevel, so depth counts only while it
// is up.
void UiButtonBox(HDC hdc, const RECT& r, bool down, int depth) {
  UiFill(hdc, r, CLR_FACE);
  UiFrame(hdc, r, CLR_DARK);
  RECT in = r;
  InflateRect(&in, -1, -1);
  if (down)
    UiFrame(hdc, in, CLR_SHADOW);
  else
    UiBevel(hdc, in, true, depth);
}

// Colours every second pixel along the edges. The pixels are set, not inverted, so drawing it
// again does not remove it; the control has to repaint.
void UiFocusRect(HDC hdc, const RECT& r) {
  for (int x = r.left; x < r.right; x += 2) {
    SetPixel(hdc, x, r.top, CLR_DARK);
    SetPixel(hdc, x, r.bottom - 1, CLR_DARK);
  }
  for (int y = r.top; y < r.bottom; y += 2) {
    SetPixel(hdc, r.left, y, CLR_DARK);
    SetPixel(hdc, r.right - 1, y, CLR_DARK);
  }
}

HFONT UiCreateFont(const char* face, int points) {
  if (points <= 0) points = 8;
  HDC dc = CreateCompatibleDC(0);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) DeleteDC(dc);
  if (dpi <= 0) dpi = 96;
  LOGFONT lf = {};
  // A negative height asks for the character height without internal leading. Adding 36, half of
  // 72, rounds to the nearest pixel: 8 points at 96 dpi give (768 + 36) / 72 = 11.
  lf.lfHeight = -((points * dpi + 36) / 72);
  lf.lfWeight = FW_NORMAL;
  // Every face a template names is shown in the one interface face, so
  // dialogs keep the proportions their dialog units were laid out for.
  (void)face;
  // The structure starts zeroed, so copying at most one byte less than the field leaves the name
  // terminated.
  strncpy(lf.lfFaceName, "DejaVu Sans", sizeof lf.lfFaceName - 1);
  HFONT f = CreateFontIndirect(&lf);
  return f ? f : (HFONT)GetStockObject(ANSI_VAR_FONT);
}

// The font is shared by every control without one of its own, so no caller may delete it.
HFONT UiFont() {
  static HFONT font = 0;
  if (!font) font = UiCreateFont("DejaVu Sans", 8);
  return font;
}

// Gives 13 when the font cannot be measured. The result stays above zero, which matters because
// list rows are counted by dividing by a height built on it.
int UiLineHeight(HFONT font) {
  HDC dc = CreateCompatibleDC(0);
  if (!dc) return 13;
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRIC tm = {};
  GetTextMetrics(dc, &tm);
  // The font has to leave the context before the context is deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  return tm.tmHeight > 0 ? tm.tmHeight : 13;
}

// Sets underline to the byte index, in the stripped text, of the first marked character, or to -1.
// A doubled ampersand becomes a plain one and a lone one at the end is dropped: "Save && E&xit"
// gives "Save & Exit" with underline 8.
std::string UiStripMnemonic(const char* text, int* underline) {
  std::string out;
  if (underline) *underline = -1;
  if (!text) return out;
  for (const char* p = text; *p; p++) {
    if (*p == '&') {
      if (p[1] == '&') {
        out += '&';
        p++;
      } else if (p[1]) {
        if (underline && *underline < 0) *underline = (int)out.size();
      }
      continue;
    }
    out += *p;
  }
  return out;
}

// Reads ampersands by the same rules as UiStripMnemonic, so the key found is the character
// underlined. It comes back in lower case, or as 0 when there is none.
int UiMnemonicChar(const char* text) {
  if (!text) return 0;
  for (const char* p = text; *p; p++) {
    if (*p == '&') {
      if (p[1] == '&') {
        p++;
        continue;
      }
      if (p[1]) return tolower((unsigned char)p[1]);
    }
  }
  return 0;
}

int UiTextWidth(HDC hdc, const std::string& s) {
  if (s.empty()) return 0;
  SIZE sz = {};
  GetTextExtentPoint(hdc, s.data(), (int)s.size(), &sz);
  return sz.cx;
}

void UiDrawLine(HDC hdc, int x, int y, const std::string& s, int underline) {
  if (!s.empty()) TextOut(hdc, x, y, s.data(), (int)s.size());
  if (underline >= 0 && underline < (int)s.size()) {
    // Measuring the text up to and through the marked character gives both ends of the underline
    // in the font now selected.
    int x0 = x + UiTextWidth(hdc, s.substr(0, underline));
    int x1 = x + UiTextWidth(hdc, s.substr(0, underline + 1));
    TEXTMETRIC tm = {};
    GetTextMetrics(hdc, &tm);
    UiHLine(hdc, x0, x1, y + tm.tmAscent + 1, GetTextColor(hdc));
  }
}

std::string UiExpandTabs(HDC hdc, const std::string& s) {
  if (s.find('\t') == std::string::npos) return s;
  std::string out;
  for (char c : s) {
    if (c == '\t') {
      // Stops every 8 average characters; fill with spaces to the next.
      int stop = UiTextWidth(hdc, "xxxxxxxx");
      int w = UiTextWidth(hdc, out);
      // Text already at a stop moves on to the next one: with stops every 48 pixels, a width of 48
      // or 50 both give 96.
      int target = stop > 0 ? (w / stop + 1) * stop : w;
      // Ends the loop after 64 spaces, even if the font gives a space no width.
      int guard = 0;
      do {
        out += ' ';
      } while (UiTextWidth(hdc, out) < target && ++guard < 64);
    } else {
      out += c;
    }
  }
  return out;
}

// Returns at least one line, so empty text still takes up one line's height. Without wrap, or with
// a width of zero or less, only newlines split the text.
std::vector<std::string> UiLayout(HDC hdc, const std::string& text, int width, bool wrap) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!para.empty() && para.back() == '\r') para.pop_back();
    para = UiExpandTabs(hdc, para);
    if (!wrap || width <= 0 || UiTextWidth(hdc, para) <= width) {
      lines.push_back(para);
    } else {
      std::string line;
      size_t i = 0;
      while (i < para.size()) {
        // Two spaces in a row yield an empty word, which puts the extra space back when the line
        // is joined. Spaces at the start of a wrapped paragraph are lost, as the line is still
        // empty then.
        size_t j = para.find(' ', i);
        std::string word = para.substr(i, j == std::string::npos ? std::string::npos : j - i);
        std::string trial = line.empty() ? word : line + " " + word;
        if (!line.empty() && UiTextWidth(hdc, trial) > width) {
          lines.push_back(line);
          line = word;
        } else {
          line = trial;
        }
        // A single word wider than the line stays whole on its own line
        // (and is clipped), as word breaking has always done: a label a
        // pixel too wide for its place must not lose its last letters to
        // a line below.
        if (j == std::string::npos) break;
        i = j + 1;
      }
      lines.push_back(line);
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Nothing here clips to r, and vertical centring and bottom alignment work for several lines too.
// Null text counts as empty.
void UiDrawText(HDC hdc, const char* text, RECT r, UINT format, bool prefix) {
  int underline = -1;
  std::string s = prefix ? UiStripMnemonic(text, &underline) : std::string(text ? text : "");
  TEXTMETRIC tm = {};
  GetTextMetrics(hdc, &tm);
  int lh = tm.tmHeight > 0 ? tm.tmHeight : 13;
  bool single = (format & DT_SINGLELINE) != 0;
  std::vector<std::string> lines;
  if (single) {
    std::string one;
    for (char c : s)
      if (c != '\n' && c != '\r') one += c;
    lines.push_back(UiExpandTabs(hdc, one));
  } else {
    lines = UiLayout(hdc, s, r.right - r.left, (format & DT_WORDBREAK) != 0);
  }
  int total = lh * (int)lines.size();
  int y = r.top;
  if (format & DT_VCENTER) y = r.top + (r.bottom - r.top - total) / 2;
  if (format & DT_BOTTOM) y = r.bottom - total;
  int pos = 0;  // index of the first character of the line in `s`, for the underline
  for (const std::string& line : lines) {
    int w = UiTextWidth(hdc, line);
    int x = r.left;
    if (format & DT_CENTER) x = r.left + (r.right - r.left - w) / 2;
    if (format & DT_RIGHT) x = r.right - w;
    int u = -1;
    // Expanded tabs and dropped carriage returns make pos drift from s, so the character itself is
    // compared too, and a mismatch draws no underline.
    if (underline >= pos && underline < pos + (int)line.size() &&
        line.compare(underline - pos, 1, s, underline, 1) == 0)
      u = underline - pos;
    UiDrawLine(hdc, x, y, line, u);
    pos += (int)line.size();
    // Steps over the space or newline the layout took out between lines: "ab cd" broken in two has
    // its second line at 3, not 2.
    if (pos < (int)s.size() && (s[pos] == ' ' || s[pos] == '\n')) pos++;
    y += lh;
  }
}

// SendMessage returns after the parent has handled the code, so a control must bring its record up
// to date before calling this.
void NotifyParent(HWND ctl, WORD code) {
  HWND parent = GetParent(ctl);
  if (!parent) return;
  SendMessage(parent, WM_COMMAND, (WPARAM)(WORD)GetDlgCtrlID(ctl), MAKELPARAM(ctl, code));
}

// Sets the text and background colours in the context as well as returning the brush.
HBRUSH DefaultCtlColor(HDC hdc, int kind) {
  SetTextColor(hdc, CLR_TEXT);
  if (kind == CTLCOLOR_EDIT || kind == CTLCOLOR_LISTBOX) {
    SetBkColor(hdc, CLR_WINDOW);
    return UiBrush(CLR_WINDOW);
  }
  SetBkColor(hdc, CLR_FACE);
  return UiBrush(CLR_FACE);
}

HBRUSH ControlColor(HWND ctl, HDC hdc, int kind) {
  // The defaults go in first, so a parent that ignores the message leaves usable colours, while
  // one that answers can replace the text colour as well as the brush.
  HBRUSH def = DefaultCtlColor(hdc, kind);
  HWND parent = GetParent(ctl);
  if (!parent) return def;
  LRESULT r = SendMessage(parent, WM_CTLCOLOR, (WPARAM)hdc, MAKELPARAM(ctl, kind));
  HBRUSH b = (HBRUSH)(WORD)r;
  return b ? b : def;
}

HFONT ControlFont(HWND ctl) {
  HFONT f = (HFONT)(WORD)SendMessage(ctl, WM_GETFONT, 0, 0);
  return f ? f : UiFont();
}

std::string WindowTextOf(HWND hwnd) {
  int n = GetWindowTextLength(hwnd);
  if (n <= 0) return std::string();
  std::string s(n + 1, '\0');
  // The count includes room for the terminator; the string is then cut to the characters really
  // copied.
  int got = GetWindowText(hwnd, s.data(), n + 1);
  s.resize(got > 0 ? got : 0);
  return s;
}

bool ClassIs(HWND hwnd, const char* name) {
  char buf[64] = {};
  if (!GetClassName(hwnd, buf, sizeof buf)) return false;
  return strcasecmp(buf, name) == 0;
}

// ---- The controls' records and shared cases -----------------------------

namespace {

// The class is kept beside the record so that ControlStateOf can refuse a window of another class,
// whose record has a different type.
struct ControlEntry {
  const ControlClass* cls;
  std::unique_ptr<ControlState> state;
};

std::map<HWND, ControlEntry>& ControlTable() {
  static std::map<HWND, ControlEntry> table;
  return table;
}

void ControlPaint(const ControlClass& c, HWND h, ControlState* st) {
  PAINTSTRUCT ps;
  // BeginPaint and EndPaint run even without a record, since an update region left standing would
  // bring WM_PAINT back again and again.
  HDC dc = BeginPaint(h, &ps);
  if (st) c.paint(h, dc, st);
  EndPaint(h, &ps);
}

}  // namespace

// The record of any control class (the sunken field is shared by all).
static ControlState* AnyControlState(HWND h) {
  auto it = ControlTable().find(h);
  return it == ControlTable().end() ? nullptr : it->second.state.get();
}

void ControlSetSunken(HWND ctl, bool on) {
  if (ControlState* st = AnyControlState(ctl)) st->sunken = on;
  InvalidateRect(ctl, nullptr, TRUE);
}

bool ControlIsSunken(HWND ctl) {
  ControlState* st = AnyControlState(ctl);
  return st && st->sunken;
}

// Called as a window is destroyed, so that the global does not keep a dead combo box's handle.
void ControlForget(HWND ctl) {
  if (g_droppedCombo == ctl) g_droppedCombo = 0;
}

// Classes are told apart by the address of their ControlClass, not by name, so each needs one
// lasting object.
ControlState* ControlStateOf(const ControlClass& c, HWND h) {
  auto it = ControlTable().find(h);
  if (it == ControlTable().end() || it->second.cls != &c) return nullptr;
  return it->second.state.get();
}

void ControlRedraw(HWND h) { InvalidateRect(h, nullptr, FALSE); }

void ControlStopTracking(ControlState* st) {
  if (!st || !st->tracking) return;
  // Cleared before the release, so a second call does nothing.
  st->tracking = false;
  ReleaseCapture();
}

HFONT ControlFontOf(const ControlState* st) { return st && st->font ? st->font : UiFont(); }

LRESULT ControlSetTextRedraw(HWND h, WPARAM wp, LPARAM lp) {
  LRESULT r = DefWindowProc(h, WM_SETTEXT, wp, lp);
  ControlRedraw(h);
  return r;
}

// The coordinates are signed: with the mouse captured, a point left of the window arrives as
// 0xFFFB and must read as -5.
POINT ControlPoint(LPARAM lp) { return POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}; }

LRESULT ControlDefProc(const ControlClass& c, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  ControlState* st = ControlStateOf(c, h);
  switch (msg) {
    case WM_NCCREATE:
      // The record goes in before DefWindowProc runs, and it replaces whatever the table held
      // under this handle.
      ControlTable()[h] = ControlEntry{&c, std::unique_ptr<ControlState>(c.make())};
      break;
    case WM_NCDESTROY:
      // Frees the record, so st must not be used from here on, nor in the default call below.
      ControlTable().erase(h);
      ControlForget(h);
      break;
    case WM_PAINT:
      ControlPaint(c, h, st);
      return 0;
    case WM_ERASEBKGND:
      // Claims the erasing is done, so each paint function has to cover the client area itself.
      return 1;
    case WM_ENABLE:
      ControlRedraw(h);
      return 0;
    case WM_SETFONT:
      if (c.flags & CTL_NOFONT) break;
      // Only the handle is stored; the font stays the sender's and must outlive its use here.
      if (st) st->font = (HFONT)wp;
      if (lp) ControlRedraw(h);
      return 0;
    case WM_GETFONT:
      if (c.flags & CTL_NOFONT) break;
      return st ? st->font : 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (c.flags & CTL_NOFOCUS) break;
      if (st) st->focus = msg == WM_SETFOCUS;
      if (msg == WM_SETFOCUS) DialogNoteFocus(h);
      ControlRedraw(h);
      return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

void RegisterControl(const ControlClass& c) {
  WNDCLASS wc = {};
  wc.style = c.style;
  wc.lpfnWndProc = c.proc;
  wc.hCursor = LoadCursor(0, c.cursor);
  wc.lpszClassName = c.name;
  RegisterClass(&wc);
}

void RegisterControlClasses() {
  static bool busy = false;
  WNDCLASS probe;
  // SCROLLBAR stands for the whole set: once it exists nothing is registered again. The busy flag
  // stops a call that comes back in while the set is half done.
  if (busy || GetClassInfo(0, "SCROLLBAR", &probe)) return;
  busy = true;
  RegisterButtonClass();
  RegisterStaticClass();
  RegisterEditClass();
  RegisterListBoxClass();
  RegisterComboBoxClass();
  RegisterScrollBarClass();
  RegisterDialogClass();
  RegisterMenuClass();
  busy = false;
}
