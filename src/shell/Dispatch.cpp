// The command dispatcher: every menu item, accelerator key, transport
// button and panel notification arrives here as WM_COMMAND, runs the
// operation it names, shows the error of a failure, and refreshes the
// menu and the buttons from the flags.
#include "document/Document.h"
#include "document/EditState.h"
#include "document/ErrorTables.h"
#include "document/Messages.h"
#include "document/Title.h"
#include "oleserver/OleServer.h"
#include "panel/EditPanel.h"
#include "platform/help/help.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "format/Format.h"
#include "shell/AboutBox.h"
#include "shell/Shell.h"
#include "transport/Transport.h"
#include "view/WaveformView.h"
#include "wavefile/WaveFile.h"

#define IDS_REVOKE_PENDING 9127
#define IDS_RECORD_LIMIT 9003
#define IDS_DISPLAY_AS_TIME 9123
#define IDS_DISPLAY_IN_SAMPLES 9124
#define IDS_ENABLE_UNDO 9125
#define IDS_DISABLE_UNDO 9126
#define IDS_CANNOT_UPDATE 9129
#define FORMAT_HELP_BUTTON 203

int ObjectUpdateDialog(HWND owner);

LPCSTR HelpFilePath() {
  lstrcpyn(ModulePath + ExtensionOffset, ".HLP", (int)(sizeof ModulePath - ExtensionOffset));
  return ModulePath;
}

static void ShowLastError() { ShowError(TakeLastError()); }

static void OpenSucceeded() {
  TransportFlags = TF_PLAYABLE | TF_RECORDABLE;
}

static void Repaint(HWND hwnd) {
  InvalidateRect(hwnd, NULL, FALSE);
  // The read-outs are the panel's: it rewrites them in the new form as it
  // paints.
  if (EditState.hwndPanel) InvalidateRect(EditState.hwndPanel, NULL, FALSE);
  UpdateWindow(hwnd);
}

LRESULT DispatchCommand(HWND hwnd, WPARAM wid, LPARAM lParam) {
  if (DocRevokePending) {
    ShowMessage(IDS_REVOKE_PENDING, MB_OK);
    return 0;
  }
  WaveEditState& ws = EditState;
  UINT id = (UINT)(WORD)wid;
  switch (id) {
    case 0:
      switch (HIWORD(lParam)) {
        case PN_DONE:
          TransportFlags &= ~TF_BUSY;
          break;
        case PN_RECORD_LIMIT:
          StopTransport();
          ShowMessage(IDS_RECORD_LIMIT, MB_OK | MB_ICONINFORMATION);
          TransportFlags |= TF_PLAYABLE;
          TransportFlags &= ~TF_BUSY;
          break;
        case PN_ERROR:
          StopTransport();
          ShowLastError();
          break;
      }
      UpdateTransportButtons();
      break;
    case 1:
      if (HIWORD(lParam) == FORMAT_HELP_BUTTON) WinHelp(hwnd, HelpFilePath(), HELP_CONTEXT, 1);
      break;
    case 100:
    case IDC_BUTTON_PLAY:
      if (StartPlayback() != 0) {
        ShowLastError();
        return 1;
      }
      UpdateTransportButtons();
      break;
    case 101:
    case IDC_BUTTON_PAUSE:
      if (PauseResume() != 0) ShowLastError();
      UpdateTransportButtons();
      break;
    case 102:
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
    case 103:
      NewCommand();
      break;
    case 104:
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
    case 105:
      if (OpenCommand(NULL)) OpenSucceeded();
      UpdateMenuState();
      UpdateTransportButtons();
      break;
    case 106:
      SaveCurrent();
      UpdateMenuState();
      break;
    case 107:
      if (SaveAs() && LaunchMode != LAUNCH_EMBEDDED) SetFileMenus();
      UpdateMenuState();
      break;
    case 108: {
      OLESTATUS rc = OleSavedServerDoc(DocumentHandle);
      if (rc == OLE_ERROR_CANT_UPDATE_CLIENT) {
        if (ObjectUpdateDialog(hwnd) == 0) CloseServer(TRUE);
      } else if (rc != OLE_OK) {
        ShowMessage(IDS_CANNOT_UPDATE, MB_OK);
      }
      break;
    }
    case 109:
      SendMessage(hwnd, WM_CLOSE, 0, 0);
      break;
    case 111:
      if (RestoreUndo(ws) != 0) {
        // An undo still on offer failed for a passing reason: say which.
        if (EditFlags & EF_UNDO)
          ShowLastError();
        else
          ShowUndoMessage(1);
      }
      UpdateMenuState();
      break;
    case 112:
    case 113:
    case 115: {
      WORD mode = id == 112 ? EDIT_CUT : id == 113 ? EDIT_COPY : EDIT_DELETE;
      if (EditSelection(ws, mode) != 0) ShowLastError();
      UpdateMenuState();
      break;
    }
    case 114:
      if (PasteAudio(ws) != 0) ShowLastError();
      UpdateMenuState();
      UpdateTransportButtons();
      break;
    case 116:
      ChooseRecordingFormat(hwnd, 1, &DefaultRecordingFormat, sizeof DefaultRecordingFormat);
      if (!ws.hData) {
        if (NewUntitled()) NewDocument(ws, TRUE);
        UpdateMenuState();
        UpdateTransportButtons();
        ShowStatus(IDS_STATUS_IDLE);
      }
      break;
    case 117:
      WinHelp(hwnd, HelpFilePath(), HELP_INDEX, 0);
      break;
    case 118:
      ShowAboutBox(hwnd);
      break;
    case 128:
      DisplayMode = (WORD)((DisplayMode + 1) & 1);
      SetToggleText(DisplayMode, 128, IDS_DISPLAY_AS_TIME, IDS_DISPLAY_IN_SAMPLES);
      Repaint(hwnd);
      break;
    case 129:
      UndoDisabled = (WORD)((UndoDisabled + 1) & 1);
      SetToggleText(UndoDisabled, 129, IDS_ENABLE_UNDO, IDS_DISABLE_UNDO);
      UpdateMenuState();
      Repaint(hwnd);
      break;
    case 131:
    case 132:
    case 133:
    case 134: {
      int i = (int)id - 131;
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
