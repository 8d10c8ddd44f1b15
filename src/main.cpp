// Zelwave's main(): the program's arguments become its command line, one
// word each; "--help", "--version" and "--screenshot OUT.png [FILE]" are
// answered here, every other word goes to the program as it is.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "document/EditState.h"
#include "platform/backend/backend.h"
#include "platform/kernel/resource.h"
#include "platform/user/internal.h"
#include "platform/user/user.h"
#include "shell/Shell.h"

#define ZELWAVE_VERSION "0.1.0"

static void Usage(FILE* out) {
  fprintf(out,
          "Usage: zelwave [FILE.WAV]\n"
          "       zelwave -Embedding [FILE.WAV]\n"
          "       zelwave --screenshot OUT.png [FILE.WAV]\n"
          "\n"
          "Zelwave records, plays and edits sounds kept as WAVE files.\n"
          "\n"
          "  FILE.WAV              open this sound\n"
          "  -Embedding            start for a container, hidden (also /Embedding)\n"
          "  --screenshot OUT.png  start without a display, write a picture of the\n"
          "                        main window to OUT.png and end; message boxes on\n"
          "                        the way are printed and answered with their\n"
          "                        default button\n"
          "  --help                show this help and end\n"
          "  --version             show the version and end\n");
}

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

static bool AnswerModal(HWND modal) {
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
    fprintf(stderr, "zelwave: %s: %s\n", TextOf(modal).c_str(), text.c_str());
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

static int Screenshot(const char* out, const std::vector<std::string>& words) {
  if (!PlatformInitWith("headless")) {
    fprintf(stderr, "zelwave: the headless display does not start\n");
    return 1;
  }
  RegisterResourceTable(&g_zelResources);
  SetModalIdleHook(AnswerModal);
  int rc = 1;
  if (ZelwaveStart(ZEL_HINSTANCE, 0, words, SW_SHOWNORMAL)) {
    bool running = RunQueued();
    if (running && MainWindow) {
      if (SaveWindowPng(MainWindow, out))
        rc = 0;
      else
        fprintf(stderr, "zelwave: cannot write %s\n", out);
      // The normal road out: the close, the server's revocation, its
      // release, the settings, the window's end.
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

int main(int argc, char** argv) {
  std::vector<std::string> words;
  const char* screenshot = nullptr;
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
    if (w == "--screenshot") {
      if (i + 1 >= argc) {
        fprintf(stderr, "zelwave: --screenshot needs the name of the PNG file to write\n");
        return 2;
      }
      screenshot = argv[++i];
      continue;
    }
    fprintf(stderr, "zelwave: unknown option %s (see zelwave --help)\n", w.c_str());
    return 2;
  }
  if (screenshot) return Screenshot(screenshot, words);

  if (!PlatformInit()) {
    fprintf(stderr, "zelwave: cannot open the display (try --screenshot OUT.png)\n");
    return 1;
  }
  RegisterResourceTable(&g_zelResources);
  int code = ZelwaveMain(ZEL_HINSTANCE, 0, words, SW_SHOWNORMAL);
  PlatformShutdown();
  return code;
}
