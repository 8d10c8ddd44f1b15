// The main window: it holds the edit panel as its only child and is sized
// around it, hands commands to the dispatcher, and runs the close, the
// session-end question, the session's end and the destruction.
#include "core/EditState.h"
#include "core/Messages.h"
#include "core/Title.h"
#include "oleserver/OleServer.h"
#include "panel/EditPanel.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "shell/Shell.h"
#include "transport/Transport.h"

// The desktop's keyboard is in one of the program's windows (WM_ACTIVATEAPP).
static bool AppActive = true;

static void OnCreate(HWND hwnd, const CREATESTRUCT* cs) {
  MainWindow = hwnd;
  AppActive = true;
  AllowRecordingInputStandby(FALSE);  // the window is made hidden
  WORD ok = CreateEditPanel(hwnd, IDM_EDIT_PANEL);
  RECT r = {0, 0, 0, 0};
  if (EditState.hwndPanel) GetWindowRect(EditState.hwndPanel, &r);
  if (StartX == START_UNSET) StartX = 10;
  if (StartY == START_UNSET) StartY = 10;
  OffsetRect(&r, -r.left, -r.top);
  AdjustWindowRect(&r, cs ? (DWORD)cs->style : MAIN_WINDOW_STYLE, TRUE);
  MoveWindow(hwnd, StartX, StartY, r.right - r.left, r.bottom - r.top, FALSE);
  if (!ok) ShowError(TakeLastError());
  LoadRecentFiles(hwnd);
  DragAcceptFiles(hwnd, TRUE);
}

// The first file dropped on the window opens as File, Open would; a name
// too long for the program is said to be unreadable, not cut short.
static void OnDropFiles(HWND hwnd, HDROP drop) {
  char name[DOCUMENT_NAME_SIZE];
  bool fits = DragQueryFile(drop, 0xFFFFFFFF, NULL, 0) > 0 &&
              DragQueryFile(drop, 0, NULL, 0) < sizeof name &&
              DragQueryFile(drop, 0, name, sizeof name) > 0;
  DragFinish(drop);
  if (fits)
    OpenDroppedFile(hwnd, name);
  else
    ShowMessage(IDS_READ_FAILED, MB_OK | MB_ICONEXCLAMATION);
}

static void OnClose(HWND hwnd) {
  if (QuerySaveChanges(&UpdateLater) == IDCANCEL) return;
  CloseServer(UpdateLater);
  // A library that would not revoke the server never calls its Release:
  // the user asked to close, so the program ends by itself.
  if (MainWindow == hwnd && IsWindow(hwnd) && !ServerHandle && !ServerReleasePending) {
    SaveSettings(hwnd);
    DestroyWindow(hwnd);
  }
}

// The session is about to end.  While the program is closing already
// (the server's revoke waits for its release) there is nothing to ask.
static LRESULT OnQueryEndSession() {
  if (!ServerHandle && !PlainEditor) return 1;
  if (QuerySaveChanges(&UpdateLater) == IDCANCEL) return 0;
  if (UpdateLater) NotifyClients(OLE_CLOSED);
  return 1;
}

// The session ends: the program closes the way a user's close does (the
// server revoked, the settings written, the temporary files removed), only
// without asking again; the clients that had to be told the object closed
// were told with the question.  A close under way finishes by itself.
static void OnEndSession(HWND hwnd, BOOL ending) {
  if (!ending || (!ServerHandle && !PlainEditor)) return;
  CloseServer(FALSE);
  if (MainWindow == hwnd && IsWindow(hwnd) && !ServerHandle && !ServerReleasePending) {
    SaveSettings(hwnd);
    DestroyWindow(hwnd);
  }
}

static void OnDestroy() {
  AllowRecordingInputStandby(FALSE);
  DestroyEditPanel();
  WaveEditState& ws = EditState;
  if (ws.hData) {
    GlobalFree(ws.hData);
    ws.hData = 0;
    ws.dataLength = 0;
  }
  MainWindow = 0;
  PostQuitMessage(0);
}

// The input's standby follows the window a Record click comes from: held
// only while it is shown, not minimised and active.  `shown` is the
// visibility being given (WM_SHOWWINDOW comes before it changes), or -1.
static void FollowInputStandby(HWND hwnd, int shown) {
  bool visible = shown >= 0 ? shown != 0 : IsWindowVisible(hwnd) != 0;
  AllowRecordingInputStandby(visible && !IsIconic(hwnd) && GetActiveWindow() == hwnd && AppActive);
}

LRESULT MainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SHOWWINDOW:
      FollowInputStandby(hwnd, wParam ? 1 : 0);
      break;
    case WM_ACTIVATE:
    case WM_SIZE:
      FollowInputStandby(hwnd, -1);
      break;
    case WM_ACTIVATEAPP:
      AppActive = wParam != 0;
      FollowInputStandby(hwnd, -1);
      break;
    case WM_CREATE:
      OnCreate(hwnd, (const CREATESTRUCT*)lParam);
      return 0;
    case WM_CLOSE:
      OnClose(hwnd);
      return 0;
    case WM_QUERYENDSESSION:
      return OnQueryEndSession();
    case WM_ENDSESSION:
      OnEndSession(hwnd, (BOOL)wParam);
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_COMMAND:
      return DispatchCommand(hwnd, wParam, lParam);
    case WM_DROPFILES:
      OnDropFiles(hwnd, (HDROP)wParam);
      return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}
