// WinHelp and the help window: the topics of a plain-text help file in a
// list, the chosen topic's text beside it (wrapped, with a scroll bar),
// Contents and Back buttons.  The contents page links to every topic (a
// click, or Tab and Enter, opens one).  One help window serves the whole
// program.
#include "platform/help/help.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/user/controls.h"
#include "platform/user/user.h"

namespace {

// One topic of the help file. `context` is the number a caller passes to WinHelp to reach it. Load
// gives a topic without a title the name "Topic <number>", so `title` is not empty for a loaded
// topic; LinkRect relies on this when it strips the indent from a link line.
struct Topic {
  DWORD context = 0;
  std::string title;
  std::vector<std::string> paragraphs;  // a paragraph starting with "  " is shown as it is
};

struct HelpFile {
  std::string path;
  std::string title = "Help";
  DWORD contents = 0;  // context of the contents topic (0: the list only)
  std::vector<Topic> topics;
};

// The state of the one help window. `g_shown`, `g_history` and the list box rows are all indexes
// into `g_file.topics`, so replacing `g_file` with another file's topics must go with a cleared
// history and a call to Show.
HelpFile g_file;
HWND g_wnd = 0, g_text = 0, g_bar = 0;
int g_shown = -1;  // index into topics, -1 for the contents page
// Pages left behind, the latest last; -1 stands for the contents page here too.
std::vector<int> g_history;
// Index of the first page line visible in the text pane. Layout caps it at the last useful
// position, so other code may set it too high as long as Layout runs afterwards.
int g_scroll = 0;
int g_focusLink = 0;  // the link the keyboard is on, on a page with links

// Strips spaces, tabs and carriage returns from both ends; a string holding nothing else comes
// back empty.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Opens the file, finding its name without regard to case.
FILE* OpenHelp(const std::string& path) {
  // The exact name is tried first, so the directory is scanned only when that fails. For
  // "docs/APP.HLP" the scan covers "docs" and accepts "app.hlp". If several entries differ only in
  // case, the last one read wins.
  FILE* f = fopen(path.c_str(), "rb");
  if (f) return f;
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* d = opendir(dir.c_str());
  if (!d) return nullptr;
  std::string found;
  while (dirent* e = readdir(d))
    if (strcasecmp(e->d_name, name.c_str()) == 0) found = e->d_name;
  closedir(d);
  return found.empty() ? nullptr : fopen((dir + "/" + found).c_str(), "rb");
}

// Parses the text line by line into a local HelpFile and copies it to `out` only at the end, so a
// file that cannot be opened leaves `out` as it was. A line starting with '#' is skipped without
// ending the paragraph around it.
bool Load(const std::string& path, HelpFile* out) {
  FILE* f = OpenHelp(path);
  if (!f) return false;
  HelpFile hf;
  hf.path = path;
  std::string para;
  Topic* cur = nullptr;
  // Ends the paragraph being gathered and gives it to the current topic. It has to run before
  // `cur` moves to a new topic and once after the loop, or a topic's last paragraph would be lost
  // or land in the next topic.
  auto flush = [&]() {
    if (cur && !para.empty()) cur->paragraphs.push_back(para);
    para.clear();
  };
  char buf[4096];
  size_t total = 0;
  while (fgets(buf, sizeof buf, f)) {
    total += strlen(buf);
    // Passing 8 MiB is not an error: reading stops and the topics gathered so far are kept.
    if (total > (8u << 20)) break;  // a help file is text, not a disk image
    std::string line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty() && line[0] == '#') continue;
    // rfind with position 0 can only match at the start of the line, so this is a prefix test.
    if (line.rfind(".TITLE ", 0) == 0) {
      hf.title = Trim(line.substr(7));
      continue;
    }
    if (line.rfind(".CONTENTS ", 0) == 0) {
      hf.contents = (DWORD)strtoul(line.c_str() + 10, nullptr, 10);
      continue;
    }
    if (line.rfind(".TOPIC ", 0) == 0) {
      flush();
      Topic t;
      char* end = nullptr;
      // strtoul leaves `end` just after the number, and the rest is the title: ".TOPIC 12
      // Printing" gives context 12 and "Printing", while ".TOPIC 12" alone gives "Topic 12".
      t.context = (DWORD)strtoul(line.c_str() + 7, &end, 10);
      t.title = Trim(end ? end : "");
      if (t.title.empty()) t.title = "Topic " + std::to_string(t.context);
      hf.topics.push_back(t);
      // Taken afresh after each push_back, because growing the vector may move the topics and
      // leave an older pointer dangling.
      cur = &hf.topics.back();
      continue;
    }
    // Text before the first .TOPIC line belongs to no topic and is dropped.
    if (!cur) continue;
    // Tested before the two-space case, so a line of blanks ends a paragraph instead of becoming a
    // preformatted one.
    if (Trim(line).empty()) {
      flush();
    } else if (line.rfind("  ", 0) == 0) {
      flush();
      cur->paragraphs.push_back(line);
    } else {
      // Source lines are joined with one space, so line breaks in the file do not matter;
      // PageLines wraps the paragraph again to the pane's width.
      para += (para.empty() ? "" : " ") + Trim(line);
    }
  }
  flush();
  fclose(f);
  *out = hf;
  return true;
}

// The first topic with this context wins when several share it; -1 means none, which Show takes as
// the contents page.
int TopicIndex(DWORD context) {
  for (size_t i = 0; i < g_file.topics.size(); i++)
    if (g_file.topics[i].context == context) return (int)i;
  return -1;
}

enum LineKind { kText, kHeading, kLink };
struct PageLine {
  std::string text;
  LineKind kind = kText;
  int topic = -1;  // what a link opens
};

// True for the built-in list page and also for a topic the file names as its contents. `g_shown`
// is used as an index here unless negative, so it must fit the loaded file.
bool OnContents() {
  return g_shown < 0 || (g_file.contents && g_file.topics[(size_t)g_shown].context == g_file.contents);
}

// The topics the page shown now links to: every other topic, in the file's
// order, on the contents page; none elsewhere.
std::vector<int> PageLinks() {
  std::vector<int> links;
  if (!OnContents()) return links;
  // The contents topic does not link to itself, so a link's number can differ from its topic
  // index: with topic 0 shown out of four, links 0, 1, 2 open topics 1, 2, 3.
  for (size_t i = 0; i < g_file.topics.size(); i++)
    if ((int)i != g_shown) links.push_back((int)i);
  return links;
}

// Lines of the page shown now, for the width of the text pane.
std::vector<PageLine> PageLines(HDC dc, int width) {
  std::vector<PageLine> out;
  if (g_shown < 0) {
    out.push_back({g_file.title + ": Contents", kHeading});
    out.push_back({"", kText});
    out.push_back({"Choose a topic:", kText});
    out.push_back({"", kText});
  } else {
    const Topic& t = g_file.topics[(size_t)g_shown];
    out.push_back({t.title, kHeading});
    out.push_back({"", kText});
    for (const std::string& p : t.paragraphs) {
      // Preformatted lines bypass wrapping and get no blank line after them, so consecutive ones
      // stay together as a block.
      if (p.rfind("  ", 0) == 0) {
        out.push_back({p, kText});
        continue;
      }
      for (const std::string& l : UiLayout(dc, p, width, true)) out.push_back({l, kText});
      out.push_back({"", kText});
    }
  }
  // Links are added in PageLinks order. PaintText and LinkRect count link lines to find a link's
  // number, and OpenLink looks that number up in PageLinks, so the orders must agree.
  for (int i : PageLinks()) out.push_back({"    " + g_file.topics[(size_t)i].title, kLink, i});
  return out;
}

void Layout();

// The one place that changes pages. `index` is a topic or -1, and `remember` puts the page being
// left on the history; GoBack passes false, or Back would bounce between two pages.
void Show(int index, bool remember) {
  if (remember && index != g_shown) g_history.push_back(g_shown);
  int left = g_shown;
  // Set before PageLinks and Layout, which both read it. It also means that a selection notice
  // caused by the LB_SETCURSEL below finds the row equal to `g_shown` in HelpProc and does
  // nothing.
  g_shown = index;
  g_scroll = 0;
  // Back on the contents the keyboard is on the link just followed.
  std::vector<int> links = PageLinks();
  // Going back from topic 2 to a list page linking to topics 0 to 3 puts the keyboard on link 2.
  // If the page left is not among the links, the first link is used.
  auto at = std::find(links.begin(), links.end(), left);
  g_focusLink = at == links.end() ? 0 : (int)(at - links.begin());
  if (g_wnd) {
    SendDlgItemMessage(g_wnd, HELP_ID_TOPICS, LB_SETCURSEL, (WPARAM)(index < 0 ? -1 : index), 0);
    EnableWindow(GetDlgItem(g_wnd, HELP_ID_BACK), !g_history.empty());
    Layout();
    InvalidateRect(g_text, nullptr, TRUE);
  }
}

int LineHeight() { return UiLineHeight(UiFont()) + 1; }
const COLORREF kLinkColor = RGB(0, 0, 255);

// Places the controls, then recomputes the scroll range and clamps `g_scroll`. It has to run after
// a change of size, page or scroll position; callers repaint the pane themselves when its text
// changes.
void Layout() {
  // `g_wnd` is still 0 while CreateWindow runs, so a size message arriving then is ignored, as the
  // child controls do not exist yet.
  if (!g_wnd) return;
  RECT rc;
  GetClientRect(g_wnd, &rc);
  int lh = UiLineHeight(UiFont());
  int top = lh + 16;
  int listW = std::max(120, (int)(rc.right / 3));
  MoveWindow(GetDlgItem(g_wnd, HELP_ID_CONTENTS), 6, 6, 80, lh + 8, TRUE);
  MoveWindow(GetDlgItem(g_wnd, HELP_ID_BACK), 92, 6, 80, lh + 8, TRUE);
  MoveWindow(GetDlgItem(g_wnd, HELP_ID_TOPICS), 6, top, listW, std::max(10, (int)rc.bottom - top - 6), TRUE);
  int bw = GetSystemMetrics(SM_CXVSCROLL);
  if (bw <= 0) bw = 16;
  // In a client area 600 wide with a 16-pixel bar, the list takes 200, the pane starts at 212 and
  // is 600 - 212 - 6 - 16 = 366 wide, and the bar ends 6 pixels from the edge. The minimums keep
  // sizes positive in a tiny window.
  int tx = listW + 12, tw = std::max(20, (int)rc.right - tx - 6 - bw), th = std::max(10, (int)rc.bottom - top - 6);
  MoveWindow(g_text, tx, top, tw, th, TRUE);
  MoveWindow(g_bar, tx + tw, top, bw, th, TRUE);
  // The scroll range follows the page's length.
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, UiFont());
  int lines = (int)PageLines(dc, tw - 12).size();
  SelectObject(dc, old);
  DeleteDC(dc);
  // With 30 lines and room for 20, `maxTop` is 10, so the last page ends on the last line. When
  // everything fits it is 0 and the bar is disabled, though its range is kept at least 1 long.
  int visible = std::max(1, (th - 8) / LineHeight());
  int maxTop = std::max(0, lines - visible);
  g_scroll = std::min(g_scroll, maxTop);
  SetScrollRange(g_bar, SB_CTL, 0, std::max(1, maxTop), FALSE);
  SetScrollPos(g_bar, SB_CTL, g_scroll, TRUE);
  EnableWindow(g_bar, maxTop > 0);
}

// The text pane's inside (within its sunken frame) and its lines' place.
RECT TextInside(HWND h) {
  RECT rc;
  GetClientRect(h, &rc);
  InflateRect(&rc, -2, -2);
  return rc;
}
// Lines before `g_scroll` get positions above the pane's inside, so callers must check visibility
// for themselves.
int LineTop(const RECT& in, int line) { return in.top + 4 + (line - std::max(0, g_scroll)) * LineHeight(); }

// Where link `k` of the page lies in the pane (its text's box); empty when
// the page has no such link.
RECT LinkRect(HWND h, int k) {
  RECT in = TextInside(h), r{0, 0, 0, 0};
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, UiFont());
  std::vector<PageLine> lines = PageLines(dc, in.right - in.left - 12);
  int seen = 0;
  for (size_t i = 0; i < lines.size(); i++) {
    // `seen` grows only on link lines, because the first test short-circuits; the line passes when
    // its link number equals `k`.
    if (lines[i].kind != kLink || seen++ != k) continue;
    std::string text = lines[i].text.substr(lines[i].text.find_first_not_of(' '));
    // The indent's width is the full line's width minus that of the bare text, so the box covers
    // only the words. It is 2 pixels wider on each side, which PaintText takes off again for the
    // underline.
    int x = in.left + 6 + UiTextWidth(dc, lines[i].text) - UiTextWidth(dc, text);
    r = RECT{x - 2, LineTop(in, (int)i), x + UiTextWidth(dc, text) + 2, LineTop(in, (int)i) + LineHeight()};
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  return r;
}

// Keeps link `k` in view: the page scrolls so that its line shows.
void ScrollToLink(HWND h, int k) {
  RECT in = TextInside(h), r = LinkRect(h, k);
  if (IsRectEmpty(&r)) return;
  int visible = std::max(1, (int)(in.bottom - in.top - 8) / LineHeight());
  int line = (r.top - (in.top + 4)) / LineHeight() + std::max(0, g_scroll);
  if (line < g_scroll) g_scroll = line;
  else if (line >= g_scroll + visible) g_scroll = line - visible + 1;
  else return;
  Layout();
  InvalidateRect(h, nullptr, TRUE);
}

void OpenLink(int k) {
  std::vector<int> links = PageLinks();
  if (k >= 0 && k < (int)links.size()) Show(links[(size_t)k], true);
}

void GoBack() {
  if (g_history.empty()) return;
  int back = g_history.back();
  g_history.pop_back();
  Show(back, false);
}

// Tab goes round the buttons, the topic list and the text pane, skipping
// what is disabled; in the pane it first steps through the page's links.
void TabFrom(HWND from, bool back) {
  if (!g_wnd) return;
  std::vector<HWND> order = {GetDlgItem(g_wnd, HELP_ID_CONTENTS), GetDlgItem(g_wnd, HELP_ID_BACK),
                             GetDlgItem(g_wnd, HELP_ID_TOPICS), g_text};
  int n = (int)order.size();
  int at = (int)(std::find(order.begin(), order.end(), from) - order.begin());
  // A window outside the ring, such as the frame passing 0, starts just beyond an end: forward
  // reaches the Contents button first, backward the text pane.
  if (at >= n) at = back ? 0 : n - 1;
  for (int step = 1; step <= n; step++) {
    // Adding `n * 2` keeps the sum positive before the remainder: from 0 going back, step 1 gives
    // (0 - 1 + 8) % 4 = 3. The last step returns to the starting control.
    HWND next = order[(size_t)((at + (back ? -step : step) + n * 2) % n)];
    if (!next || !IsWindowEnabled(next)) continue;
    if (next == g_text) {
      int links = (int)PageLinks().size();
      // Entering the pane forward starts at its first link and backward at its last, so Tab order
      // runs through the links in both directions.
      g_focusLink = back ? std::max(0, links - 1) : 0;
      ScrollToLink(g_text, g_focusLink);
    }
    SetFocus(next);
    InvalidateRect(g_text, nullptr, FALSE);
    return;
  }
}

void PaintText(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT rc;
  GetClientRect(h, &rc);
  RECT in = UiSunkenField(dc, rc);
  UiFill(dc, in, CLR_WINDOW);
  HGDIOBJ old = SelectObject(dc, UiFont());
  SetBkMode(dc, TRANSPARENT);
  IntersectClipRect(dc, in.left, in.top, in.right, in.bottom);
  std::vector<PageLine> lines = PageLines(dc, in.right - in.left - 12);
  int link = 0;
  // Lines out of view are walked too, since `link` must count the links scrolled off the top to
  // match `g_focusLink` and LinkRect.
  for (size_t i = 0; i < lines.size(); i++) {
    const PageLine& l = lines[i];
    int y = LineTop(in, (int)i);
    bool shown = (int)i >= g_scroll && y < in.bottom;
    if (l.kind == kLink) {
      if (shown) {
        // Links as a browser shows them: blue, underlined; the one the
        // keyboard is on framed while the pane has the keyboard.
        SetTextColor(dc, kLinkColor);
        UiDrawLine(dc, in.left + 6, y, l.text, -1);
        RECT r = LinkRect(h, link);
        UiHLine(dc, r.left + 2, r.right - 2, y + LineHeight() - 2, kLinkColor);
        if (GetFocus() == h && link == g_focusLink) UiFocusRect(dc, r);
      }
      link++;
      continue;
    }
    if (!shown) continue;
    SetTextColor(dc, l.kind == kHeading ? RGB(0, 0, 128) : CLR_TEXT);
    UiDrawLine(dc, in.left + 6, y, l.text, -1);
    if (l.kind == kHeading)
      UiHLine(dc, in.left + 6, in.left + 6 + UiTextWidth(dc, l.text), y + LineHeight() - 1, RGB(0, 0, 128));
  }
  SelectObject(dc, old);
  EndPaint(h, &ps);
}

LRESULT TextProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      PaintText(h);
      return 0;
    case WM_ERASEBKGND:
      // PaintText fills the whole pane, so a separate erase would only add flicker.
      return 1;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN: {
      SetFocus(h);
      POINT p{(SHORT)LOWORD(lp), (SHORT)HIWORD(lp)};
      int links = (int)PageLinks().size();
      for (int k = 0; k < links; k++) {
        RECT r = LinkRect(h, k);
        // The second test rejects links scrolled above the pane's inside, whose boxes may still
        // reach into its top edge.
        if (PtInRect(&r, p) && r.top >= TextInside(h).top) {
          g_focusLink = k;
          OpenLink(k);
          // OpenLink has changed the page, so the link count taken before the loop no longer
          // applies.
          return 0;
        }
      }
      return 0;
    }
    case WM_KEYDOWN: {
      int links = (int)PageLinks().size();
      bool shift = GetKeyState(VK_SHIFT) < 0;
      switch (wp) {
        case VK_TAB:
          // Tab walks the links and leaves the pane only past the last one, or before the first
          // with Shift. A page without links passes Tab on at once.
          if (links && !shift && g_focusLink + 1 < links) {
            ScrollToLink(h, ++g_focusLink);
          } else if (links && shift && g_focusLink > 0) {
            ScrollToLink(h, --g_focusLink);
          } else {
            TabFrom(h, shift);
            return 0;
          }
          InvalidateRect(h, nullptr, FALSE);
          return 0;
        case VK_DOWN:
        case VK_UP:
          if (!links) {
            SendMessage(g_wnd, WM_VSCROLL, wp == VK_DOWN ? SB_LINEDOWN : SB_LINEUP, 0);
            return 0;
          }
          // Unlike Tab, the arrows stop at the first and last link instead of leaving the pane.
          g_focusLink = std::clamp(g_focusLink + (wp == VK_DOWN ? 1 : -1), 0, links - 1);
          ScrollToLink(h, g_focusLink);
          InvalidateRect(h, nullptr, FALSE);
          return 0;
        case VK_PRIOR:
        case VK_NEXT:
          SendMessage(g_wnd, WM_VSCROLL, wp == VK_NEXT ? SB_PAGEDOWN : SB_PAGEUP, 0);
          return 0;
        case VK_RETURN:
        case VK_SPACE:
          OpenLink(g_focusLink);
          return 0;
        case VK_BACK:
          GoBack();
          return 0;
        case VK_ESCAPE:
          // This destroys the pane as well, being a child of `g_wnd`, so nothing may use `h`
          // afterwards.
          if (g_wnd) DestroyWindow(g_wnd);
          return 0;
      }
      return 0;
    }
  }
  return DefWindowProc(h, msg, wp, lp);
}

LRESULT HelpProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE:
      Layout();
      return 0;
    case WM_COMMAND: {
      // The control's id is in `wp` and the notification code in the high word of `lp`, the 16-bit
      // message layout.
      WORD id = (WORD)wp, code = HIWORD(lp);
      if (id == HELP_ID_CONTENTS) {
        Show(TopicIndex(g_file.contents), true);
      } else if (id == HELP_ID_BACK && !g_history.empty()) {
        GoBack();
      } else if (id == HELP_ID_TOPICS && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
        // The list is filled in file order without LBS_SORT, so a row number is the topic's index.
        // Adding sorting would open the wrong topics.
        int i = (int)SendDlgItemMessage(h, HELP_ID_TOPICS, LB_GETCURSEL, 0, 0);
        if (i >= 0 && i != g_shown) Show(i, true);
      }
      return 0;
    }
    case WM_VSCROLL: {
      int lines = 0, page = 5;
      switch (wp) {
        case SB_LINEUP: lines = -1; break;
        case SB_LINEDOWN: lines = 1; break;
        case SB_PAGEUP: lines = -page; break;
        case SB_PAGEDOWN: lines = page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: g_scroll = (SHORT)LOWORD(lp); break;
        case SB_TOP: g_scroll = 0; break;
        // Deliberately far too large; the Layout call below cuts it to the last useful line.
        case SB_BOTTOM: g_scroll = 1 << 20; break;
        default: return 0;
      }
      g_scroll = std::max(0, g_scroll + lines);
      Layout();
      InvalidateRect(g_text, nullptr, TRUE);
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_ESCAPE) DestroyWindow(h);
      if (wp == VK_TAB) TabFrom(0, GetKeyState(VK_SHIFT) < 0);
      return 0;
    case WM_DESTROY:
      // Cleared however the window is closed, so later calls see that there is none and WinHelp
      // builds a new one.
      g_wnd = g_text = g_bar = 0;
      return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

// The help window belongs to the window it was asked from (its top-level):
// a desktop keeps it over that window and closes it with it.
// Esc closes the help window whichever of its controls has the keyboard
// (the topic list after a click, a button), and Tab moves on from it: the
// controls pass both on.
std::map<HWND, WNDPROC> g_controlProcs;

// Stands in front of the controls' own window procedures, taking Esc and Tab and handing
// everything else to the procedure saved in `g_controlProcs`.
LRESULT ControlProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto it = g_controlProcs.find(h);
  if (it == g_controlProcs.end()) return DefWindowProc(h, msg, wp, lp);
  // Copied out first, because the entry is erased on WM_NCDESTROY while the original procedure
  // must still get that message.
  WNDPROC own = it->second;
  if (msg == WM_KEYDOWN && wp == VK_ESCAPE && g_wnd) {
    DestroyWindow(g_wnd);
    return 0;
  }
  if (msg == WM_KEYDOWN && wp == VK_TAB && g_wnd) {
    TabFrom(h, GetKeyState(VK_SHIFT) < 0);
    return 0;
  }
  if (msg == WM_NCDESTROY) g_controlProcs.erase(it);
  return CallWindowProc(own, h, msg, wp, lp);
}

void PassEscape(HWND control) {
  // SetWindowLongPtr returns the procedure it replaces, which is what ControlProc calls on to.
  g_controlProcs[control] = (WNDPROC)SetWindowLongPtr(control, GWL_WNDPROC, (LPARAM)ControlProc);
}

// Creates the window and its controls unless it is already open. The controls start at a nominal
// 10 by 10 size; the Layout call inside the Show that follows in WinHelp places them.
bool MakeWindow(HWND owner) {
  if (g_wnd && IsWindow(g_wnd)) return true;
  RegisterControlClasses();
  WNDCLASS wc = {};
  WNDCLASS probe;
  // The classes outlast the window, so they are registered only the first time.
  if (!GetClassInfo(0, "ZelHelp", &probe)) {
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = HelpProc;
    wc.hbrBackground = UiBrush(CLR_FACE);
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = "ZelHelp";
    if (!RegisterClass(&wc)) return false;
    WNDCLASS tc = {};
    tc.lpfnWndProc = TextProc;
    tc.hCursor = LoadCursor(0, IDC_ARROW);
    tc.lpszClassName = "ZelHelpText";
    RegisterClass(&tc);
  }
  g_wnd = CreateWindow("ZelHelp", "Help", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 560,
                       380, owner && IsWindow(owner) ? owner : 0, 0, ZEL_HINSTANCE, nullptr);
  if (!g_wnd) return false;
  HWND c = CreateWindow("BUTTON", "&Contents", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 10, 10,
                        g_wnd, (HMENU)HELP_ID_CONTENTS, ZEL_HINSTANCE, nullptr);
  HWND b = CreateWindow("BUTTON", "&Back", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 10, 10, g_wnd,
                        (HMENU)HELP_ID_BACK, ZEL_HINSTANCE, nullptr);
  HWND l = CreateWindow("LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | LBS_NOTIFY, 0, 0, 10, 10,
                        g_wnd, (HMENU)HELP_ID_TOPICS, ZEL_HINSTANCE, nullptr);
  g_text = CreateWindow("ZelHelpText", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 10, 10, g_wnd,
                        (HMENU)HELP_ID_TEXT, ZEL_HINSTANCE, nullptr);
  g_bar = CreateWindow("SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_VERT, 0, 0, 10, 10, g_wnd,
                       (HMENU)(HELP_ID_TEXT + 1), ZEL_HINSTANCE, nullptr);
  if (!c || !b || !l || !g_text || !g_bar) {
    // HelpProc clears the global handles on WM_DESTROY, so a half-built window leaves no stale
    // ones behind.
    DestroyWindow(g_wnd);
    return false;
  }
  ControlSetSunken(l, true);
  // The text pane is left out because TextProc handles Esc and Tab itself.
  for (HWND control : {c, b, l}) PassEscape(control);
  return true;
}

void FillTopics() {
  SendDlgItemMessage(g_wnd, HELP_ID_TOPICS, LB_RESETCONTENT, 0, 0);
  for (const Topic& t : g_file.topics)
    SendDlgItemMessage(g_wnd, HELP_ID_TOPICS, LB_ADDSTRING, 0, (LPARAM)t.title.c_str());
  SetWindowText(g_wnd, (g_file.title + " Help").c_str());
}

}  // namespace

// Loads the file again on each showing command, then opens or reuses the window. HELP_QUIT is
// handled before the file name is checked, so it works without one.
BOOL WinHelp(HWND hwnd, LPCSTR file, UINT command, DWORD data) {
  if (command == HELP_QUIT) {
    if (g_wnd && IsWindow(g_wnd)) DestroyWindow(g_wnd);
    g_wnd = 0;
    g_history.clear();
    return TRUE;
  }
  if (!file || !*file) return FALSE;
  if (command != HELP_CONTEXT && command != HELP_INDEX && command != HELP_HELPONHELP &&
      command != HELP_SETINDEX)
    return FALSE;
  // Loaded into a local first, so a failed load leaves the page now on show untouched.
  HelpFile hf;
  if (!Load(file, &hf)) {
    std::string msg = std::string("Cannot open the help file ") + file + ".";
    MessageBox(hwnd && IsWindow(hwnd) ? hwnd : 0, msg.c_str(), "Help", MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  }
  if (command == HELP_SETINDEX) {
    g_file.contents = data;
    return TRUE;
  }
  // Compared before `g_file` is overwritten. A closed window also counts as a new start, so
  // reopening the same file begins with an empty history.
  bool same = hf.path == g_file.path && g_wnd;
  g_file = hf;
  if (!same) g_history.clear();
  if (!MakeWindow(hwnd)) return FALSE;
  FillTopics();
  BOOL ok = TRUE;
  int index = TopicIndex(g_file.contents);
  if (command == HELP_CONTEXT) {
    // An unknown context still opens the help at its contents page, but the call returns FALSE.
    int t = TopicIndex(data);
    if (t < 0)
      ok = FALSE;
    else
      index = t;
  }
  Show(index, same);  // a new file starts without history
  ShowWindow(g_wnd, SW_SHOWNORMAL);
  // The keyboard starts in the page, on its first link where it has one.
  SetFocus(g_text);
  UpdateWindow(g_wnd);
  return ok;
}

HWND HelpWindow() { return g_wnd && IsWindow(g_wnd) ? g_wnd : 0; }

// Returns 0 both when no help is open and when the built-in list page is shown.
DWORD HelpShownContext() {
  if (!HelpWindow() || g_shown < 0 || g_shown >= (int)g_file.topics.size()) return 0;
  return g_file.topics[(size_t)g_shown].context;
}

// The pointer belongs to the loaded topic and goes stale when WinHelp loads a file again, so
// callers should copy the text if they keep it.
const char* HelpShownTitle() {
  if (!HelpWindow() || g_shown < 0 || g_shown >= (int)g_file.topics.size()) return "";
  return g_file.topics[(size_t)g_shown].title.c_str();
}
