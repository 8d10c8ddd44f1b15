// WinHelp and the help window: the topics of a plain-text help file in a
// list, the chosen topic's text beside it (wrapped, with a scroll bar),
// Contents and Back buttons.  One help window serves the whole program.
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

// One page of help. The two leading spaces stay on a preformatted line, since PageLines recognises
// it by them and leaves it unwrapped.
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

HelpFile g_file;
// Set by MakeWindow and zeroed together when the window is destroyed, so a zero g_wnd means that
// there is no window to update.
HWND g_wnd = 0, g_text = 0, g_bar = 0;
int g_shown = -1;  // index into topics, -1 for the contents page
// Earlier values of g_shown, newest last; -1 for the contents page can be among them.
std::vector<int> g_history;
// Index of the first line of PageLines in view. Callers may set it too high, as Layout lowers it
// to the last useful position.
int g_scroll = 0;

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Opens the file, finding its name without regard to case.
FILE* OpenHelp(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f) return f;
  // The exact name failed, so the directory is searched. A bare name is looked for in "." and
  // "/a.hlp" in "/". If several entries differ only in case, the last one read is taken.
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

// Parses into a local HelpFile and assigns it to out at the end, so a file that cannot be opened
// leaves the caller's data untouched.
bool Load(const std::string& path, HelpFile* out) {
  FILE* f = OpenHelp(path);
  if (!f) return false;
  HelpFile hf;
  hf.path = path;
  std::string para;
  Topic* cur = nullptr;
  auto flush = [&]() {
    if (cur && !para.empty()) cur->paragraphs.push_back(para);
    para.clear();
  };
  char buf[4096];
  size_t total = 0;
  while (fgets(buf, sizeof buf, f)) {
    total += strlen(buf);
    // Past 8 MB reading stops, but the topics parsed so far are kept and the load still succeeds.
    if (total > (8u << 20)) break;  // a help file is text, not a disk image
    std::string line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Comment lines are skipped before the blank-line test, so one inside a paragraph does not
    // split it.
    if (!line.empty() && line[0] == '#') continue;
    if (line.rfind(".TITLE ", 0) == 0) {
      hf.title = Trim(line.substr(7));
      continue;
    }
    if (line.rfind(".CONTENTS ", 0) == 0) {
      hf.contents = (DWORD)strtoul(line.c_str() + 10, nullptr, 10);
      continue;
    }
    if (line.rfind(".TOPIC ", 0) == 0) {
      // flush writes through cur, so it must run before push_back, which may move the topics and
      // leave cur dangling. cur is taken again right after.
      flush();
      Topic t;
      char* end = nullptr;
      // ".TOPIC 12 Printing" gives context 12, with end just after the digits and the rest trimmed
      // to "Printing". With no title the topic is named "Topic 12".
      t.context = (DWORD)strtoul(line.c_str() + 7, &end, 10);
      t.title = Trim(end ? end : "");
      if (t.title.empty()) t.title = "Topic " + std::to_string(t.context);
      hf.topics.push_back(t);
      cur = &hf.topics.back();
      continue;
    }
    // Text before the first .TOPIC belongs to no topic and is dropped.
    if (!cur) continue;
    if (Trim(line).empty()) {
      flush();
    } else if (line.rfind("  ", 0) == 0) {
      // The paragraph being gathered has to be stored first, or it would end up after this
      // preformatted line.
      flush();
      cur->paragraphs.push_back(line);
    } else {
      // Plain lines are joined with single spaces until something flushes them. Being trimmed, the
      // result cannot begin with two spaces and pass for preformatted text.
      para += (para.empty() ? "" : " ") + Trim(line);
    }
  }
  flush();
  fclose(f);
  *out = hf;
  return true;
}

// The first topic with the number wins when several share it. The -1 for an unknown number is also
// what Show takes as the contents page.
int TopicIndex(DWORD context) {
  for (size_t i = 0; i < g_file.topics.size(); i++)
    if (g_file.topics[i].context == context) return (int)i;
  return -1;
}

// Lines of the page shown now, for the width of the text pane.
std::vector<std::pair<std::string, bool>> PageLines(HDC dc, int width) {
  std::vector<std::pair<std::string, bool>> out;  // text, is a heading
  if (g_shown < 0) {
    out.push_back({g_file.title + ": Contents", true});
    out.push_back({"", false});
    out.push_back({"Choose a topic from the list.", false});
    return out;
  }
  const Topic& t = g_file.topics[(size_t)g_shown];
  out.push_back({t.title, true});
  out.push_back({"", false});
  for (const std::string& p : t.paragraphs) {
    if (p.rfind("  ", 0) == 0) {
      out.push_back({p, false});
      continue;
    }
    for (const std::string& l : UiLayout(dc, p, width, true)) out.push_back({l, false});
    // A blank line follows each wrapped paragraph but not a preformatted line, so consecutive
    // preformatted lines stay together.
    out.push_back({"", false});
  }
  return out;
}

void Layout();

// Switches the page and starts it at the top. The page being left goes onto the history before the
// Back button's state is worked out from it. Showing the current page again adds no history entry.
void Show(int index, bool remember) {
  if (remember && index != g_shown) g_history.push_back(g_shown);
  g_shown = index;
  g_scroll = 0;
  if (g_wnd) {
    SendDlgItemMessage(g_wnd, HELP_ID_TOPICS, LB_SETCURSEL, (WPARAM)(index < 0 ? -1 : index), 0);
    EnableWindow(GetDlgItem(g_wnd, HELP_ID_BACK), !g_history.empty());
    Layout();
    InvalidateRect(g_text, nullptr, TRUE);
  }
}

int LineHeight() { return UiLineHeight(UiFont()) + 1; }

void Layout() {
  // g_wnd is assigned when CreateWindow returns, so a WM_SIZE arriving during creation ends here,
  // before the controls exist.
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
  // In a client area 560 wide with a 16-pixel bar, the list gets 186, the text starts at 198 and
  // is 560 - 198 - 6 - 16 = 340 wide. The lower bounds keep sizes positive in a tiny window.
  int tx = listW + 12, tw = std::max(20, (int)rc.right - tx - 6 - bw), th = std::max(10, (int)rc.bottom - top - 6);
  MoveWindow(g_text, tx, top, tw, th, TRUE);
  MoveWindow(g_bar, tx + tw, top, bw, th, TRUE);
  // The scroll range follows the page's length.
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, UiFont());
  int lines = (int)PageLines(dc, tw - 12).size();
  SelectObject(dc, old);
  DeleteDC(dc);
  int visible = std::max(1, (th - 8) / LineHeight());
  // With 30 lines and room for 22, the last top line is 8. A longer pane or shorter page can lower
  // this, so g_scroll is clamped again on every layout.
  int maxTop = std::max(0, lines - visible);
  g_scroll = std::min(g_scroll, maxTop);
  // The range is kept at 1 or more even when everything fits; the bar is disabled in that case.
  SetScrollRange(g_bar, SB_CTL, 0, std::max(1, maxTop), FALSE);
  SetScrollPos(g_bar, SB_CTL, g_scroll, TRUE);
  EnableWindow(g_bar, maxTop > 0);
}

LRESULT TextProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT rc;
    GetClientRect(h, &rc);
    RECT in = UiSunkenField(dc, rc);
    UiFill(dc, in, CLR_WINDOW);
    HGDIOBJ old = SelectObject(dc, UiFont());
    SetBkMode(dc, TRANSPARENT);
    // Keeps a last line that is only partly in view from painting over the sunken border.
    IntersectClipRect(dc, in.left, in.top, in.right, in.bottom);
    auto lines = PageLines(dc, in.right - in.left - 12);
    int y = in.top + 4;
    for (size_t i = (size_t)std::max(0, g_scroll); i < lines.size() && y < in.bottom; i++) {
      SetTextColor(dc, lines[i].second ? RGB(0, 0, 128) : CLR_TEXT);
      UiDrawLine(dc, in.left + 6, y, lines[i].first, -1);
      if (lines[i].second)
        UiHLine(dc, in.left + 6, in.left + 6 + UiTextWidth(dc, lines[i].first), y + LineHeight() - 1,
                RGB(0, 0, 128));
      y += LineHeight();
    }
    SelectObject(dc, old);
    EndPaint(h, &ps);
    return 0;
  }
  // WM_PAINT fills the field itself, so erasing beforehand would only add flicker.
  if (msg == WM_ERASEBKGND) return 1;
  return DefWindowProc(h, msg, wp, lp);
}

LRESULT HelpProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE:
      Layout();
      return 0;
    case WM_COMMAND: {
      // The control id comes in wp and the notification code in the high word of lp.
      WORD id = (WORD)wp, code = HIWORD(lp);
      if (id == HELP_ID_CONTENTS) {
        Show(TopicIndex(g_file.contents), true);
      } else if (id == HELP_ID_BACK && !g_history.empty()) {
        int back = g_history.back();
        // The entry is removed before Show, which enables Back according to what is left. Passing
        // false keeps the page being left from being pushed again.
        g_history.pop_back();
        Show(back, false);
      } else if (id == HELP_ID_TOPICS && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
        int i = (int)SendDlgItemMessage(h, HELP_ID_TOPICS, LB_GETCURSEL, 0, 0);
        // A double click on the topic already shown is ignored, so it does not scroll the page
        // back to its top.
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
        // Any value beyond the last line will do, because Layout below clamps it to the real end.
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
      return 0;
    case WM_DESTROY:
      // Clearing the handles makes the next WinHelp call build a new window instead of using
      // destroyed ones.
      g_wnd = g_text = g_bar = 0;
      return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

// The help window belongs to the window it was asked from (its top-level):
// a desktop keeps it over that window and closes it with it.
// Esc closes the help window whichever of its controls has the keyboard
// (the topic list after a click, a button): the controls pass it on.
std::map<HWND, WNDPROC> g_controlProcs;

// Stands in front of a control's own procedure, which is looked up by window, and hands on
// everything except Esc.
LRESULT ControlProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto it = g_controlProcs.find(h);
  if (it == g_controlProcs.end()) return DefWindowProc(h, msg, wp, lp);
  WNDPROC own = it->second;
  if (msg == WM_KEYDOWN && wp == VK_ESCAPE && g_wnd) {
    // This destroys the control as well, and its WM_NCDESTROY erases the map entry, so neither
    // `it` nor the window may be used afterwards.
    DestroyWindow(g_wnd);
    return 0;
  }
  // The entry goes with the window, so a later window with the same handle cannot pick up an old
  // procedure. `own` was copied earlier because this invalidates `it`.
  if (msg == WM_NCDESTROY) g_controlProcs.erase(it);
  return CallWindowProc(own, h, msg, wp, lp);
}

void PassEscape(HWND control) {
  g_controlProcs[control] = (WNDPROC)SetWindowLongPtr(control, GWL_WNDPROC, (LPARAM)ControlProc);
}

bool MakeWindow(HWND owner) {
  if (g_wnd && IsWindow(g_wnd)) return true;
  RegisterControlClasses();
  WNDCLASS wc = {};
  WNDCLASS probe;
  // The classes outlive the window, so they are registered on the first opening and found here on
  // later ones.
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
  g_text = CreateWindow("ZelHelpText", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, g_wnd,
                        (HMENU)HELP_ID_TEXT, ZEL_HINSTANCE, nullptr);
  g_bar = CreateWindow("SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_VERT, 0, 0, 10, 10, g_wnd,
                       (HMENU)(HELP_ID_TEXT + 1), ZEL_HINSTANCE, nullptr);
  if (!c || !b || !l || !g_text || !g_bar) {
    // WM_DESTROY clears the three handles, so a half-built window leaves none behind.
    DestroyWindow(g_wnd);
    return false;
  }
  ControlSetSunken(l, true);
  // These are the controls with WS_TABSTOP; Esc sent to the help window itself is handled in
  // HelpProc.
  for (HWND control : {c, b, l}) PassEscape(control);
  return true;
}

// Titles are added in topic order to a list without sorting, so a list index is also an index into
// topics. Show and the selection handler depend on that.
void FillTopics() {
  SendDlgItemMessage(g_wnd, HELP_ID_TOPICS, LB_RESETCONTENT, 0, 0);
  for (const Topic& t : g_file.topics)
    SendDlgItemMessage(g_wnd, HELP_ID_TOPICS, LB_ADDSTRING, 0, (LPARAM)t.title.c_str());
  SetWindowText(g_wnd, (g_file.title + " Help").c_str());
}

}  // namespace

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
  // History survives only when the same path is asked for again while the window is open, since
  // its entries are indexes into that file's topics.
  bool same = hf.path == g_file.path && g_wnd;
  g_file = hf;
  if (!same) g_history.clear();
  if (!MakeWindow(hwnd)) return FALSE;
  // The list must be filled before Show selects a row in it.
  FillTopics();
  BOOL ok = TRUE;
  int index = TopicIndex(g_file.contents);
  // An unknown context keeps the contents index, so the window still opens there while the call
  // returns FALSE.
  if (command == HELP_CONTEXT) {
    int t = TopicIndex(data);
    if (t < 0)
      ok = FALSE;
    else
      index = t;
  }
  Show(index, same);  // a new file starts without history
  ShowWindow(g_wnd, SW_SHOWNORMAL);
  UpdateWindow(g_wnd);
  return ok;
}

HWND HelpWindow() { return g_wnd && IsWindow(g_wnd) ? g_wnd : 0; }

// The index is checked against the topics before use. A result of 0 can mean no window, the
// contents page or a topic numbered 0.
DWORD HelpShownContext() {
  if (!HelpWindow() || g_shown < 0 || g_shown >= (int)g_file.topics.size()) return 0;
  return g_file.topics[(size_t)g_shown].context;
}

const char* HelpShownTitle() {
  if (!HelpWindow() || g_shown < 0 || g_shown >= (int)g_file.topics.size()) return "";
  return g_file.topics[(size_t)g_shown].title.c_str();
}
