// Zelwave's main(): the program's arguments become its command line, one
// word each; "--help" and "--version" are answered here, the screenshot
// mode's options go to shell/Screenshot.cpp, every other word goes to the
// program as it is.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/kernel/resource.h"
#include "platform/user/session.h"
#include "platform/user/user.h"
#include "shell/Screenshot.h"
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

int main(int argc, char** argv) {
  std::vector<std::string> words;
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
    int taken = TakeScreenshotOption(argc, argv, &i);
    if (taken < 0) return 2;
    if (taken > 0) continue;
    fprintf(stderr, "zelwave: unknown option %s (see zelwave --help)\n", w.c_str());
    return 2;
  }
  int shot = ScreenshotWanted();
  if (shot < 0) return 2;
  if (shot) return RunScreenshot(words);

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
