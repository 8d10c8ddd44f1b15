// The STATIC class: text (left, centred, right; wrapped or not), icons,
// and the plain rectangles and frames.  Statics draw through a DC clipped
// to the parent, so frames drawn just outside them stay visible.
#include <cstdlib>

#include "platform/user/controls.h"

namespace {

// Paints labels, filled rectangles, frames and icons, choosing among them by the low bits of the
// window style. The record adds an icon to the common control state; it is loaded at WM_CREATE
// from the window's name or swapped later by STM_SETICON, and both ways resize the window to fit
// it. Text is not kept in the record but read from the window at each paint.
struct StaticData : ControlState {
  HICON icon = 0;
};

extern const ControlClass kStatic;

StaticData* Data(HWND h) { return ControlData<StaticData>(kStatic, h); }

// The low five bits hold one kind as a number, not as flags; options such as SS_NOPREFIX lie above
// them.
int Kind(HWND h) { return (int)(GetWindowLong(h, GWL_STYLE) & 0x1F); }

// An icon named by the window text: "#500", "500" or a resource number.
HICON IconFromText(HWND h, const std::string& text) {
  const char* p = text.c_str();
  if (*p == '#') p++;
  if (!*p) return 0;
  char* end = nullptr;
  long id = strtol(p, &end, 10);
  // The whole text must be a number from 1 to 65535, so "500x", "0" and "70000" give no icon.
  if (!end || *end || id <= 0 || id > 0xFFFF) return 0;
  HINSTANCE inst = (HINSTANCE)GetWindowWord(h, GWW_HINSTANCE);
  HICON icon = LoadIcon(inst ? inst : ZEL_HINSTANCE, (UINT)id);
  // What the program's instance does not have is looked for again with no instance, where the
  // system icons are.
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
  // The search starts at 1 to pass over a leading slash. "/a/bc/def" is tried as ".../bc/def" and
  // then ".../def", and the first that fits is taken.
  size_t at = path.find('/', 1);
  std::string last;
  while (at != std::string::npos) {
    std::string tail = "..." + path.substr(at);
    if (UiTextWidth(dc, tail) <= width) return tail;
    last = tail;
    at = path.find('/', at + 1);
  }
  // When even the shortest tail is too wide it is returned all the same; a path with no further
  // slash comes back whole.
  return last.empty() ? path : last;
}

void Paint(HWND h, HDC dc, ControlState* st) {
  StaticData* d = static_cast<StaticData*>(st);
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
      if (d->icon) DrawIcon(dc, 0, 0, d->icon);
      break;
    }
    default: {
      HBRUSH bg = ControlColor(h, dc, CTLCOLOR_STATIC);
      // Read after ControlColor, since whoever answers the colour message may set the text colour
      // in the DC.
      COLORREF text = GetTextColor(dc);
      FillRect(dc, &rc, bg);
      HGDIOBJ oldFont = SelectObject(dc, ControlFontOf(d));
      SetBkMode(dc, TRANSPARENT);
      UINT fmt = DT_LEFT;
      if (kind == SS_CENTER) fmt = DT_CENTER;
      if (kind == SS_RIGHT) fmt = DT_RIGHT;
      // The remaining text kinds stay left aligned and are not wrapped.
      if (kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT) fmt |= DT_WORDBREAK;
      bool prefix = !(style & SS_NOPREFIX);
      std::string s = WindowTextOf(h);
      if (style & SS_PATHELLIPSIS) s = PathTail(dc, s, rc.right);
      // Disabled text is drawn twice, light and one pixel down and right, then grey on top, which
      // makes it look engraved.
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
}

// An icon static names its icon in its window text.
LRESULT OnCreate(HWND h, StaticData* d, LPARAM lp) {
  if (Kind(h) != SS_ICON) return 0;
  const CREATESTRUCT* cs = (const CREATESTRUCT*)lp;
  // The name can be a small number in place of a pointer; reading that as a string would crash, so
  // it is tested first and turned into digits below.
  std::string name = cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) ? cs->lpszName : "";
  if (cs && cs->lpszName && IS_INTRESOURCE(cs->lpszName))
    name = std::to_string((unsigned)(uintptr_t)cs->lpszName);
  d->icon = IconFromText(h, name);
  if (d->icon) FitIcon(h);
  return 0;
}

// Hands the previous icon back to the sender and destroys nothing. Setting 0 removes the icon and
// keeps the window's size.
LRESULT OnSetIcon(HWND h, StaticData* d, WPARAM wp) {
  HICON old = d->icon;
  d->icon = (HICON)wp;
  if (d->icon) FitIcon(h);
  ControlRedraw(h);
  return old;
}

LRESULT StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  StaticData* d = Data(h);
  if (!d) return ControlDefProc(kStatic, h, msg, wp, lp);
  switch (msg) {
    case WM_CREATE: return OnCreate(h, d, lp);
    // Passes mouse hits on to the window underneath, so a label does not block clicks.
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_SETTEXT: return ControlSetTextRedraw(h, wp, lp);
    case WM_GETDLGCODE: return DLGC_STATIC;
    case STM_SETICON: return OnSetIcon(h, d, wp);
    case STM_GETICON: return d->icon;
  }
  return ControlDefProc(kStatic, h, msg, wp, lp);
}

const ControlClass kStatic = {"STATIC", CS_GLOBALCLASS | CS_PARENTDC, IDC_ARROW, StaticProc,
                              ControlMake<StaticData>, Paint, CTL_NOFOCUS};

}  // namespace

void RegisterStaticClass() { RegisterControl(kStatic); }
