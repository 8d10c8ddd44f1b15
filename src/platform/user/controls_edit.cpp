// The EDIT class, single-line: a caret, a selection (mouse or Shift with
// the arrows), typing, Backspace, Delete, Home and End, horizontal
// scrolling when the text is wider than the field.
#include <algorithm>
#include <cctype>

#include "platform/user/controls.h"


namespace {

// Holds the field's text in its record, with caret and anchor as byte offsets into it; when they
// are equal nothing is selected. EditProc fetches the record and sends each message to a handler.
// Typing and erasing end in Changed, which copies the text to the window, scrolls, repaints and
// tells the parent, while arrow keys and dragging go through Move. Both offsets must stay within
// the text, because painting and erasing cut the string at them.
struct EditData : ControlState {
  std::string text;
  int caret = 0;
  int anchor = 0;
  int scroll = 0;  // pixels of text hidden at the left
  int limit = 30000;
};

// Declared ahead because Data needs the object, whose definition in turn needs EditProc and Paint.
extern const ControlClass kEdit;

EditData* Data(HWND h) { return ControlData<EditData>(kEdit, h); }

LONG Style(HWND h) { return GetWindowLong(h, GWL_STYLE); }

// A memory context for measuring text outside WM_PAINT. The destructor puts the old font back
// before deleting the context.
struct TextDC {
  HDC dc;
  HGDIOBJ old;
  explicit TextDC(HFONT f) {
    dc = CreateCompatibleDC(0);
    old = SelectObject(dc, f ? f : UiFont());
  }
  ~TextDC() {
    SelectObject(dc, old);
    DeleteDC(dc);
  }
};

std::string Shown(HWND h, const EditData& d) {
  // One star per byte, so an offset into the text is also an offset into what is shown.
  if (Style(h) & ES_PASSWORD) return std::string(d.text.size(), '*');
  return d.text;
}

// Used for both drawing and mouse hits, so the two agree on where the text begins: past the sunken
// edge, if there is one, and a two-pixel margin.
RECT TextArea(HWND h) {
  RECT rc;
  GetClientRect(h, &rc);
  if (ControlIsSunken(h)) InflateRect(&rc, -2, -2);
  InflateRect(&rc, -2, 0);
  return rc;
}

int XOf(HWND h, const EditData& d, int index) {
  TextDC t(d.font);
  return UiTextWidth(t.dc, Shown(h, d).substr(0, (size_t)index));
}

int NextChar(const std::string& s, int i);

// The character boundary nearest `x`: never inside a character's bytes,
// where typing would split it.
int IndexAt(HWND h, const EditData& d, int x) {
  RECT a = TextArea(h);
  int px = x - a.left + d.scroll;
  TextDC t(d.font);
  std::string s = Shown(h, d);
  int prev = 0, before = 0;
  for (int i = NextChar(s, 0); before < (int)s.size(); i = NextChar(s, i)) {
    int w = UiTextWidth(t.dc, s.substr(0, (size_t)i));
    // The middle of a character divides its two sides: for one spanning 10 to 18, pixel 13 gives
    // the offset before it and 14 goes on to the one after.
    if (px < (prev + w) / 2) return before;
    prev = w;
    before = i;
  }
  return (int)s.size();
}

void KeepCaretVisible(HWND h, EditData* d) {
  RECT a = TextArea(h);
  int w = a.right - a.left;
  int x = XOf(h, *d, d->caret);
  // A caret out of view is brought a third of the width inside, so the text does not shift again
  // at each character. With a width of 90 and the caret at 200, scroll goes from 0 to 140 and the
  // caret shows at 60.
  if (x < d->scroll) d->scroll = std::max(0, x - w / 3);
  if (x > d->scroll + w - 1) d->scroll = x - w + w / 3;
  if (d->scroll < 0) d->scroll = 0;
}

// Goes straight to DefWindowProc so that GetWindowText finds the new text. Sending WM_SETTEXT to
// the window would enter OnSetText and move the caret to the start.
void SyncText(HWND h, EditData* d) { DefWindowProc(h, WM_SETTEXT, 0, (LPARAM)d->text.c_str()); }

// The parent is told last, so a handler that reads the field on EN_CHANGE gets the new text.
void Changed(HWND h, EditData* d) {
  SyncText(h, d);
  KeepCaretVisible(h, d);
  ControlRedraw(h);
  NotifyParent(h, EN_UPDATE);
  NotifyParent(h, EN_CHANGE);
}

// Alters the record alone and reports whether anything went; the caller has to follow up with
// Changed.
bool DeleteSelection(EditData* d) {
  int a = std::min(d->caret, d->anchor), b = std::max(d->caret, d->anchor);
  if (a == b) return false;
  d->text.erase((size_t)a, (size_t)(b - a));
  d->caret = d->anchor = a;
  return true;
}

// The selected stretch in the selection colours, over the text drawn at x0.
void PaintSelection(HDC dc, const EditData& d, const std::string& s, int x0, int y, int lh) {
  int sa = std::min(d.caret, d.anchor), sb = std::max(d.caret, d.anchor);
  int xa = x0 + UiTextWidth(dc, s.substr(0, (size_t)sa));
  int xb = x0 + UiTextWidth(dc, s.substr(0, (size_t)sb));
  RECT sr = {xa, y, xb, y + lh};
  UiFill(dc, sr, CLR_SELBK);
  SetTextColor(dc, CLR_SELTEXT);
  UiDrawLine(dc, xa, y, s.substr((size_t)sa, (size_t)(sb - sa)), -1);
}

void Paint(HWND h, HDC dc, ControlState* st) {
  EditData* d = static_cast<EditData*>(st);
  RECT rc;
  GetClientRect(h, &rc);
  HBRUSH bg = ControlColor(h, dc, CTLCOLOR_EDIT);
  // Read after ControlColor, since the parent may have set its own text colour in the context.
  COLORREF fg = GetTextColor(dc);
  bool enabled = IsWindowEnabled(h);
  RECT inner = rc;
  if (ControlIsSunken(h)) {
    UiFill(dc, rc, CLR_FACE);
    inner = UiSunkenField(dc, rc);
  }
  if (enabled)
    FillRect(dc, &inner, bg);
  else
    UiFill(dc, inner, CLR_FACE);
  HGDIOBJ old = SelectObject(dc, ControlFontOf(d));
  // Scrolled text starts left of the field and would otherwise run over the edge.
  IntersectClipRect(dc, inner.left, inner.top, inner.right, inner.bottom);
  TEXTMETRIC tm = {};
  GetTextMetrics(dc, &tm);
  RECT a = TextArea(h);
  int y = a.top + (a.bottom - a.top - tm.tmHeight) / 2;
  int x0 = a.left - d->scroll;
  std::string s = Shown(h, *d);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, enabled ? fg : CLR_GRAYTEXT);
  UiDrawLine(dc, x0, y, s, -1);
  if (d->caret != d->anchor && (d->focus || (GetWindowLong(h, GWL_STYLE) & ES_NOHIDESEL)))
    PaintSelection(dc, *d, s, x0, y, tm.tmHeight);
  if (d->focus) {
    // The caret is a line drawn with the text, so each move of it needs a repaint.
    int xc = x0 + UiTextWidth(dc, s.substr(0, (size_t)d->caret));
    UiVLine(dc, xc, y, y + tm.tmHeight, CLR_DARK);
  }
  SelectObject(dc, old);
}

void Move(HWND h, EditData* d, int to, bool extend) {
  to = std::max(0, std::min(to, (int)d->text.size()));
  d->caret = to;
  // With extend the anchor stays put, and the stretch between it and the caret becomes the
  // selection.
  if (!extend) d->anchor = to;
  KeepCaretVisible(h, d);
  ControlRedraw(h);
}

// Typed text beyond ASCII comes as UTF-8: the caret steps over, and
// Delete and Backspace take, a whole character where the bytes form one
// (other bytes count one each, as Windows-1252 text has them).
int CharBytes(const std::string& s, int i) {
  unsigned c = (unsigned char)s[(size_t)i];
  // The first byte tells the length and the following ones must confirm it: C3 A9 counts as 2, but
  // E9 before a plain letter counts as 1. The index must lie inside the string.
  int n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
  if (n == 1 || i + n > (int)s.size()) return 1;
  for (int k = 1; k < n; k++)
    if (((unsigned char)s[(size_t)(i + k)] & 0xC0) != 0x80) return 1;
  return n;
}
int NextChar(const std::string& s, int i) {
  return i >= (int)s.size() ? (int)s.size() : i + CharBytes(s, i);
}
int PrevChar(const std::string& s, int i) {
  // Looks for a character that starts 2 to 4 bytes back and ends exactly here. In the bytes 61 C3
  // A9, offset 3 steps back to 1; when none fits, it steps back one byte.
  for (int back = 2; back <= 4; back++)
    if (i - back >= 0 && CharBytes(s, i - back) == back) return i - back;
  return i > 0 ? i - 1 : 0;
}

// The text given at creation is the field's first text.
LRESULT OnNcCreate(HWND h, WPARAM wp, LPARAM lp) {
  // Must come first, as this call makes the record that Data then finds.
  LRESULT r = ControlDefProc(kEdit, h, WM_NCCREATE, wp, lp);
  EditData* d = Data(h);
  const CREATESTRUCT* cs = (const CREATESTRUCT*)lp;
  // The name can be a resource number instead of a pointer, and that must not be read as text.
  if (d && cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) d->text = cs->lpszName;
  return r;
}

// Text set by the program is cut to the limit and sends no EN_CHANGE; the caret returns to the
// start.
LRESULT OnSetText(HWND h, EditData* d, LPARAM lp) {
  d->text = lp ? (const char*)lp : "";
  if ((int)d->text.size() > d->limit) d->text.resize((size_t)d->limit);
  d->caret = d->anchor = 0;
  d->scroll = 0;
  SyncText(h, d);
  ControlRedraw(h);
  return TRUE;
}

LRESULT OnFocus(HWND h, EditData* d, UINT msg, WPARAM wp, LPARAM lp) {
  // Losing the focus in the middle of a drag ends it and gives the mouse back.
  if (msg == WM_KILLFOCUS) ControlStopTracking(d);
  ControlDefProc(kEdit, h, msg, wp, lp);
  NotifyParent(h, msg == WM_SETFOCUS ? EN_SETFOCUS : EN_KILLFOCUS);
  return 0;
}

LRESULT OnButtonDown(HWND h, EditData* d, WPARAM wp, LPARAM lp) {
  if (GetFocus() != h) SetFocus(h);
  int i = IndexAt(h, *d, GET_X_LPARAM(lp));
  Move(h, d, i, (wp & MK_SHIFT) != 0);
  d->tracking = true;
  // The capture keeps the moves and the release coming when the mouse leaves the field, so the
  // drag is sure to see its end.
  SetCapture(h);
  return 0;
}

// A double click selects the whole text.
LRESULT OnDoubleClick(HWND h, EditData* d) {
  d->anchor = 0;
  d->caret = (int)d->text.size();
  KeepCaretVisible(h, d);
  ControlRedraw(h);
  return 0;
}

// Left and Right first collapse a selection to its near end, unless Shift
// extends it.
void Step(HWND h, EditData* d, bool right, bool shift) {
  if (!shift && d->caret != d->anchor) {
    int a = std::min(d->caret, d->anchor), b = std::max(d->caret, d->anchor);
    Move(h, d, right ? b : a, false);
  } else {
    Move(h, d, right ? NextChar(d->text, d->caret) : PrevChar(d->text, d->caret), shift);
  }
}

// Delete takes the selection or the character after the caret, Backspace
// the selection or the one before it.
void Erase(HWND h, EditData* d, bool back) {
  if (!DeleteSelection(d)) {
    // With nothing to erase on that side, it returns before Changed and the parent hears nothing.
    if (back ? d->caret == 0 : d->caret >= (int)d->text.size()) return;
    int from = back ? PrevChar(d->text, d->caret) : d->caret;
    int to = back ? d->caret : NextChar(d->text, d->caret);
    d->text.erase((size_t)from, (size_t)(to - from));
    d->caret = d->anchor = from;
  }
  Changed(h, d);
}

LRESULT OnKeyDown(HWND h, EditData* d, WPARAM wp, LPARAM lp) {
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool readOnly = (Style(h) & ES_READONLY) != 0;
  switch (wp) {
    case VK_LEFT: Step(h, d, false, shift); return 0;
    case VK_RIGHT: Step(h, d, true, shift); return 0;
    case VK_HOME: Move(h, d, 0, shift); return 0;
    case VK_END: Move(h, d, (int)d->text.size(), shift); return 0;
    case VK_DELETE:
    case VK_BACK:
      // A read-only field still swallows the key.
      if (!readOnly) Erase(h, d, wp == VK_BACK);
      return 0;
  }
  return DefWindowProc(h, WM_KEYDOWN, wp, lp);
}

LRESULT OnChar(HWND h, EditData* d, WPARAM wp) {
  unsigned char c = (unsigned char)wp;
  if (c < ' ' || c == 127) return 0;  // control characters are handled as keys
  if (Style(h) & ES_READONLY) return 0;
  if (Style(h) & ES_UPPERCASE) c = (unsigned char)toupper(c);
  if (Style(h) & ES_LOWERCASE) c = (unsigned char)tolower(c);
  // The selection goes before the limit is tested, so typing over selected text works in a full
  // field.
  bool had = DeleteSelection(d);
  if ((int)d->text.size() >= d->limit) {
    // The text can still be too long after the deletion if the limit was lowered meanwhile. The
    // character is refused, but the deletion has happened and must be reported.
    if (had) Changed(h, d);
    MessageBeep(0);
    return 0;
  }
  d->text.insert(d->text.begin() + d->caret, (char)c);
  d->caret = d->anchor = d->caret + 1;
  Changed(h, d);
  return 0;
}

LRESULT OnSetSel(HWND h, EditData* d, LPARAM lp) {
  int n = (int)d->text.size();
  int a = (SHORT)LOWORD(lp), b = (SHORT)HIWORD(lp);
  if (LOWORD(lp) == 0xFFFF) {  // no selection: keep the caret
    d->anchor = d->caret;
  } else {
    // A negative or too large end means the end of the text: start 0 and end -1 select all of it.
    if (b < 0 || b > n) b = n;
    if (a < 0 || a > n) a = n;
    d->anchor = a;
    d->caret = b;
  }
  KeepCaretVisible(h, d);
  ControlRedraw(h);
  return TRUE;
}

LRESULT EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // Handled before the lookup, because the record does not exist yet.
  if (msg == WM_NCCREATE) return OnNcCreate(h, wp, lp);
  EditData* d = Data(h);
  if (!d) return ControlDefProc(kEdit, h, msg, wp, lp);
  switch (msg) {
    // DLGC_HASSETSEL tells the dialog code that the field understands EM_SETSEL.
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETTEXT: return OnSetText(h, d, lp);
    case WM_SETFOCUS:
    case WM_KILLFOCUS: return OnFocus(h, d, msg, wp, lp);
    case WM_LBUTTONDOWN: return OnButtonDown(h, d, wp, lp);
    case WM_LBUTTONDBLCLK: return OnDoubleClick(h, d);
    case WM_MOUSEMOVE:
      if (d->tracking) Move(h, d, IndexAt(h, *d, GET_X_LPARAM(lp)), true);
      return 0;
    case WM_LBUTTONUP:
      ControlStopTracking(d);
      return 0;
    case WM_KEYDOWN: return OnKeyDown(h, d, wp, lp);
    case WM_CHAR: return OnChar(h, d, wp);
    case EM_GETSEL: return MAKELONG(std::min(d->caret, d->anchor), std::max(d->caret, d->anchor));
    case EM_SETSEL: return OnSetSel(h, d, lp);
    case EM_LIMITTEXT:
      // Zero restores the full 30000. Text already in the field is not cut.
      d->limit = wp ? (int)std::min<WPARAM>(wp, 30000) : 30000;
      return 0;
  }
  return ControlDefProc(kEdit, h, msg, wp, lp);
}

const ControlClass kEdit = {"EDIT", CS_GLOBALCLASS | CS_DBLCLKS, IDC_IBEAM, EditProc,
                            ControlMake<EditData>, Paint, 0};

}  // namespace

void RegisterEditClass() { RegisterControl(kEdit); }
