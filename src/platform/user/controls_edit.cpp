// The EDIT class, single-line: a caret, a selection (mouse or Shift with
// the arrows), typing, Backspace, Delete, Home and End, horizontal
// scrolling when the text is wider than the field.
#include <algorithm>
#include <cctype>
#include <map>

#include "platform/user/controls.h"


namespace {

struct EditData {
  std::string text;
  int caret = 0;
  int anchor = 0;
  int scroll = 0;  // pixels of text hidden at the left
  int limit = 30000;
  HFONT font = 0;
  bool focus = false;
  bool tracking = false;
};

std::map<HWND, EditData> g_edits;

EditData* Data(HWND h) {
  auto it = g_edits.find(h);
  if (it != g_edits.end()) return &it->second;
  if (!IsWindow(h)) return nullptr;
  return &g_edits[h];
}

LONG Style(HWND h) { return GetWindowLong(h, GWL_STYLE); }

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
  if (Style(h) & ES_PASSWORD) return std::string(d.text.size(), '*');
  return d.text;
}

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
  if (x < d->scroll) d->scroll = std::max(0, x - w / 3);
  if (x > d->scroll + w - 1) d->scroll = x - w + w / 3;
  if (d->scroll < 0) d->scroll = 0;
}

void Redraw(HWND h) { InvalidateRect(h, nullptr, FALSE); }

void SyncText(HWND h, EditData* d) { DefWindowProc(h, WM_SETTEXT, 0, (LPARAM)d->text.c_str()); }

void Changed(HWND h, EditData* d) {
  SyncText(h, d);
  KeepCaretVisible(h, d);
  Redraw(h);
  NotifyParent(h, EN_UPDATE);
  NotifyParent(h, EN_CHANGE);
}

bool DeleteSelection(EditData* d) {
  int a = std::min(d->caret, d->anchor), b = std::max(d->caret, d->anchor);
  if (a == b) return false;
  d->text.erase((size_t)a, (size_t)(b - a));
  d->caret = d->anchor = a;
  return true;
}

void Paint(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  EditData* d = Data(h);
  if (d) {
    RECT rc;
    GetClientRect(h, &rc);
    HBRUSH bg = ControlColor(h, dc, CTLCOLOR_EDIT);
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
    HGDIOBJ old = SelectObject(dc, d->font ? d->font : UiFont());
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
    int sa = std::min(d->caret, d->anchor), sb = std::max(d->caret, d->anchor);
    if (sa != sb && (d->focus || (GetWindowLong(h, GWL_STYLE) & ES_NOHIDESEL))) {
      int xa = x0 + UiTextWidth(dc, s.substr(0, (size_t)sa));
      int xb = x0 + UiTextWidth(dc, s.substr(0, (size_t)sb));
      RECT sr = {xa, y, xb, y + tm.tmHeight};
      UiFill(dc, sr, CLR_SELBK);
      SetTextColor(dc, CLR_SELTEXT);
      UiDrawLine(dc, xa, y, s.substr((size_t)sa, (size_t)(sb - sa)), -1);
    }
    if (d->focus) {
      int xc = x0 + UiTextWidth(dc, s.substr(0, (size_t)d->caret));
      UiVLine(dc, xc, y, y + tm.tmHeight, CLR_DARK);
    }
    SelectObject(dc, old);
  }
  EndPaint(h, &ps);
}

void Move(HWND h, EditData* d, int to, bool extend) {
  to = std::max(0, std::min(to, (int)d->text.size()));
  d->caret = to;
  if (!extend) d->anchor = to;
  KeepCaretVisible(h, d);
  Redraw(h);
}

// Typed text beyond ASCII comes as UTF-8: the caret steps over, and
// Delete and Backspace take, a whole character where the bytes form one
// (other bytes count one each, as Windows-1252 text has them).
int CharBytes(const std::string& s, int i) {
  unsigned c = (unsigned char)s[(size_t)i];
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
  for (int back = 2; back <= 4; back++)
    if (i - back >= 0 && CharBytes(s, i - back) == back) return i - back;
  return i > 0 ? i - 1 : 0;
}

LRESULT EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE: {
      EditData& d = g_edits[h];
      d = EditData();
      const CREATESTRUCT* cs = (const CREATESTRUCT*)lp;
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) d.text = cs->lpszName;
      return DefWindowProc(h, msg, wp, lp);
    }
    case WM_NCDESTROY:
      g_edits.erase(h);
      ControlForget(h);
      return DefWindowProc(h, msg, wp, lp);
    case WM_PAINT:
      Paint(h);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_ENABLE:
      Redraw(h);
      return 0;
    case WM_SETFONT:
      if (EditData* d = Data(h)) d->font = (HFONT)wp;
      if (lp) Redraw(h);
      return 0;
    case WM_GETFONT: {
      EditData* d = Data(h);
      return d ? d->font : 0;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETTEXT: {
      EditData* d = Data(h);
      if (!d) return FALSE;
      d->text = lp ? (const char*)lp : "";
      if ((int)d->text.size() > d->limit) d->text.resize((size_t)d->limit);
      d->caret = d->anchor = 0;
      d->scroll = 0;
      SyncText(h, d);
      Redraw(h);
      return TRUE;
    }
    case WM_SETFOCUS: {
      EditData* d = Data(h);
      if (d) d->focus = true;
      DialogNoteFocus(h);
      Redraw(h);
      NotifyParent(h, EN_SETFOCUS);
      return 0;
    }
    case WM_KILLFOCUS: {
      EditData* d = Data(h);
      if (d) {
        d->focus = false;
        if (d->tracking) {
          d->tracking = false;
          ReleaseCapture();
        }
      }
      Redraw(h);
      NotifyParent(h, EN_KILLFOCUS);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      EditData* d = Data(h);
      if (!d) return 0;
      if (GetFocus() != h) SetFocus(h);
      int i = IndexAt(h, *d, GET_X_LPARAM(lp));
      Move(h, d, i, (wp & MK_SHIFT) != 0);
      d->tracking = true;
      SetCapture(h);
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      EditData* d = Data(h);
      if (!d) return 0;
      d->anchor = 0;
      d->caret = (int)d->text.size();
      KeepCaretVisible(h, d);
      Redraw(h);
      return 0;
    }
    case WM_MOUSEMOVE: {
      EditData* d = Data(h);
      if (!d || !d->tracking) return 0;
      Move(h, d, IndexAt(h, *d, GET_X_LPARAM(lp)), true);
      return 0;
    }
    case WM_LBUTTONUP: {
      EditData* d = Data(h);
      if (d && d->tracking) {
        d->tracking = false;
        ReleaseCapture();
      }
      return 0;
    }
    case WM_KEYDOWN: {
      EditData* d = Data(h);
      if (!d) return 0;
      bool shift = GetKeyState(VK_SHIFT) < 0;
      bool readOnly = (Style(h) & ES_READONLY) != 0;
      switch (wp) {
        case VK_LEFT:
          if (!shift && d->caret != d->anchor)
            Move(h, d, std::min(d->caret, d->anchor), false);
          else
            Move(h, d, PrevChar(d->text, d->caret), shift);
          return 0;
        case VK_RIGHT:
          if (!shift && d->caret != d->anchor)
            Move(h, d, std::max(d->caret, d->anchor), false);
          else
            Move(h, d, NextChar(d->text, d->caret), shift);
          return 0;
        case VK_HOME:
          Move(h, d, 0, shift);
          return 0;
        case VK_END:
          Move(h, d, (int)d->text.size(), shift);
          return 0;
        case VK_DELETE:
          if (readOnly) return 0;
          if (!DeleteSelection(d)) {
            if (d->caret >= (int)d->text.size()) return 0;
            d->text.erase((size_t)d->caret, (size_t)(NextChar(d->text, d->caret) - d->caret));
          }
          Changed(h, d);
          return 0;
        case VK_BACK:
          if (readOnly) return 0;
          if (!DeleteSelection(d)) {
            if (d->caret == 0) return 0;
            int from = PrevChar(d->text, d->caret);
            d->text.erase((size_t)from, (size_t)(d->caret - from));
            d->caret = d->anchor = from;
          }
          Changed(h, d);
          return 0;
      }
      return DefWindowProc(h, msg, wp, lp);
    }
    case WM_CHAR: {
      EditData* d = Data(h);
      if (!d) return 0;
      unsigned char c = (unsigned char)wp;
      if (c < ' ' || c == 127) return 0;  // control characters are handled as keys
      if (Style(h) & ES_READONLY) return 0;
      if (Style(h) & ES_UPPERCASE) c = (unsigned char)toupper(c);
      if (Style(h) & ES_LOWERCASE) c = (unsigned char)tolower(c);
      bool had = DeleteSelection(d);
      if ((int)d->text.size() >= d->limit) {
        if (had) Changed(h, d);
        MessageBeep(0);
        return 0;
      }
      d->text.insert(d->text.begin() + d->caret, (char)c);
      d->caret = d->anchor = d->caret + 1;
      Changed(h, d);
      return 0;
    }
    case EM_GETSEL: {
      EditData* d = Data(h);
      if (!d) return 0;
      return MAKELONG(std::min(d->caret, d->anchor), std::max(d->caret, d->anchor));
    }
    case EM_SETSEL: {
      EditData* d = Data(h);
      if (!d) return 0;
      int n = (int)d->text.size();
      int a = (SHORT)LOWORD(lp), b = (SHORT)HIWORD(lp);
      if (LOWORD(lp) == 0xFFFF) {  // no selection: keep the caret
        d->anchor = d->caret;
      } else {
        if (b < 0 || b > n) b = n;
        if (a < 0 || a > n) a = n;
        d->anchor = a;
        d->caret = b;
      }
      KeepCaretVisible(h, d);
      Redraw(h);
      return TRUE;
    }
    case EM_LIMITTEXT: {
      EditData* d = Data(h);
      if (d) d->limit = wp ? (int)std::min<WPARAM>(wp, 30000) : 30000;
      return 0;
    }
  }
  return DefWindowProc(h, msg, wp, lp);
}

}  // namespace

void RegisterEditClass() {
  WNDCLASS wc = {};
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  wc.lpfnWndProc = EditProc;
  wc.hCursor = LoadCursor(0, IDC_IBEAM);
  wc.lpszClassName = "EDIT";
  RegisterClass(&wc);
}
