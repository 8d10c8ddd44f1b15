// The File menu's two forms: file editing (Save, Save As, Exit) and the
// editing of an object for a client (Update, Save Copy As, Exit & Return),
// whose items name the client's document.
#include "core/EditState.h"
#include "oleserver/OleServer.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "resources/ResourceIds.h"

// The items are changed by command in the whole menu bar, wherever the
// File pop-up stands.
static HMENU FileMenu() {
  return MainWindow ? GetMenu(MainWindow) : 0;
}

void SetUpdateItems(UINT item) {
  HMENU file = FileMenu();
  if (!file) return;
  char text[256];
  wsprintf(text, "&Update %s", (LPCSTR)ClientDocName);
  ModifyMenu(file, item, MF_BYCOMMAND | MF_STRING, IDM_UPDATE, text);
  wsprintf(text, "E&xit && Return to %s", (LPCSTR)ClientDocName);
  ModifyMenu(file, IDM_EXIT, MF_BYCOMMAND | MF_STRING, IDM_EXIT, text);
}

void SetEmbeddedMenus() {
  SetUpdateItems(IDM_SAVE);
  if (HMENU file = FileMenu())
    ModifyMenu(file, IDM_SAVEAS, MF_BYCOMMAND | MF_STRING, IDM_SAVEAS, "Save Copy As..");
  if (MainWindow) DrawMenuBar(MainWindow);
}

void SetFileMenus() {
  if (HMENU file = FileMenu()) {
    ModifyMenu(file, IDM_UPDATE, MF_BYCOMMAND | MF_STRING, IDM_SAVE, "&Save");
    ModifyMenu(file, IDM_EXIT, MF_BYCOMMAND | MF_STRING, IDM_EXIT, "E&xit");
    ModifyMenu(file, IDM_SAVEAS, MF_BYCOMMAND | MF_STRING, IDM_SAVEAS, "Save As..");
  }
  lstrcpy(ClientDocName, "Client Document");
  if (MainWindow) DrawMenuBar(MainWindow);
}

// ---- The Object Update dialog -------------------------------------------------

static BOOL ObjectUpdateProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      char text[200];
      wsprintf(text, "This %s document can only be updated when you exit %s.",
               (LPCSTR)ClientAppName, "Zelwave");
      SetDlgItemText(dialog, IDC_UPDATE_TEXT, text);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_UPDATE_EXIT: EndDialog(dialog, 0); return TRUE;
        case IDC_CONTINUE_EDITING:
        case IDCANCEL: EndDialog(dialog, 1); return TRUE;
      }
      break;
  }
  return FALSE;
}

// 0 for Update & Exit, 1 for Continue Editing or Cancel.
int ObjectUpdateDialog(HWND owner) {
  WORD outer = ObjectQuestionOpen;
  ObjectQuestionOpen = 1;
  int rc = DialogBox(ProgramInstance, IDD_OBJECT_UPDATE, owner, ObjectUpdateProc);
  ObjectQuestionOpen = outer;
  return rc == 0 ? 0 : 1;
}
