// The STATIC class: text (left, centred, right; wrapped or not), icons,
// and the plain rectangles and frames.  Statics draw through a DC clipped
// to the parent, so frames drawn just outside them stay visible.
#include <cstdlib>
#include <map>

#include "platform/user/controls.h"

namespace {

// Each STATIC window has a record in g_statics, keyed by its handle, made at WM_NCCREATE and
// dropped at WM_NCDESTROY. StaticProc stores new fonts and icons there and invalidates the window
// when it must be redrawn; Paint then draws from the record, the style and the window text. The
// low five style bits choose between rectangle, frame, icon and text. Font and icon handles are
// borrowed: nothing here frees them.
struct StaticData {
  HFONT font = 0;
  HICON icon = 0;
};

std::map<HWND, StaticData> g_statics;

// A live window without a record gets one on the spot; a dead handle gives null. The pointer holds
// until WM_NCDESTROY erases the entry, since map nodes do not move.
StaticData* Data(HWND h) {
  auto it = g_statics.find(h);
  if (it != g_statics.end()) return &it->second;
  if (!IsWindow(h)) return nullptr;
  return &g_statics[h];
}

int Kind(HWND h) { return (int)(GetWindowLong(h, GWL_STYLE) & 0x1F); }

// An icon named by the window text: "#500", "500" or a resource number.
HICON IconFromText(HWND h, const std::string& text) {
  const char* p = text.c_str();
  if (*p == '#') p++;
  if (!*p) return 0;
  char* end = nullptr;
  long id = strtol(p, &end, 10);
  // The whole text must be a number from 1 to 65535: "#500" gives 500, while "500a" and "70000"
  // give no icon.
  if (!end || *end || id <= 0 || id > 0xFFFF) return 0;
  HINSTANCE inst = (HINSTANCE)GetWindowWord(h, GWW_HINSTANCE);
  HICON icon = LoadIcon(inst ? inst : ZEL_HINSTANCE, (UINT)id);
  if (!icon) icon = LoadIcon(0, (UINT)id);
  return icon;
}

void FitIcon(HWND h) {
  int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
  if (cx <= 0) cx = 32;
  if (cy <= 0) cy = 32;
  SetWindowPos(h, 0, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A path that does not fit `width` as its last parts after "...", so that
// the folder one is in shows rather than the start every path shares.
std::string PathTail(HDC dc, const std::string& path, int width) {
  if (UiTextWidth(dc, path) <= width) return path;
  // The search starts at 1 to pass over a leading slash: "/a/b/c" is tried as ".../b/c", then as
  // ".../c".
  size_t at = path.find('/', 1);
  std::string last;
  while (at != std::string::npos) {
    std::string tail = "..." + path.substr(at);
    if (UiTextWidth(dc, tail) <= width) return tail;
    last = tail;
    at = path.find('/', at + 1);
  }
  // The shortest tail is returned even if it is still too wide; a path without a further slash
  // comes back whole.
  return last.empty() ? path : last;
}

void Paint(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  StaticData* d = Data(h);
  RECT rc;
  GetClientRect(h, &rc);
  int kind = Kind(h);
  LONG style = GetWindowLong(h, GWL_STYLE);
  switch (kind) {
    case SS_BLACKRECT: UiFill(dc, rc, CLR_DARK); break;
    case SS_GRAYRECT: UiFill(dc, rc, CLR_SHADOW); break;
    case SS_WHITERECT: UiFill(dc, rc, CLR_LIGHT); break;
    case SS_BLACKFRAME: UiFrame(dc, rc, CLR_DARK); break;
    case SS_GRAYFRAME: UiFrame(dc, rc, CLR_SHADOW); break;
    case SS_WHITEFRAME: UiFrame(dc, rc, CLR_LIGHT); break;
    case SS_ICON: {
      HBRUSH bg = ControlColor(h, dc, CTLCOLOR_STATIC);
      FillRect(dc, &rc, bg);
      if (d && d->icon) DrawIcon(dc, 0, 0, d->icon);
      break;
    }
    default: {
      HBRUSH bg = ControlColor(h, dc, CTLCOLOR_STATIC);
      // Read after ControlColor, so that a text colour set on the DC during that call is the one
      // used.
      COLORREF text = GetTextColor(dc);
      FillRect(dc, &rc, bg);
      HGDIOBJ oldFont = SelectObject(dc, d && d->font ? d->font : UiFont());
      SetBkMode(dc, TRANSPARENT);
      UINT fmt = DT_LEFT;
      if (kind == SS_CENTER) fmt = DT_CENTER;
      if (kind == SS_RIGHT) fmt = DT_RIGHT;
      if (kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT) fmt |= DT_WORDBREAK;
      bool prefix = !(style & SS_NOPREFIX);
      std::string s = WindowTextOf(h);
      if (style & SS_PATHELLIPSIS) s = PathTail(dc, s, rc.right);
      // Disabled text is drawn twice, a light copy one pixel down and right and then grey over it,
      // which looks etched.
      if (!IsWindowEnabled(h)) {
        RECT e = rc;
        OffsetRect(&e, 1, 1);
        SetTextColor(dc, CLR_LIGHT);
        UiDrawText(dc, s.c_str(), e, fmt, prefix);
        text = CLR_GRAYTEXT;
      }
      SetTextColor(dc, text);
      UiDrawText(dc, s.c_str(), rc, fmt, prefix);
      SelectObject(dc, oldFont);
    }
  }
  EndPaint(h, &ps);
}

LRESULT StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE:
      g_statics[h] = StaticData();
      return DefWindowProc(h, msg, wp, lp);
    case WM_CREATE:
      if (Kind(h) == SS_ICON) {
        const CREATESTRUCT* cs = (const CREATESTRUCT*)lp;
        // The name can be a resource number in pointer form, which must not be read as a string;
        // it becomes digits for IconFromText.
        std::string name = cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) ? cs->lpszName : "";
        if (cs && cs->lpszName && IS_INTRESOURCE(cs->lpszName))
          name = std::to_string((unsigned)(uintptr_t)cs->lpszName);
        if (StaticData* d = Data(h)) d->icon = IconFromText(h, name);
        if (Data(h) && Data(h)->icon) FitIcon(h);
      }
      return 0;
    case WM_NCDESTROY:
      g_statics.erase(h);
      ControlForget(h);
      return DefWindowProc(h, msg, wp, lp);
    case WM_NCHITTEST:
      // Mouse input passes to the window underneath, so a label catches no clicks.
      return HTTRANSPARENT;
    case WM_PAINT:
      Paint(h);
      return 0;
    case WM_ERASEBKGND:
      // Reports the erase as done, because Paint fills the background of text and icons itself.
      return 1;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(h, msg, wp, lp);
      InvalidateRect(h, nullptr, FALSE);
      return r;
    }
    case WM_ENABLE:
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_SETFONT:
      if (StaticData* d = Data(h)) d->font = (HFONT)wp;
      if (lp) InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_GETFONT: {
      StaticData* d = Data(h);
      return d ? d->font : 0;
    }
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case STM_SETICON: {
      StaticData* d = Data(h);
      if (!d) return 0;
      // The previous icon goes back to the sender and is not destroyed here.
      HICON old = d->icon;
      d->icon = (HICON)wp;
      if (d->icon) FitIcon(h);
      InvalidateRect(h, nullptr, FALSE);
      return old;
    }
    case STM_GETICON: {
      StaticData* d = Data(h);
      return d ? d->icon : 0;
    }
  }
  return DefWindowProc(h, msg, wp, lp);
}

}  // namespace

void RegisterStaticClass() {
  WNDCLASS wc = {};
  wc.style = CS_GLOBALCLASS | CS_PARENTDC;
  wc.lpfnWndProc = StaticProc;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = "STATIC";
  RegisterClass(&wc);
}
