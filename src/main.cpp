// Zelwave's main(): the program's arguments become its command line, one
// word each; "--help", "--version" and the screenshot mode with its options
// are answered here, every other word goes to the program as it is.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "document/EditState.h"
#include "document/Title.h"
#include "oleserver/OleServer.h"
#include "platform/backend/backend.h"
#include "platform/gdi/gdi.h"
#include "platform/help/help.h"
#include "platform/kernel/resource.h"
#include "platform/user/internal.h"
#include "platform/user/menu.h"
#include "platform/user/session.h"
#include "platform/user/user.h"
#include "platform/user/windowcore.h"
#include "shell/Shell.h"

// The build gives the project's version; a bare compile falls back to this.
#ifndef ZELWAVE_VERSION
#define ZELWAVE_VERSION "0.1.0"
#endif

static void Usage(FILE* out) {
  fprintf(out,
          "Usage: zelwave [FILE.WAV]\n"
          "       zelwave -Embedding [FILE.WAV]\n"
          "       zelwave --screenshot OUT.png [OPTIONS] [FILE.WAV]\n"
          "\n"
          "Zelwave records, plays and edits sounds kept as WAVE files.\n"
          "\n"
          "  FILE.WAV              open this sound\n"
          "  -Embedding            start for a container, hidden (also /Embedding)\n"
          "  --screenshot OUT.png  start without a display, write a picture of the\n"
          "                        main window to OUT.png and end; message boxes on\n"
          "                        the way are printed on standard error and\n"
          "                        answered with their default button; no file is\n"
          "                        saved unless a command asks for it\n"
          "  --help                show this help and end\n"
          "  --version             show the version and end\n"
          "\n"
          "Options of the screenshot mode, applied in this order:\n"
          "  --embedded            show the File menu as while editing a sound for\n"
          "                        another program (Update, Save Copy As, Exit & Return)\n"
          "  --select FROM:TO      select from FROM to TO seconds with the mouse\n"
          "  --command ID          send menu command ID to the main window (may be\n"
          "                        given more than once; 104 records, 112 cuts)\n"
          "  --dialog about|format picture the About box or the Default Recording\n"
          "                        Format dialog instead, then cancel it\n"
          "  --dialog help         picture the help window at the recording format's\n"
          "                        topic, as that dialog's Help button opens it\n"
          "  --menu file|edit|options|help\n"
          "                        picture the main window with that menu pulled down\n");
}

// ---- The screenshot mode -----------------------------------------------------

struct ShotOptions {
  const char* out = nullptr;
  bool embedded = false;
  bool select = false;
  double selectFrom = 0, selectTo = 0;
  std::vector<int> commands;
  std::string dialog;  // "about" or "format"
  int menu = -1;       // bar position of the menu to pull down
};

static ShotOptions g_shot;
static bool g_pictureTaken = false;
static bool g_pictureFailed = false;

// Screenshot mode waits for nobody: a modal window that opens says what it
// holds on standard error and is answered with its default button (then
// Cancel, then a close, should it stay).
static HWND g_lastModal = 0;
static int g_tries = 0;

static std::string TextOf(HWND h) {
  char buf[1024] = "";
  GetWindowText(h, buf, sizeof buf);
  return buf;
}

static std::string DialogCaption() {
  if (g_shot.dialog == "about") return "About Zelwave";
  if (g_shot.dialog == "format") return "Default Recording Format";
  return std::string();
}

// The main window with the open pop-ups laid over it where the screen
// shows them, on a plain background where they reach past it.
static bool SaveWithMenus(const char* out) {
  HWND pops[8];
  int n = MenuOpenPopups(pops, 8);
  WindowPaintTreeNow(MainWindow);
  for (int i = 0; i < n; i++) WindowPaintTreeNow(pops[i]);
  struct Piece {
    const GdiSurface* s;
    int x, y;
  };
  std::vector<Piece> pieces;
  auto origin = [](HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    POINT off = WindowSurfaceOffset(h);
    return POINT{r.left + off.x, r.top + off.y};
  };
  POINT base = origin(MainWindow);
  const GdiSurface* main = WindowSurface(MainWindow);
  if (!main) return false;
  pieces.push_back({main, 0, 0});
  for (int i = 0; i < n; i++) {
    const GdiSurface* s = WindowSurface(pops[i]);
    POINT o = origin(pops[i]);
    if (s) pieces.push_back({s, o.x - base.x, o.y - base.y});
  }
  int left = 0, top = 0, right = 0, bottom = 0;
  for (const Piece& p : pieces) {
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x + p.s->width);
    bottom = std::max(bottom, p.y + p.s->height);
  }
  int w = right - left, h = bottom - top;
  std::vector<uint32_t> canvas((size_t)w * h, 0xFFFFFFFFu);
  for (const Piece& p : pieces)
    for (int y = 0; y < p.s->height; y++)
      for (int x = 0; x < p.s->width; x++)
        canvas[(size_t)(p.y - top + y) * w + (p.x - left + x)] =
            p.s->pixels[(size_t)y * p.s->stride + x];
  return GdiWritePng(out, canvas.data(), w, h, w);
}

static bool AnswerModal(HWND modal) {
  // A pulled-down menu: picture it, then leave the menu.
  if (MenuIsTracking()) {
    if (g_shot.menu >= 0 && !g_pictureTaken && !g_pictureFailed) {
      if (SaveWithMenus(g_shot.out))
        g_pictureTaken = true;
      else
        g_pictureFailed = true;
    }
    if (g_tries++ > 8) return false;
    PostMessage(MainWindow, WM_KEYDOWN, VK_ESCAPE, 0);
    return true;
  }
  if (modal != g_lastModal) {
    g_lastModal = modal;
    g_tries = 0;
    std::string text;
    for (HWND c = GetWindow(modal, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      char cls[32] = "";
      GetClassName(c, cls, sizeof cls);
      if (strcasecmp(cls, "STATIC") != 0) continue;
      std::string t = TextOf(c);
      if (t.empty()) continue;
      for (char& ch : t)
        if (ch == '\n' || ch == '\r') ch = ' ';
      if (!text.empty()) text += " ";
      text += t;
    }
    std::string caption = TextOf(modal);
    bool pictured = !g_shot.dialog.empty() && caption == DialogCaption() && !g_pictureTaken;
    if (pictured) {
      if (SaveWindowPng(modal, g_shot.out))
        g_pictureTaken = true;
      else
        g_pictureFailed = true;
      // A pictured dialog changes nothing: it is cancelled.
      g_tries = 1;
    } else {
      fprintf(stderr, "zelwave: %s: %s\n", caption.c_str(), text.c_str());
    }
  }
  switch (g_tries++) {
    case 0: {
      LRESULT def = SendMessage(modal, DM_GETDEFID, 0, 0);
      WORD id = HIWORD(def) ? LOWORD(def) : IDOK;
      PostMessage(modal, WM_COMMAND, id, 0);
      break;
    }
    case 1: PostMessage(modal, WM_COMMAND, IDCANCEL, 0); break;
    case 2: PostMessage(modal, WM_CLOSE, 0, 0); break;
    default: PostQuitMessage(1); break;
  }
  return true;
}

// Runs what is queued (painting included) until nothing is left.
static bool RunQueued() {
  MSG msg;
  for (int n = 0; n < 100000 && PeekMessage(&msg, 0, 0, 0, PM_REMOVE); n++) {
    if (msg.message == WM_QUIT) return false;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return true;
}

static HWND FindChildOfClass(HWND parent, const char* cls) {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char name[64] = "";
    GetClassName(c, name, sizeof name);
    if (strcasecmp(name, cls) == 0) return c;
    if (HWND d = FindChildOfClass(c, cls)) return d;
  }
  return 0;
}

// Where a point of `child` lies on the main window's surface.
static POINT OnMainSurface(HWND child, int x, int y) {
  POINT p{x, y};
  ClientToScreen(child, &p);
  RECT r;
  GetWindowRect(MainWindow, &r);
  POINT off = WindowSurfaceOffset(MainWindow);
  return POINT{p.x - r.left - off.x, p.y - r.top - off.y};
}

// Drags across the waveform view from one time to another, the way a
// person selects.
static bool SelectWithMouse(double from, double to) {
  HWND view = FindChildOfClass(MainWindow, WAVEFORM_CLASS);
  const WaveEditState& ws = EditState;
  if (!view || !ws.lpFormat || ws.dataLength == 0) {
    fprintf(stderr, "zelwave: --select needs a sound to select in\n");
    return false;
  }
  RECT c;
  GetClientRect(view, &c);
  int width = c.right - c.left;
  DWORD avg = 0;  // the format record's bytes per second, at offset 8
  memcpy(&avg, ws.lpFormat + 8, sizeof avg);
  double perSecond = (double)avg;
  auto column = [&](double t) {
    double col = t * perSecond / (double)ws.dataLength * width;
    return (int)std::clamp(col + 0.5, 0.0, (double)width - 1);
  };
  int y = (c.bottom - c.top) / 2;
  POINT a = OnMainSurface(view, column(std::min(from, to)), y);
  POINT b = OnMainSurface(view, column(std::max(from, to)), y);
  InputMouse(MainWindow, a.x, a.y, WM_MOUSEMOVE);
  InputMouse(MainWindow, a.x, a.y, WM_LBUTTONDOWN);
  RunQueued();
  for (int i = 1; i <= 8; i++) {
    InputMouse(MainWindow, a.x + (b.x - a.x) * i / 8, a.y, WM_MOUSEMOVE);
    RunQueued();
  }
  InputMouse(MainWindow, b.x, b.y, WM_LBUTTONUP);
  return RunQueued();
}

static bool PullDownMenu(int pos) {
  RECT item;
  if (!MenuBarItemScreenRect(MainWindow, pos, &item)) {
    fprintf(stderr, "zelwave: the menu bar has no menu %d\n", pos + 1);
    return false;
  }
  RECT r;
  GetWindowRect(MainWindow, &r);
  POINT off = WindowSurfaceOffset(MainWindow);
  int x = (item.left + item.right) / 2 - r.left - off.x;
  int y = (item.top + item.bottom) / 2 - r.top - off.y;
  g_tries = 0;
  InputMouse(MainWindow, x, y, WM_MOUSEMOVE);
  InputMouse(MainWindow, x, y, WM_LBUTTONDOWN);
  bool running = RunQueued();
  InputMouse(MainWindow, x, y, WM_LBUTTONUP);
  return RunQueued() && running;
}

static int Screenshot(const std::vector<std::string>& words) {
  if (!PlatformInitWith("headless")) {
    fprintf(stderr, "zelwave: the headless display does not start\n");
    return 1;
  }
  RegisterResourceTable(&g_zelResources);
  SetModalIdleHook(AnswerModal);
  const char* out = g_shot.out;
  int rc = 1;
  if (ZelwaveStart(ZEL_HINSTANCE, 0, words, SW_SHOWNORMAL)) {
    bool running = RunQueued();
    if (running && MainWindow && g_shot.embedded) {
      SetEmbeddedMenus();
      running = RunQueued();
    }
    if (running && MainWindow && g_shot.select)
      running = SelectWithMouse(g_shot.selectFrom, g_shot.selectTo);
    for (int id : g_shot.commands) {
      if (!running || !MainWindow) break;
      PostMessage(MainWindow, WM_COMMAND, (WPARAM)id, 0);
      running = RunQueued();
    }
    if (running && MainWindow && g_shot.dialog == "help") {
      // What the format dialog's Help button sends; the help window is no
      // modal loop, so it is pictured once it stands.
      PostMessage(MainWindow, WM_COMMAND, 1, MAKELPARAM(0, 203));
      running = RunQueued();
      if (running && HelpWindow()) {
        if (SaveWindowPng(HelpWindow(), out))
          g_pictureTaken = true;
        else
          g_pictureFailed = true;
        WinHelp(MainWindow, nullptr, HELP_QUIT, 0);
        running = RunQueued();
      }
    } else if (running && MainWindow && !g_shot.dialog.empty()) {
      PostMessage(MainWindow, WM_COMMAND, g_shot.dialog == "about" ? 118 : 116, 0);
      running = RunQueued();
    }
    if (running && MainWindow && g_shot.menu >= 0) running = PullDownMenu(g_shot.menu);
    if (running && MainWindow) {
      bool asked = !g_shot.dialog.empty() || g_shot.menu >= 0;
      if (asked ? g_pictureTaken : SaveWindowPng(MainWindow, out))
        rc = 0;
      else if (asked && !g_pictureFailed)
        fprintf(stderr, "zelwave: the %s did not open\n", g_shot.menu >= 0 ? "menu" : "dialog");
      else
        fprintf(stderr, "zelwave: cannot write %s\n", out);
      // The normal road out: the close, the server's revocation, its
      // release, the settings, the window's end.  What the picture showed
      // is not saved over anybody's file.
      DocumentDirty = 0;
      SendMessage(MainWindow, WM_CLOSE, 0, 0);
      RunQueued();
    }
    ZelwaveEnd();
  } else {
    fprintf(stderr, "zelwave: the program did not start\n");
  }
  PlatformShutdown();
  return rc;
}

static bool ParseSelection(const char* text, double* from, double* to) {
  char* end = nullptr;
  *from = strtod(text, &end);
  if (end == text || *end != ':') return false;
  const char* second = end + 1;
  *to = strtod(second, &end);
  return end != second && *end == 0 && *from >= 0 && *to >= 0;
}

int main(int argc, char** argv) {
  std::vector<std::string> words;
  bool shotOption = false;
  for (int i = 1; i < argc; i++) {
    std::string w = argv[i];
    if (w.rfind("--", 0) != 0) {
      words.push_back(w);
      continue;
    }
    if (w == "--help") {
      Usage(stdout);
      return 0;
    }
    if (w == "--version") {
      printf("zelwave %s\n", ZELWAVE_VERSION);
      return 0;
    }
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (w == "--screenshot") {
      if (!value) {
        fprintf(stderr, "zelwave: --screenshot needs the name of the PNG file to write\n");
        return 2;
      }
      g_shot.out = argv[++i];
      continue;
    }
    if (w == "--embedded") {
      g_shot.embedded = shotOption = true;
      continue;
    }
    if (w == "--select" || w == "--command" || w == "--dialog" || w == "--menu") {
      if (!value) {
        fprintf(stderr, "zelwave: %s needs a value (see zelwave --help)\n", w.c_str());
        return 2;
      }
      i++;
      shotOption = true;
      bool ok = true;
      if (w == "--select") {
        ok = ParseSelection(value, &g_shot.selectFrom, &g_shot.selectTo);
        g_shot.select = true;
      } else if (w == "--command") {
        char* end = nullptr;
        long id = strtol(value, &end, 10);
        ok = end != value && *end == 0 && id > 0 && id < 65536;
        g_shot.commands.push_back((int)id);
      } else if (w == "--dialog") {
        g_shot.dialog = value;
        ok = g_shot.dialog == "about" || g_shot.dialog == "format" || g_shot.dialog == "help";
      } else {
        static const char* const kMenus[] = {"file", "edit", "options", "help"};
        for (int m = 0; m < 4; m++)
          if (strcasecmp(value, kMenus[m]) == 0) g_shot.menu = m;
        ok = g_shot.menu >= 0;
      }
      if (!ok) {
        fprintf(stderr, "zelwave: %s %s: not a value it takes (see zelwave --help)\n", w.c_str(),
                value);
        return 2;
      }
      continue;
    }
    fprintf(stderr, "zelwave: unknown option %s (see zelwave --help)\n", w.c_str());
    return 2;
  }
  if (shotOption && !g_shot.out) {
    fprintf(stderr, "zelwave: the screenshot options need --screenshot OUT.png\n");
    return 2;
  }
  if (!g_shot.dialog.empty() && g_shot.menu >= 0) {
    fprintf(stderr, "zelwave: --dialog and --menu make different pictures; give one\n");
    return 2;
  }
  if (g_shot.out) return Screenshot(words);

  // The display back-end says in one line why it cannot start.
  if (!PlatformInit()) return 1;
  RegisterResourceTable(&g_zelResources);
  // A log-out, `kill` or Ctrl+C asks about unsaved changes and then ends
  // the program the normal way, instead of killing it where it stands.
  SessionEndSignalsInstall();
  int code = ZelwaveMain(ZEL_HINSTANCE, 0, words, SW_SHOWNORMAL);
  SessionEndSignalsRemove();
  PlatformShutdown();
  return code;
}
