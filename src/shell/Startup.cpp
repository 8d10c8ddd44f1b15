// The program's entry and outer frame: the module path, the main window's
// class, the instance's start-up, the command line, the message loop with
// accelerator table 700, and the end once the main window is gone.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "document/Document.h"
#include "core/EditState.h"
#include "core/Messages.h"
#include "oleserver/OleServer.h"
#include "panel/EditPanel.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/user/user.h"
#include "core/Refresh.h"
#include "resources/ResourceIds.h"
#include "shell/Shell.h"
#include "wavefile/WaveFile.h"

char ModulePath[MODULE_PATH_SIZE] = "";
WORD ExtensionOffset = 0;
WORD FirstInstance = 0;

void NoteModulePath() {
  // Room stays for the ".INI" or ".HLP" that names the settings and help
  // files.
  GetModuleFileName(ProgramInstance, ModulePath, (int)sizeof ModulePath - 5);
  int len = lstrlen(ModulePath);
  // The extension is the last '.' of the file's own name.  A program file
  // without one (the rule here) gets the extension appended, never written
  // over a '.' of a folder name; a leading '.' names a hidden file.
  ExtensionOffset = (WORD)len;
  for (int i = len - 1; i >= 0; i--) {
    if (ModulePath[i] == '/' || ModulePath[i] == '\\') break;
    if (ModulePath[i] == '.') {
      if (i > 0 && ModulePath[i - 1] != '/' && ModulePath[i - 1] != '\\') ExtensionOffset = (WORD)i;
      break;
    }
  }
}

BOOL RegisterMainClass(HINSTANCE inst) {
  WNDCLASS wc = {};
  wc.style = CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = MainWindowProc;
  wc.cbClsExtra = 4;
  wc.cbWndExtra = 0;
  wc.hInstance = inst;
  wc.hIcon = LoadIcon(inst, IDI_MAIN_ICON);
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
  wc.lpszMenuName = MAKEINTRESOURCE(IDM_MAIN_MENU);
  wc.lpszClassName = MAIN_CLASS_NAME;
  return RegisterClass(&wc) != 0;
}

BOOL InitInstance(HINSTANCE inst) {
  ProgramInstance = inst;
  MakeMethodTables();
  ObjectLinkFormat = RegisterClipboardFormat("ObjectLink");
  OwnerLinkFormat = RegisterClipboardFormat("OwnerLink");
  NativeFormat = RegisterClipboardFormat("Native");
  LoadSettings();
  NewDocument(EditState, FALSE);
  char title[128];
  FetchString(IDS_PRODUCT_NAME, title);
  HWND hwnd = CreateWindow(MAIN_CLASS_NAME, title, MAIN_WINDOW_STYLE, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, inst, NULL);
  if (!hwnd) {
    MainWindow = 0;
    return 0;
  }
  MainWindow = hwnd;
  SetToggleText(UndoDisabled, IDM_UNDO_TOGGLE, IDS_ENABLE_UNDO, IDS_DISABLE_UNDO);
  SetToggleText(DisplayMode, IDM_DISPLAY_TOGGLE, IDS_DISPLAY_AS_TIME, IDS_DISPLAY_IN_SAMPLES);
  UpdateTransportButtons();
  ClientAppName[0] = 0;
  lstrcpy(ClientDocName, "Client Document");
  HDC dc = GetDC(0);
  ScreenDpiX = (WORD)GetDeviceCaps(dc, LOGPIXELSX);
  ScreenDpiY = (WORD)GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(0, dc);
  return 1;
}

static bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A word that begins with '-', or with '/' when it is not a path (a
// further '/', a '.' as in "/take.wav" or an existing file makes it one:
// Linux paths begin so).
static bool IsSwitch(const std::string& w) {
  if (w.empty()) return false;
  if (w[0] == '-') return true;
  if (w[0] != '/') return false;
  return w.find_first_of("/.", 1) == std::string::npos && !Exists(w);
}

// The name as given, made absolute so that the recent-file list and the
// document's name still find the file from another folder.
static std::string FullPath(const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return name;
  std::string dir = cwd;
  if (dir != "/") dir += "/";
  return dir + name;
}

BOOL ProcessCommandLine(const std::vector<std::string>& args, int show, HWND mainWindow) {
  BOOL result = 0;
  bool embedding = false;
  if (!args.empty()) {
    result = 1;
    size_t i = 0;
    bool otherSwitch = false;
    if (IsSwitch(args[0])) {
      embedding = args[0].compare(1, std::string::npos, "Embedding") == 0;
      otherSwitch = !embedding;
      i = 1;
    }
    if (i < args.size()) {
      std::string name = FullPath(args[i]);
      if (!Exists(name)) {
        result = 0;
        if (!embedding)
          ShowMessageArg(IDS_FILE_NOT_FOUND, (LPARAM)args[i].c_str(), MB_OK);
      } else if (!OpenDocumentFile(name.c_str(), 0, LAUNCH_FILE)) {
        result = 0;
        if (!embedding && LastError == WF_TOO_LARGE)
          ShowMessage(IDS_TOO_LARGE, MB_OK | MB_ICONEXCLAMATION);
        else if (!embedding)
          ShowMessageArg(IDS_NOT_PROPER_FORMAT, (LPARAM)args[i].c_str(), MB_OK);
      }
    } else if (otherSwitch) {
      // A switch we do not know and no file: the user still gets a
      // document, as with an empty command line.
      result = 0;
    }
  }
  if (!result) result = NewUntitled();
  if (embedding) {
    ShowWindow(mainWindow, SW_HIDE);
  } else {
    ShowWindow(mainWindow, show);
    UpdateWindow(mainWindow);
    // Over the document it speaks of.
    TellIfFileWasCut();
    OfferLeftoverTakes();
  }
  return result;
}

// The layers below call up to the shell only through what it registers
// here, before anything can ask for it.
static void RegisterShellHooks() {
  SetStateRefreshes(UpdateMenuState, UpdateTransportButtons);
  ServerHostCalls host = {};
  host.openDocumentFile = OpenDocumentFile;
  host.saveCurrent = SaveCurrent;
  host.saveSettings = SaveSettings;
  SetServerHostCalls(host);
  EndOnLostDisplayInstall();
}

// Why the embedding registration failed, for the message that says so:
// no place for the registration file, or a file that cannot be written.
static std::string RegistrationFailure() {
  const char* path = RegistryFilePath();
  char text[4096 + 256];
  if (!path || !*path) {
    LoadString(ProgramInstance, IDS_REGISTER_NO_HOME, text, sizeof text);
    return text;
  }
  char format[256];
  LoadString(ProgramInstance, IDS_REGISTER_UNWRITABLE, format, sizeof format);
  snprintf(text, sizeof text, format, path);
  return text;
}

static void TellRegistrationFailed() {
  char format[256], caption[128];
  LoadString(ProgramInstance, IDS_REGISTER_FAILED, format, sizeof format);
  std::string why = RegistrationFailure();
  std::string text(format);
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, why);
  FetchString(IDS_PRODUCT_NAME, caption);
  MessageBox(MainWindow, text.c_str(), caption, MB_OK | MB_ICONEXCLAMATION);
}

BOOL ZelwaveStart(HINSTANCE inst, HINSTANCE prev, const std::vector<std::string>& args, int show) {
  RegisterShellHooks();
  ProgramInstance = inst;
  NoteModulePath();
  if (!prev) {
    FirstInstance = 1;
    if (!RegisterMainClass(inst)) return 0;
  } else {
    FirstInstance = 0;
  }
  if (!InitInstance(inst)) {
    FreeMethodTables();
    return 0;
  }
  bool embedding = !args.empty() && IsSwitch(args[0]) &&
                   args[0].compare(1, std::string::npos, "Embedding") == 0;
  bool unregistered = false;
  if (!RegisterServer(MainWindow, inst)) {
    if (embedding) {
      // Nothing can reach a server the library does not know: it ends,
      // and its window goes with it.
      fprintf(stderr, "zelwave: cannot register as an embedding server: %s\n",
                      RegistrationFailure().c_str());
      DestroyWindow(MainWindow);
      FreeMethodTables();
      return 0;
    }
    // The user started an editor: it opens all the same, without the
    // embedding, and says so once.
    PlainEditor = 1;
    unregistered = true;
  }
  if (!ProcessCommandLine(args, show, MainWindow)) {
    CloseServer(FALSE);
    FreeMethodTables();
    return 0;
  }
  if (unregistered) TellRegistrationFailed();
  // Edit journals that dead instances left become recovery images first
  // (an embedded start too: the next plain start offers them).
  RebuildLeftoverJournals();
  if (!embedding) OfferRecoveryImages();
  return 1;
}

// The main window's keys are for the main window and what lies inside
// it: the help window, a window of its own, keeps Esc and Alt+F4.
// The main window and its children; a window it owns (the help window)
// takes its own keys, Esc among them.
static bool InMainWindow(HWND h) {
  for (int depth = 0; h && depth < 64; depth++, h = GetParent(h)) {
    if (h == MainWindow) return true;
    if (!(GetWindowLong(h, GWL_STYLE) & WS_CHILD)) return false;
  }
  return false;
}

int ZelwaveMessageLoop() {
  HACCEL accel = LoadAccelerators(ProgramInstance, IDA_MAIN_ACCEL);
  MSG msg = {};
  while (GetMessage(&msg, 0, 0, 0)) {
    if (accel && MainWindow && InMainWindow(msg.hwnd) &&
        TranslateAccelerator(MainWindow, accel, &msg))
      continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return (int)msg.wParam;
}

void ZelwaveEnd() { FreeMethodTables(); }

void ResetProgramState() {
  ResetSettings();
  UpdateLater = 0;
  ResetServerState();
}

int ZelwaveMain(HINSTANCE inst, HINSTANCE prev, const std::vector<std::string>& args, int show) {
  if (!ZelwaveStart(inst, prev, args, show)) return 0;
  int code = ZelwaveMessageLoop();
  ZelwaveEnd();
  return code;
}
