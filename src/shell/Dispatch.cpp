// The command dispatcher: every menu item, accelerator key, transport
// button and panel notification arrives here as WM_COMMAND, runs the
// operation it names, shows the error of a failure, and refreshes the
// menu and the buttons from the flags.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "document/Document.h"
#include "document/TempFiles.h"
#include "core/EditState.h"
#include "core/ErrorTables.h"
#include "core/Messages.h"
#include "core/Title.h"
#include "oleserver/OleServer.h"
#include "panel/EditPanel.h"
#include "platform/help/help.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "format/Format.h"
#include "resources/ResourceIds.h"
#include "shell/AboutBox.h"
#include "shell/Shell.h"
#include "transport/Transport.h"
#include "view/WaveformView.h"
#include "wavefile/WaveFile.h"


// The help file beside the program comes first (a build tree, a copied
// folder); an installed program keeps its data apart from the programs,
// in ../share/zelwave seen from its own folder (/usr/bin/zelwave reads
// /usr/share/zelwave/zelwave.HLP).  With neither there, the name beside
// the program is the one the help engine reports as missing.
LPCSTR HelpFilePath() {
  static char path[MODULE_PATH_SIZE + 32];
  lstrcpyn(ModulePath + ExtensionOffset, ".HLP", (int)(sizeof ModulePath - ExtensionOffset));
  auto isFile = [](const char* p) {
    struct stat st;
    return stat(p, &st) == 0 && !S_ISDIR(st.st_mode);
  };
  if (isFile(ModulePath)) return ModulePath;
  std::string beside = ModulePath;
  size_t slash = beside.rfind('/');
  std::string folder = slash == std::string::npos ? "." : beside.substr(0, slash ? slash : 1);
  std::string name = slash == std::string::npos ? beside : beside.substr(slash + 1);
  std::string shared =
      std::filesystem::path(folder + "/../share/zelwave/" + name).lexically_normal().string();
  if (shared.size() < sizeof path && isFile(shared.c_str())) {
    lstrcpyn(path, shared.c_str(), (int)sizeof path);
    return path;
  }
  return ModulePath;
}

// A temporary file that could not be made because no folder can hold the
// files is said as that, not as an internal error.
static void ShowLastError() {
  WORD code = TakeLastError();
  if (code == ERR_TEMP_FILE && TempFolderUnusable()) code = ERR_TEMP_FOLDER;
  ShowError(code);
}

static void OpenSucceeded() {
  ReplaceTransportFlags(TF_PLAYABLE | TF_RECORDABLE);
}

static void Repaint(HWND hwnd) {
  InvalidateRect(hwnd, NULL, FALSE);
  // The read-outs are the panel's: it rewrites them in the new form as it
  // paints.
  if (EditState.hwndPanel) InvalidateRect(EditState.hwndPanel, NULL, FALSE);
  UpdateWindow(hwnd);
}

// Accelerator keys come with this lParam; menu items and buttons do not.
#define FROM_ACCELERATOR MAKELPARAM(0, 1)

// The commands that are items of the menu in one of its two forms (file
// editing and editing an object for a client).
static bool MenuCommand(UINT id) {
  static const UINT kItems[] = {IDM_NEW,   IDM_OPEN,   IDM_SAVE,   IDM_SAVEAS,
                                IDM_UPDATE, IDM_EXIT,  IDM_UNDO,   IDM_CUT,
                                IDM_COPY,  IDM_PASTE, IDM_DELETE, IDM_RECORDING_FORMAT,
                                IDM_HELP_CONTENTS, IDM_ABOUT, IDM_DISPLAY_TOGGLE,
                                IDM_UNDO_TOGGLE};
  for (UINT c : kItems)
    if (c == id) return true;
  return false;
}

// What a key stands for is what the menu holds now: Ctrl+S is the item in
// Save's place, 106 Save for a file and 108 Update while an object is
// edited, so the key can never save over the client's document under the
// name the client gave.  A key of a menu command the menu does not hold
// now (or holds grayed) does nothing; the transport keys are no items and
// pass as they are.  Returns 0 for nothing.
UINT KeyCommand(HWND hwnd, UINT id) {
  if (!MenuCommand(id)) return id;
  HMENU menu = GetMenu(hwnd);
  if (!menu) return 0;
  UINT place[2] = {id, id == IDM_SAVE ? IDM_UPDATE : id == IDM_UPDATE ? IDM_SAVE : 0u};
  for (UINT c : place) {
    if (!c) continue;
    UINT st = GetMenuState(menu, c, MF_BYCOMMAND);
    if (st == (UINT)-1) continue;
    return (st & (MF_GRAYED | MF_DISABLED)) ? 0 : c;
  }
  return 0;
}

void OpenDroppedFile(HWND hwnd, LPCSTR name) {
  // Only when File, Open can be chosen now (not while a device runs, nor
  // where the menu holds no Open).
  if (!KeyCommand(hwnd, 105)) return;
  if (DocRevokePending) {
    ShowMessage(IDS_REVOKE_PENDING, MB_OK);
    return;
  }
  if (OpenCommand(name)) OpenSucceeded();
  UpdateMenuState();
  UpdateTransportButtons();
}

LRESULT DispatchCommand(HWND hwnd, WPARAM wid, LPARAM lParam) {
  if (lParam == FROM_ACCELERATOR) {
    UINT key = KeyCommand(hwnd, (UINT)(WORD)wid);
    if (!key) return 0;
    wid = key;
  }
  if (DocRevokePending) {
    ShowMessage(IDS_REVOKE_PENDING, MB_OK);
    return 0;
  }
  WaveEditState& ws = EditState;
  UINT id = (UINT)(WORD)wid;
  switch (id) {
    case IDM_EDIT_PANEL:
      switch (HIWORD(lParam)) {
        case PN_DONE:
          SetTransportFlags(TF_BUSY, false);
          break;
        case PN_RECORD_LIMIT:
          StopTransport();
          ShowMessage(IDS_STATUS_RECORD_LIMIT, MB_OK | MB_ICONINFORMATION);
          SetTransportFlags(TF_PLAYABLE, true);
          SetTransportFlags(TF_BUSY, false);
          break;
        case PN_ERROR:
          StopTransport();
          ShowLastError();
          break;
      }
      UpdateTransportButtons();
      break;
    case IDM_FORMAT_HELP:
      if (HIWORD(lParam) == FORMAT_HELP_NOTIFY) WinHelp(hwnd, HelpFilePath(), HELP_CONTEXT, 1);
      break;
    case IDM_PLAY:
    case IDC_BUTTON_PLAY:
      if (StartPlayback() != 0) {
        ShowLastError();
        return 1;
      }
      UpdateTransportButtons();
      break;
    case IDM_PAUSE:
    case IDC_BUTTON_PAUSE:
      if (PauseResume() != 0) ShowLastError();
      UpdateTransportButtons();
      break;
    case IDM_STOP:
    case IDC_BUTTON_REWIND:
    case IDC_BUTTON_STOP:
      if (StopTransport() != 0) ShowLastError();
      if (id == IDC_BUTTON_REWIND) {
        ClearViewSelection(ws.hView);
        SetViewPosition(ws.hView, 0);
      }
      UpdateMenuState();
      UpdateTransportButtons();
      break;
    case IDM_NEW:
      NewCommand();
      break;
    case IDM_RECORD:
    case IDC_BUTTON_RECORD: {
      if (ws.hData) {
        WORD later;
        if (QuerySaveChanges(&later) == IDCANCEL) return 0;
      }
      if (StartRecording() != 0) {
        ShowLastError();
        return 1;
      }
      UpdateMenuState();
      UpdateTransportButtons();
      break;
    }
    case IDM_OPEN:
      if (OpenCommand(NULL)) OpenSucceeded();
      UpdateMenuState();
      UpdateTransportButtons();
      break;
    case IDM_SAVE:
      SaveCurrent();
      UpdateMenuState();
      break;
    case IDM_SAVEAS:
      if (SaveAs() && LaunchMode != LAUNCH_EMBEDDED) SetFileMenus();
      UpdateMenuState();
      break;
    case IDM_UPDATE: {
      OLESTATUS rc = OleSavedServerDoc(DocumentHandle);
      if (rc == OLE_ERROR_CANT_UPDATE_CLIENT) {
        if (ObjectUpdateDialog(hwnd) == 0) CloseServer(TRUE);
      } else if (rc != OLE_OK) {
        ShowMessage(IDS_CANNOT_UPDATE, MB_OK);
      }
      break;
    }
    case IDM_EXIT:
      SendMessage(hwnd, WM_CLOSE, 0, 0);
      break;
    case IDM_UNDO:
      if (RestoreUndo(ws) != 0) {
        // An undo still on offer failed for a passing reason: say which.
        if (EditFlags & EF_UNDO)
          ShowLastError();
        else
          ShowUndoMessage(1);
      }
      UpdateMenuState();
      break;
    case IDM_CUT:
    case IDM_COPY:
    case IDM_DELETE: {
      WORD mode = id == IDM_CUT ? EDIT_CUT : id == IDM_COPY ? EDIT_COPY : EDIT_DELETE;
      if (EditSelection(ws, mode) != 0) ShowLastError();
      UpdateMenuState();
      break;
    }
    case IDM_PASTE:
      if (PasteAudio(ws) != 0) ShowLastError();
      UpdateMenuState();
      UpdateTransportButtons();
      break;
    case IDM_RECORDING_FORMAT:
      ChooseRecordingFormat(hwnd, IDM_FORMAT_HELP, &DefaultRecordingFormat, sizeof DefaultRecordingFormat);
      if (!ws.hData) {
        if (LaunchMode == LAUNCH_EMBEDDED) {
          // Nothing recorded into the object yet: it stays the client's,
          // only its empty sound takes the new format.
          NewDocument(ws, TRUE);
        } else {
          // The empty document is replaced the way New replaces it.
          RenewUntitled();
        }
        UpdateMenuState();
        UpdateTransportButtons();
        ShowStatus(IDS_STATUS_IDLE);
      }
      break;
    case IDM_OBJECT_LEFT:
      ShowMessage(IDS_OBJECT_LEFT, MB_OK | MB_ICONINFORMATION);
      break;
    case IDM_HELP_CONTENTS:
      WinHelp(hwnd, HelpFilePath(), HELP_INDEX, 0);
      break;
    case IDM_ABOUT:
      ShowAboutBox(hwnd);
      break;
    case IDM_DISPLAY_TOGGLE:
      DisplayMode = (WORD)((DisplayMode + 1) & 1);
      SetToggleText(DisplayMode, IDM_DISPLAY_TOGGLE, IDS_DISPLAY_AS_TIME, IDS_DISPLAY_IN_SAMPLES);
      Repaint(hwnd);
      break;
    case IDM_UNDO_TOGGLE:
      UndoDisabled = (WORD)((UndoDisabled + 1) & 1);
      SetToggleText(UndoDisabled, IDM_UNDO_TOGGLE, IDS_ENABLE_UNDO, IDS_DISABLE_UNDO);
      UpdateMenuState();
      Repaint(hwnd);
      break;
    case IDM_RECENT_FIRST:
    case IDM_RECENT_FIRST + 1:
    case IDM_RECENT_FIRST + 2:
    case IDM_RECENT_FIRST + 3: {
      static_assert(RECENT_COUNT == 4, "one case for each recent file");
      int i = (int)id - IDM_RECENT_FIRST;
      if (i >= RecentCount) break;
      if (OpenCommand(RecentFiles[i])) OpenSucceeded();
      UpdateMenuState();
      UpdateTransportButtons();
      break;
    }
    default:
      break;
  }
  return 0;
}
