// Open and Save As: a modal dialog over the caller's window with the
// file name field, the matching files, the sub-folders and the filter
// list.  Names are found without regard to case, the way the program's
// files were always found; the folder shown is the dialog's own, so the
// process's current directory stays where it was.
#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/commdlg/commdlg.h"
#include "platform/user/controls.h"
#include "platform/user/user.h"

namespace {

// Run checks the caller's record, works out the filters and the starting folder, and shows the
// dialog; FileDlgProc then handles its messages. Each way of naming something leads to Accept,
// which either changes the folder or filter and keeps the dialog open, or yields a full path.
// Finish writes that path into the record and closes the dialog with 1, the only result that Run
// reports as success. The FileDlg on Run's stack carries the state of one dialog, while the error
// code and the last folder outlive it.
DWORD g_error = 0;
// The folder of the file last chosen: where the next dialog starts when
// the caller names none, as if the dialog had moved the current directory
// there (it never does: the program keeps its scratch files there).
std::string g_lastDir;

// Belongs to Run and is reached by the dialog through DWL_USER, so it must live until the modal
// call returns. `dir` is an absolute path; `pattern` is the chosen filter or a wildcard typed in
// its place.
struct FileDlg {
  OPENFILENAME* ofn;
  bool save;
  std::string dir;
  std::vector<std::pair<std::string, std::string>> filters;  // description, patterns
  std::string pattern;
};

const DWORD V = WS_CHILD | WS_VISIBLE;
// Sizes and positions are in dialog units. Each label stands just before the field it names, and
// the height of the combo box includes its dropped list.
const ResDialogItem kItems[] = {
    {"STATIC", "File &Name:", 1090, 6, 6, 90, 9, V | SS_LEFT},
    {"EDIT", "", FD_NAME, 6, 16, 90, 12, V | WS_BORDER | WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL},
    {"LISTBOX", "", FD_FILES, 6, 32, 90, 68, V | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY},
    {"STATIC", "&Directories:", 1091, 110, 6, 92, 9, V | SS_LEFT},
    {"STATIC", "", FD_PATH, 110, 16, 92, 9, V | SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_PATHELLIPSIS},
    {"LISTBOX", "", FD_DIRS, 110, 32, 92, 68, V | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY},
    {"STATIC", "List Files of &Type:", 1089, 6, 104, 90, 9, V | SS_LEFT},
    {"COMBOBOX", "", FD_TYPES, 6, 114, 90, 40, V | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST},
    {"BUTTON", "OK", IDOK, 208, 6, 50, 14, V | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON},
    {"BUTTON", "Cancel", IDCANCEL, 208, 24, 50, 14, V | WS_TABSTOP | BS_PUSHBUTTON},
};

// stat follows symbolic links, so a link to a folder counts as a folder.
bool IsDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

std::string Join(const std::string& dir, const std::string& name) {
  // Root is written without a doubled separator: "/" and "a" give "/a", not "//a". An empty folder
  // means root as well.
  if (dir.empty() || dir == "/") return "/" + name;
  return dir + "/" + name;
}

// "." and ".." and doubled separators taken out of an absolute path.
std::string Tidy(const std::string& path) {
  // Works on the text alone, without looking at the disk: "/a//b/../c/." becomes "/a/c". A ".." at
  // the root is ignored, and the result has no trailing slash unless it is the root itself.
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string seg = path.substr(i, j - i);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (auto& s : parts) out += "/" + s;
  return out.empty() ? "/" : out;
}

// The entry of `dir` named `name` regardless of case (the exact one first).
std::string MatchCase(const std::string& dir, const std::string& name) {
  // When nothing matches, or the folder cannot be read, the name comes back as typed, so a new
  // file keeps the case the user gave it.
  if (Exists(Join(dir, name))) return name;
  DIR* d = opendir(dir.c_str());
  if (!d) return name;
  std::string found = name;
  while (dirent* e = readdir(d))
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  closedir(d);
  return found;
}

// An absolute, tidied path with each part matched regardless of case.
std::string Resolve(const std::string& path) {
  // Every part is looked up in the folder already resolved. With "/music/takes" on disk,
  // "/Music/TAKES/new" becomes "/music", then "/music/takes", then "/music/takes/new". A part that
  // does not exist stays as typed.
  std::string t = Tidy(path);
  std::string out = "/";
  size_t i = 1;
  while (i < t.size()) {
    size_t j = t.find('/', i);
    if (j == std::string::npos) j = t.size();
    std::string seg = MatchCase(out, t.substr(i, j - i));
    out = Join(out == "/" ? "" : out, seg);
    i = j + 1;
  }
  return out;
}

// Brackets do not count, so take[1].wav is taken as a file name.
bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Patterns separated by ';' match without regard to case ("*.WAV" lists take1.wav).
bool Matches(const std::string& patterns, const char* name) {
  size_t i = 0;
  while (i <= patterns.size()) {
    size_t j = patterns.find(';', i);
    if (j == std::string::npos) j = patterns.size();
    std::string p = patterns.substr(i, j - i);
    while (!p.empty() && p[0] == ' ') p.erase(0, 1);
    // fnmatch would demand a dot in the name; here "*.*" means all files, including those without
    // an extension.
    if (p == "*.*") p = "*";
    // Empty patterns, as from a trailing ';', match nothing.
    if (!p.empty() && fnmatch(p.c_str(), name, FNM_CASEFOLD | FNM_PERIOD) == 0) return true;
    i = j + 1;
  }
  return false;
}

bool LessNoCase(const std::string& a, const std::string& b) {
  int c = strcasecmp(a.c_str(), b.c_str());
  // Names that differ only in case are ordered by their exact bytes, so the list does not depend
  // on the order in which the folder is read.
  return c != 0 ? c < 0 : a < b;
}

void Fill(HWND dlg, FileDlg* fd) {
  std::vector<std::string> files, dirs;
  DIR* d = opendir(fd->dir.c_str());
  // A folder that cannot be read shows no entries, but "[..]" is still added below as a way out.
  if (d) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      if (n[0] == '.') continue;  // hidden
      std::string full = Join(fd->dir, n);
      // Sub-folders are listed whatever the filter says; only files have to match it.
      if (IsDir(full))
        dirs.push_back(n);
      else if (Matches(fd->pattern, n.c_str()))
        files.push_back(n);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end(), LessNoCase);
  std::sort(dirs.begin(), dirs.end(), LessNoCase);
  SendDlgItemMessage(dlg, FD_FILES, LB_RESETCONTENT, 0, 0);
  for (auto& f : files) SendDlgItemMessage(dlg, FD_FILES, LB_ADDSTRING, 0, (LPARAM)f.c_str());
  SendDlgItemMessage(dlg, FD_DIRS, LB_RESETCONTENT, 0, 0);
  // The parent entry is added by hand, and left out at the root, which has no parent.
  if (fd->dir != "/") SendDlgItemMessage(dlg, FD_DIRS, LB_ADDSTRING, 0, (LPARAM) "[..]");
  for (auto& s : dirs) {
    // SelectedDir takes these brackets off again.
    std::string item = "[" + s + "]";
    SendDlgItemMessage(dlg, FD_DIRS, LB_ADDSTRING, 0, (LPARAM)item.c_str());
  }
  SetDlgItemText(dlg, FD_PATH, fd->dir.c_str());
}

void Warn(HWND dlg, const std::string& text) {
  char title[128] = "";
  GetWindowText(dlg, title, sizeof title);
  MessageBox(dlg, text.c_str(), title, MB_OK | MB_ICONEXCLAMATION);
}

// Shows folder `path`; the name field gets the filter back, selected, so
// that a name typed next replaces it.  `focusName` moves the keyboard to
// that field (the folder list keeps it when it was the list's own Enter).
void EnterDir(HWND dlg, FileDlg* fd, const std::string& path, bool focusName) {
  // `path` may be fd->dir itself, when only the filter has changed. Callers set fd->pattern before
  // the call, since both the file list and the name field take it from there.
  fd->dir = path;
  Fill(dlg, fd);
  HWND name = GetDlgItem(dlg, FD_NAME);
  SetWindowText(name, fd->pattern.c_str());
  if (focusName) SetFocus(name);
  SendMessage(name, EM_SETSEL, 0, MAKELPARAM(0, -1));
}

std::string SelectedDir(HWND dlg) {
  LRESULT i = SendDlgItemMessage(dlg, FD_DIRS, LB_GETCURSEL, 0, 0);
  // An empty result means no selection, or an entry too long for the buffer; callers then do
  // nothing.
  if (i < 0) return std::string();
  char buf[1024] = "";
  if (SendDlgItemMessage(dlg, FD_DIRS, LB_GETTEXTLEN, (WPARAM)i, 0) >= (LRESULT)sizeof buf) return "";
  SendDlgItemMessage(dlg, FD_DIRS, LB_GETTEXT, (WPARAM)i, (LPARAM)buf);
  std::string s = buf;
  // Only the outer pair goes: "[..]" becomes "..", which Resolve turns into the parent folder.
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  return s;
}

// Takes the typed name: a pattern, a folder, or the file.  Returns true
// when the dialog may close with the path in `out`.
bool Accept(HWND dlg, FileDlg* fd, std::string* out) {
  HWND focus = GetFocus();
  // Enter in the folder list arrives as OK too, and there it opens the selected folder instead of
  // taking the typed name.
  if (focus == GetDlgItem(dlg, FD_DIRS)) {
    std::string s = SelectedDir(dlg);
    if (!s.empty()) EnterDir(dlg, fd, Resolve(Join(fd->dir, s)), false);
    return false;
  }
  char buf[1024] = "";
  GetDlgItemText(dlg, FD_NAME, buf, sizeof buf);
  std::string text = buf;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text[0] == ' ') text.erase(0, 1);
  if (text.empty()) return false;
  // Only "~" alone or before a slash means the home folder; "~x" remains an ordinary name.
  if (text[0] == '~' && (text.size() == 1 || text[1] == '/')) {
    const char* home = getenv("HOME");
    if (home) text = std::string(home) + text.substr(1);
  }
  // A relative name starts from the folder shown, not from the process's current directory.
  std::string full = text[0] == '/' ? text : Join(fd->dir, text);
  size_t slash = full.rfind('/');
  // A slash is always found, as `full` is absolute here. "/a.wav" has it at 0, and its parent must
  // be "/" rather than an empty string.
  std::string parent = slash == 0 ? "/" : full.substr(0, slash);
  std::string name = full.substr(slash + 1);
  // Tested before anything is looked up, since a pattern names no entry. The filter changes only
  // once the folder is known to exist, so a bad path leaves the old one in force.
  if (HasWildcard(name)) {
    std::string p = Resolve(parent);
    if (!IsDir(p)) {
      Warn(dlg, parent + "\nPath does not exist.\nPlease verify the correct path was given.");
      return false;
    }
    fd->pattern = name;
    EnterDir(dlg, fd, p, true);
    return false;
  }
  std::string resolved = Resolve(full);
  if (IsDir(resolved)) {
    EnterDir(dlg, fd, resolved, true);
    return false;
  }
  std::string rparent = Resolve(parent);
  if (!IsDir(rparent)) {
    Warn(dlg, parent + "\nPath does not exist.\nPlease verify the correct path was given.");
    return false;
  }
  if (name.empty() || name == "." || name == "..") return false;
  // Any dot counts as an extension: with "wav" as the default, "take" becomes "take.wav" and
  // "take.1" stays. This comes before MatchCase so that "TAKE" can find an existing take.wav.
  if (name.find('.') == std::string::npos && fd->ofn->lpstrDefExt && *fd->ofn->lpstrDefExt)
    name += std::string(".") + fd->ofn->lpstrDefExt;
  name = MatchCase(rparent, name);
  std::string path = Join(rparent == "/" ? "" : rparent, name);
  bool exists = Exists(path);
  DWORD fl = fd->ofn->Flags;
  // Without OFN_FILEMUSTEXIST, Open also returns the path of a file that is not there.
  if (!fd->save && (fl & OFN_FILEMUSTEXIST) && !exists) {
    Warn(dlg, name + "\nFile not found.\nPlease verify the correct filename was given.");
    return false;
  }
  // `path` has the case found on disk, so saving as Take1.wav asks about an existing take1.wav.
  // Any answer but Yes keeps the dialog open.
  if (fd->save && exists && (fl & OFN_OVERWRITEPROMPT)) {
    char title[128] = "";
    GetWindowText(dlg, title, sizeof title);
    std::string q = path + " already exists.\nDo you want to replace it?";
    if (MessageBox(dlg, q.c_str(), title, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return false;
  }
  *out = path;
  return true;
}

void Finish(HWND dlg, FileDlg* fd, const std::string& path) {
  OPENFILENAME* o = fd->ofn;
  // The terminator needs room as well: a path of 259 characters just fits 260. The second limit is
  // there because the offsets below are 16-bit. On failure the caller's buffer is left as it was.
  if (path.size() + 1 > o->nMaxFile || path.size() > 0xFFFF) {
    g_error = FNERR_BUFFERTOOSMALL;
    EndDialog(dlg, 0);
    return;
  }
  memcpy(o->lpstrFile, path.c_str(), path.size() + 1);
  size_t slash = path.rfind('/');
  o->nFileOffset = (WORD)(slash + 1);
  size_t dot = path.rfind('.');
  // The dot must come after the last slash, or a folder's dot would count. "/a/b.wav" gives name
  // offset 3 and extension offset 5; "/a.b/c" has no extension and gives 6, its terminator.
  o->nFileExtension = (WORD)((dot != std::string::npos && dot > slash) ? dot + 1 : path.size());
  if (o->lpstrFileTitle && o->nMaxFileTitle > 0) {
    std::string title = path.substr(slash + 1);
    // A title too long for its buffer is cut, not reported as an error.
    size_t n = std::min((size_t)o->nMaxFileTitle - 1, title.size());
    memcpy(o->lpstrFileTitle, title.data(), n);
    o->lpstrFileTitle[n] = 0;
  }
  LRESULT t = SendDlgItemMessage(dlg, FD_TYPES, CB_GETCURSEL, 0, 0);
  // Back to counting from 1. Without filters nothing is selected, and the caller's value stays.
  if (t >= 0) o->nFilterIndex = (DWORD)t + 1;
  if (!(o->Flags & OFN_NOCHANGEDIR)) g_lastDir = slash == 0 ? "/" : path.substr(0, slash);
  EndDialog(dlg, 1);
}

BOOL FileDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      FileDlg* fd = (FileDlg*)lp;
      // Stored for later messages; WM_COMMAND does nothing while this is still null.
      SetWindowLongPtr(dlg, DWL_USER, lp);
      DialogCenter(dlg, fd->ofn->hwndOwner);
      for (auto& f : fd->filters)
        SendDlgItemMessage(dlg, FD_TYPES, CB_ADDSTRING, 0, (LPARAM)f.first.c_str());
      DWORD idx = fd->ofn->nFilterIndex ? fd->ofn->nFilterIndex - 1 : 0;
      // An index past the last pair falls back to the first: 3 with two pairs becomes 2 here, then
      // 0.
      if (idx >= fd->filters.size()) idx = 0;
      if (!fd->filters.empty()) {
        SendDlgItemMessage(dlg, FD_TYPES, CB_SETCURSEL, idx, 0);
        fd->pattern = fd->filters[idx].second;
      }
      std::string initial = fd->ofn->lpstrFile ? fd->ofn->lpstrFile : "";
      std::string name = initial;
      size_t slash = initial.rfind('/');
      if (slash != std::string::npos) {
        // A folder in the initial name takes precedence over the starting folder if it exists, and
        // a relative one is counted from it. The slash is kept for absolute names so that "/x.wav"
        // leaves "/" and not an empty path.
        std::string p = Resolve(initial[0] == '/' ? initial.substr(0, slash + 1)
                                                  : Join(fd->dir, initial.substr(0, slash)));
        if (IsDir(p)) fd->dir = p;
        name = initial.substr(slash + 1);
      }
      // A wildcard in the initial name replaces the selected filter; with neither, all files are
      // listed.
      if (HasWildcard(name)) fd->pattern = name;
      if (fd->pattern.empty()) fd->pattern = "*";
      Fill(dlg, fd);
      SetDlgItemText(dlg, FD_NAME, name.empty() ? fd->pattern.c_str() : name.c_str());
      return TRUE;
    }
    case WM_COMMAND: {
      FileDlg* fd = (FileDlg*)GetWindowLongPtr(dlg, DWL_USER);
      if (!fd) return FALSE;
      // The notification code comes from the high word of lp, not of wp.
      WORD id = (WORD)wp, code = HIWORD(lp);
      switch (id) {
        case IDOK: {
          std::string path;
          if (Accept(dlg, fd, &path)) Finish(dlg, fd, path);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dlg, 0);
          return TRUE;
        case FD_FILES:
          if (code == LBN_SELCHANGE || code == LBN_DBLCLK) {
            LRESULT i = SendDlgItemMessage(dlg, FD_FILES, LB_GETCURSEL, 0, 0);
            char buf[1024] = "";
            // A name too long for the buffer leaves the name field unchanged.
            if (i >= 0 && SendDlgItemMessage(dlg, FD_FILES, LB_GETTEXTLEN, (WPARAM)i, 0) < 1024) {
              SendDlgItemMessage(dlg, FD_FILES, LB_GETTEXT, (WPARAM)i, (LPARAM)buf);
              SetDlgItemText(dlg, FD_NAME, buf);
            }
            if (code == LBN_DBLCLK) {
              // Accept looks at the focus first, and with it on the folder list would open a
              // folder instead of taking this file.
              SetFocus(GetDlgItem(dlg, FD_NAME));
              std::string path;
              if (Accept(dlg, fd, &path)) Finish(dlg, fd, path);
            }
          }
          return TRUE;
        case FD_DIRS:
          if (code == LBN_DBLCLK) {
            std::string s = SelectedDir(dlg);
            if (!s.empty()) EnterDir(dlg, fd, Resolve(Join(fd->dir, s)), true);
          }
          return TRUE;
        case FD_TYPES:
          if (code == CBN_SELCHANGE) {
            LRESULT t = SendDlgItemMessage(dlg, FD_TYPES, CB_GETCURSEL, 0, 0);
            if (t >= 0 && (size_t)t < fd->filters.size()) {
              fd->pattern = fd->filters[(size_t)t].second;
              // The folder is read again with the new filter, which also replaces any typed name.
              // The keyboard stays with the filter list.
              EnterDir(dlg, fd, fd->dir, false);
            }
          }
          return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

BOOL Run(OPENFILENAME* ofn, bool save) {
  // Cleared at the start, so that a plain cancel leaves 0.
  g_error = 0;
  if (!ofn || ofn->lStructSize == 0) {
    g_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
    g_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  FileDlg fd;
  fd.ofn = ofn;
  fd.save = save;
  // Filter pairs, bounded so a missing final terminator cannot run away.
  if (ofn->lpstrFilter) {
    const char* p = ofn->lpstrFilter;
    // "Wave\0*.wav\0\0" gives one pair and leaves p on the final NUL, which ends the loop. At most
    // 64 pairs are read.
    for (int guard = 0; *p && guard < 64; guard++) {
      std::string desc = p;
      p += desc.size() + 1;
      // A description without a pattern ends the list and is dropped.
      if (!*p) break;
      std::string pat = p;
      p += pat.size() + 1;
      fd.filters.push_back({desc, pat});
    }
  }
  char cwd[4096];
  const std::string here = getcwd(cwd, sizeof cwd) ? cwd : "/";
  std::string dir = here;
  // The starting folder is the current directory, then the last one used, then lpstrInitialDir,
  // each replacing the one before only if it exists. A relative lpstrInitialDir is counted from
  // the current directory, not from the last folder.
  if (!g_lastDir.empty() && IsDir(g_lastDir)) dir = g_lastDir;
  if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir) {
    std::string want = ofn->lpstrInitialDir[0] == '/' ? ofn->lpstrInitialDir
                                                       : Join(here, ofn->lpstrInitialDir);
    std::string r = Resolve(want);
    if (IsDir(r)) dir = r;
  }
  fd.dir = dir;
  ResDialog tpl = {};
  tpl.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  tpl.cx = 264;
  tpl.cy = 134;
  tpl.caption = ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open");
  tpl.fontName = "MS Sans Serif";
  tpl.pointSize = 8;
  tpl.count = (WORD)(sizeof kItems / sizeof kItems[0]);
  tpl.items = kItems;
  // A window handle that is no longer valid is treated as no owner.
  HWND owner = ofn->hwndOwner && IsWindow(ofn->hwndOwner) ? ofn->hwndOwner : 0;
  int r = DialogBoxIndirect(ofn->hInstance ? ofn->hInstance : ZEL_HINSTANCE, &tpl, owner,
                            FileDlgProc, (LPARAM)&fd);
  // A negative result means the dialog could not be run; an error already set is kept.
  if (r < 0 && !g_error) g_error = CDERR_INITIALIZATION;
  return r == 1;
}

}  // namespace

BOOL GetOpenFileName(OPENFILENAME* ofn) { return Run(ofn, false); }
void CommDlgForgetFolder() { g_lastDir.clear(); }
BOOL GetSaveFileName(OPENFILENAME* ofn) { return Run(ofn, true); }
// Reading does not clear the code; it stays until the next Open or Save As begins.
DWORD CommDlgExtendedError() { return g_error; }
