// The command dispatcher: every menu item, accelerator key, transport
// button and panel notification arrives here as WM_COMMAND, runs the
// operation it names, shows the error of a failure, and refreshes the
// menu and the buttons from the flags.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <type_traits>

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

// ---- What the commands do (their rows in resources/commands.def) -----------

static void PanelNotice(LPARAM lParam) {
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
}

static void FormatHelp(HWND hwnd, LPARAM lParam) {
  if (HIWORD(lParam) == FORMAT_HELP_NOTIFY) WinHelp(hwnd, HelpFilePath(), HELP_CONTEXT, 1);
}

static LRESULT PlayCommand() {
  if (StartPlayback() != 0) {
    ShowLastError();
    return 1;
  }
  UpdateTransportButtons();
  return 0;
}

static void PauseCommand() {
  if (PauseResume() != 0) ShowLastError();
  UpdateTransportButtons();
}

static void StopCommand() {
  if (StopTransport() != 0) ShowLastError();
  UpdateMenuState();
  UpdateTransportButtons();
}

static void RewindCommand() {
  if (StopTransport() != 0) ShowLastError();
  ClearViewSelection(EditState.hView);
  SetViewPosition(EditState.hView, 0);
  UpdateMenuState();
  UpdateTransportButtons();
}

static LRESULT RecordCommand() {
  if (EditState.hData) {
    WORD later;
    if (QuerySaveChanges(&later) == IDCANCEL) return 0;
  }
  if (StartRecording() != 0) {
    ShowLastError();
    return 1;
  }
  UpdateMenuState();
  UpdateTransportButtons();
  return 0;
}

static void OpenItem() {
  if (OpenCommand(NULL)) OpenSucceeded();
  UpdateMenuState();
  UpdateTransportButtons();
}

static void SaveItem() {
  SaveCurrent();
  UpdateMenuState();
}

static void SaveAsItem() {
  if (SaveAs() && LaunchMode != LAUNCH_EMBEDDED) SetFileMenus();
  UpdateMenuState();
}

static void UpdateItem(HWND hwnd) {
  OLESTATUS rc = OleSavedServerDoc(DocumentHandle);
  if (rc == OLE_ERROR_CANT_UPDATE_CLIENT) {
    if (ObjectUpdateDialog(hwnd) == 0) CloseServer(TRUE);
  } else if (rc != OLE_OK) {
    ShowMessage(IDS_CANNOT_UPDATE, MB_OK);
  }
}

static void ExitItem(HWND hwnd) {
  SendMessage(hwnd, WM_CLOSE, 0, 0);
}

static void UndoItem() {
  if (RestoreUndo(EditState) != 0) {
    // An undo still on offer failed for a passing reason: say which.
    if (EditFlags & EF_UNDO)
      ShowLastError();
    else
      ShowUndoMessage(1);
  }
  UpdateMenuState();
}

// Cut, Copy and Delete.
static void EditItem(UINT id) {
  WORD mode = id == IDM_CUT ? EDIT_CUT : id == IDM_COPY ? EDIT_COPY : EDIT_DELETE;
  if (EditSelection(EditState, mode) != 0) ShowLastError();
  UpdateMenuState();
}

static void PasteItem() {
  if (PasteAudio(EditState) != 0) ShowLastError();
  UpdateMenuState();
  UpdateTransportButtons();
}

static void RecordingFormatItem(HWND hwnd) {
  WaveEditState& ws = EditState;
  ChooseRecordingFormat(hwnd, IDM_FORMAT_HELP, &DefaultRecordingFormat, sizeof DefaultRecordingFormat);
  if (ws.hData) return;
  if (LaunchMode == LAUNCH_EMBEDDED) {
    // Nothing recorded into the object yet: it stays the client's, only
    // its empty sound takes the new format.
    NewDocument(ws, TRUE);
  } else {
    // The empty document is replaced the way New replaces it.
    RenewUntitled();
  }
  UpdateMenuState();
  UpdateTransportButtons();
  ShowIdleStatus();
}

static void DisplayToggleItem(HWND hwnd) {
  DisplayMode = (WORD)((DisplayMode + 1) & 1);
  SetToggleText(DisplayMode, IDM_DISPLAY_TOGGLE, IDS_DISPLAY_AS_TIME, IDS_DISPLAY_IN_SAMPLES);
  Repaint(hwnd);
}

static void UndoToggleItem(HWND hwnd) {
  UndoDisabled = (WORD)((UndoDisabled + 1) & 1);
  SetToggleText(UndoDisabled, IDM_UNDO_TOGGLE, IDS_ENABLE_UNDO, IDS_DISABLE_UNDO);
  UpdateMenuState();
  Repaint(hwnd);
}

static void RecentFileItem(UINT id) {
  int i = (int)id - IDM_RECENT_FIRST;
  if (i >= RecentCount) return;
  if (OpenCommand(RecentFiles[i])) OpenSucceeded();
  UpdateMenuState();
  UpdateTransportButtons();
}

// ---- The table ------------------------------------------------------------------

// A handler's value is the command's result only when it is an LRESULT.
template <class F>
static LRESULT Result(F run) {
  if constexpr (std::is_same_v<decltype(run()), LRESULT>) {
    return run();
  } else {
    run();
    return 0;
  }
}

#define DO(...)                                                                      \
  [](HWND hwnd, UINT id, LPARAM lParam) -> LRESULT {                               \
    static_assert(sizeof #__VA_ARGS__ > 1, "a row of commands.def does nothing: DO()"); \
    (void)hwnd, (void)id, (void)lParam;                                            \
    return Result([&] { return __VA_ARGS__; });                                    \
  }
#define ITEM(name, id, text, keys, rule, run) {id, id, 1, 0, COMMAND_MENU_ITEM, run},
#define STANDIN(name, id, place, run) {id, id, 1, place, COMMAND_MENU_ITEM, run},
#define TRANSPORT(name, id, button, keys, run) {id, button, 1, 0, COMMAND_OTHER, run},
#define BUTTON(button, run) {button, button, 1, 0, COMMAND_OTHER, run},
#define COMMAND(name, id, run) {id, id, 1, 0, COMMAND_OTHER, run},
#define ADDED_ITEMS(name, first, count, run) {first, first, count, 0, COMMAND_MENU_ITEM, run},
static constexpr CommandRow kCommands[] = {
#include "resources/commands.def"
};
#undef DO

// The first id two rows answer (a copied row whose number was kept, a
// transport button given twice), or -1.
static constexpr long SharedId() {
  for (const CommandRow& a : kCommands)
    for (const CommandRow& b : kCommands) {
      if (&a == &b) continue;
      for (UINT i = a.id; i < a.id + a.count; i++)
        if ((i >= b.id && i < b.id + b.count) || i == b.alsoId) return i;
      if (a.alsoId != a.id && a.alsoId == b.alsoId) return a.alsoId;
    }
  return -1;
}
static_assert(SharedId() == -1, "two rows of resources/commands.def answer one id: the number below");
#define ADDED_ITEMS(name, first, count, run) \
  static_assert(count == RECENT_COUNT, "one command for each recent file");
#include "resources/commands.def"

const CommandRow* FindCommand(UINT id) {
  for (const CommandRow& c : kCommands)
    if ((id >= c.id && id < c.id + c.count) || id == c.alsoId) return &c;
  return nullptr;
}

// What a key stands for is what the menu holds now: Ctrl+S is the item in
// Save's place, 106 Save for a file and 108 Update while an object is
// edited, so the key can never save over the client's document under the
// name the client gave.  A key of a menu command the menu does not hold
// now (or holds grayed) does nothing; the transport keys are no items and
// pass as they are.  Returns 0 for nothing.
UINT KeyCommand(HWND hwnd, UINT id) {
  const CommandRow* row = FindCommand(id);
  if (!row || row->kind != COMMAND_MENU_ITEM) return id;
  HMENU menu = GetMenu(hwnd);
  if (!menu) return 0;
  // The item and the one that takes its place (either way round).
  UINT place[2] = {id, row->standsFor};
  if (!place[1])
    for (const CommandRow& c : kCommands)
      if (c.standsFor == id) place[1] = c.id;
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
  if (!KeyCommand(hwnd, IDM_OPEN)) return;
  if (DocRevokePending) {
    ShowMessage(IDS_REVOKE_PENDING, MB_OK);
    return;
  }
  if (OpenCommand(name)) OpenSucceeded();
  UpdateMenuState();
  UpdateTransportButtons();
}

// Accelerator keys come with this lParam; menu items and buttons do not.
#define FROM_ACCELERATOR MAKELPARAM(0, 1)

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
  UINT id = (UINT)(WORD)wid;
  const CommandRow* row = FindCommand(id);
  return row ? row->run(hwnd, id, lParam) : 0;
}
