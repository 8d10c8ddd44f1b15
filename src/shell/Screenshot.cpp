// The screenshot mode: the program started on the headless display and
// driven through the platform's automation calls the way a person would
// (a selection dragged across the view, menu commands, a dialog or a menu
// opened), then pictured into a PNG file and closed the normal way.
#include "shell/Screenshot.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/EditState.h"
#include "core/FormatKind.h"
#include "format/Format.h"
#include "platform/backend/backend.h"
#include "platform/help/help.h"
#include "platform/kernel/resource.h"
#include "platform/user/automation.h"
#include "platform/user/user.h"
#include "resources/ResourceIds.h"
#include "shell/Shell.h"
#include "view/WaveformView.h"
#include "wavefile/WaveFile.h"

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
static bool g_shotOption = false;  // an option that needs --screenshot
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

static bool AnswerModal(HWND modal) {
  // A pulled-down menu: picture it, then leave the menu.
  if (AutoMenuIsTracking()) {
    if (g_shot.menu >= 0 && !g_pictureTaken && !g_pictureFailed) {
      if (AutoSaveWindowPng(MainWindow, true, g_shot.out))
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
      if (AutoSaveWindowPng(modal, false, g_shot.out))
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

int SelectionColumn(double seconds, double bytesPerSecond, DWORD length, int width) {
  if (length == 0 || width <= 0) return 0;
  double col = seconds * bytesPerSecond / (double)length * width;
  // The view's last column, `width`, is the end of the sound: a drag
  // stopped short of it could never select up to the end.
  return (int)std::clamp(col + 0.5, 0.0, (double)width);
}

// Drags across the waveform view from one time to another, the way a
// person selects.
static bool SelectWithMouse(double from, double to) {
  HWND view = AutoFindChild(MainWindow, WAVEFORM_CLASS);
  const WaveEditState& ws = EditState;
  if (!view || !ws.lpFormat || ws.dataLength == 0) {
    fprintf(stderr, "zelwave: --select needs a sound to select in\n");
    return false;
  }
  RECT c;
  GetClientRect(view, &c);
  int width = c.right - c.left;
  uint64_t bytes = 0, seconds = 1;
  FormatByteRate(ws.lpFormat, ws.formatSize, &bytes, &seconds);
  double perSecond = (double)bytes / (double)seconds;
  auto column = [&](double t) { return SelectionColumn(t, perSecond, ws.dataLength, width); };
  int y = (c.bottom - c.top) / 2;
  int a = column(std::min(from, to)), b = column(std::max(from, to));
  AutoMouse(view, a, y, WM_MOUSEMOVE);
  AutoMouse(view, a, y, WM_LBUTTONDOWN);
  RunQueued();
  for (int i = 1; i <= 8; i++) {
    AutoMouse(view, a + (b - a) * i / 8, y, WM_MOUSEMOVE);
    RunQueued();
  }
  AutoMouse(view, b, y, WM_LBUTTONUP);
  return RunQueued();
}

static bool PullDownMenu(int pos) {
  RECT item;
  if (!AutoMenuBarItemRect(MainWindow, pos, &item)) {
    fprintf(stderr, "zelwave: the menu bar has no menu %d\n", pos + 1);
    return false;
  }
  int x = (item.left + item.right) / 2, y = (item.top + item.bottom) / 2;
  g_tries = 0;
  AutoMouseAtScreen(MainWindow, x, y, WM_MOUSEMOVE);
  AutoMouseAtScreen(MainWindow, x, y, WM_LBUTTONDOWN);
  bool running = RunQueued();
  AutoMouseAtScreen(MainWindow, x, y, WM_LBUTTONUP);
  return RunQueued() && running;
}

int RunScreenshot(const std::vector<std::string>& words) {
  if (!PlatformInitWith("headless")) {
    fprintf(stderr, "zelwave: the headless display does not start\n");
    return 1;
  }
  RegisterResourceTable(&g_zelResources);
  AutoSetModalHook(AnswerModal);
  OfferTakesAtStart = FALSE;
  const char* out = g_shot.out;
  int rc = 1;
  RecoveryOfferWanted = FALSE;  // the user's leftovers are not ours to answer for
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
      PostMessage(MainWindow, WM_COMMAND, IDM_FORMAT_HELP, MAKELPARAM(0, FORMAT_HELP_NOTIFY));
      running = RunQueued();
      if (running && HelpWindow()) {
        if (AutoSaveWindowPng(HelpWindow(), false, out))
          g_pictureTaken = true;
        else
          g_pictureFailed = true;
        WinHelp(MainWindow, nullptr, HELP_QUIT, 0);
        running = RunQueued();
      }
    } else if (running && MainWindow && !g_shot.dialog.empty()) {
      PostMessage(MainWindow, WM_COMMAND, g_shot.dialog == "about" ? IDM_ABOUT : IDM_RECORDING_FORMAT,
                  0);
      running = RunQueued();
    }
    if (running && MainWindow && g_shot.menu >= 0) running = PullDownMenu(g_shot.menu);
    if (running && MainWindow) {
      bool asked = !g_shot.dialog.empty() || g_shot.menu >= 0;
      if (asked ? g_pictureTaken : AutoSaveWindowPng(MainWindow, false, out))
        rc = 0;
      else if (asked && !g_pictureFailed)
        fprintf(stderr, "zelwave: the %s did not open\n", g_shot.menu >= 0 ? "menu" : "dialog");
      else
        fprintf(stderr, "zelwave: cannot write %s\n", out);
      // The normal road out: the close, the server's revocation, its
      // release, the settings, the window's end.  What the picture showed
      // is not saved over anybody's file.
      SetDocumentDirty(false);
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

int TakeScreenshotOption(int argc, char** argv, int* i) {
  std::string w = argv[*i];
  const char* value = *i + 1 < argc ? argv[*i + 1] : nullptr;
  if (w == "--screenshot") {
    if (!value) {
      fprintf(stderr, "zelwave: --screenshot needs the name of the PNG file to write\n");
      return -1;
    }
    g_shot.out = argv[++*i];
    return 1;
  }
  if (w == "--embedded") {
    g_shot.embedded = g_shotOption = true;
    return 1;
  }
  if (w != "--select" && w != "--command" && w != "--dialog" && w != "--menu") return 0;
  if (!value) {
    fprintf(stderr, "zelwave: %s needs a value (see zelwave --help)\n", w.c_str());
    return -1;
  }
  ++*i;
  g_shotOption = true;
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
    return -1;
  }
  return 1;
}

int ScreenshotWanted() {
  if (g_shotOption && !g_shot.out) {
    fprintf(stderr, "zelwave: the screenshot options need --screenshot OUT.png\n");
    return -1;
  }
  if (!g_shot.dialog.empty() && g_shot.menu >= 0) {
    fprintf(stderr, "zelwave: --dialog and --menu make different pictures; give one\n");
    return -1;
  }
  return g_shot.out ? 1 : 0;
}
