// Registering and revoking the one document, revoking the server, the
// waits for the library's release calls, and the closed notification to
// the clients of the object.
#include "core/EditState.h"
#include "core/Messages.h"
#include "core/Title.h"
#include "oleserver/OleServer.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "core/Refresh.h"
#include "resources/ResourceIds.h"
#include "transport/Transport.h"

char ClientAppName[256] = "";
char ClientDocName[256] = "Client Document";
WORD DocRevokePending = 0;
WORD ServerReleasePending = 0;
WORD RevokeOnRelease = 1;
WORD PlainEditor = 0;
WORD ObjectQuestionOpen = 0;

BOOL RegisterDocument(LHSERVERDOC handle, LPCSTR name, WORD mode) {
  if (!handle && PlainEditor) {
    DocumentHandle = 0;  // no library to know it
  } else if (!handle) {
    LHSERVERDOC h = 0;
    if (OleRegisterServerDoc(ServerHandle, name, &DocumentRecord, &h) != OLE_OK) return 0;
    DocumentHandle = h;
  } else {
    DocumentHandle = handle;
  }
  LaunchMode = mode;
  DocumentRecord.lpvtbl = &DocumentMethods;
  SetDocumentDirty(false);
  ReplaceTransportFlags(mode == LAUNCH_UNTITLED ? TF_RECORDABLE : (TF_PLAYABLE | TF_RECORDABLE));
  RefreshMenuState();
  RefreshTransportButtons();
  SetTitle(name, mode == LAUNCH_EMBEDDED);
  return 1;
}

OLESTATUS RevokeDocument() {
  if (PlainEditor && !DocumentHandle) return OLE_OK;
  OLESTATUS rc = OleRevokeServerDoc(DocumentHandle);
  if (rc > OLE_WAIT_FOR_RELEASE && DocumentNameAtom) {
    // No Release comes for a document the library would not revoke.
    GlobalDeleteAtom(DocumentNameAtom);
    DocumentNameAtom = 0;
  }
  DocumentHandle = 0;
  return rc;
}

OLESTATUS StartRevokingServer() {
  if (!ServerHandle) {
    ShowMessage(IDS_NULL_SERVER, MB_OK);
    return 0;
  }
  if (MainWindow) ShowWindow(MainWindow, SW_HIDE);
  LHSERVER h = ServerHandle;
  ServerHandle = 0;
  return OleRevokeServer(h);
}

void WaitForRelease(WORD* flag) {
  *flag = 1;
  while (*flag) {
    BOOL more = 0;
    // The handle may already be 0 (the server is being revoked); the
    // library still hands out what it has queued.
    OleUnblockServer(ServerHandle, &more);
    if (!*flag || more) continue;
    MSG msg;
    if (!GetMessage(&msg, 0, 0, 0)) {
      // The program is ending under the wait: the outer loop must still
      // see the quit message, and nothing will clear the flag any more.
      PostQuitMessage((int)msg.wParam);
      return;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

int CloseServer(BOOL notify) {
  if (PlainEditor) {
    // Nothing to revoke: the caller ends the program itself.
    if (MainWindow) ShowWindow(MainWindow, SW_HIDE);
    return 1;
  }
  if (notify) NotifyClients(OLE_CLOSED);
  if (StartRevokingServer() == OLE_WAIT_FOR_RELEASE) WaitForRelease(&ServerReleasePending);
  return 1;
}

BOOL UserHoldsChanges() {
  if (!MainWindow || !IsWindowVisible(MainWindow)) return 0;
  return DocumentDirty || OleServerSoundUndelivered();
}

// Ends the question about the object that waits for the user, as Cancel:
// there is no container left to update, so the command that asked stops.
static void WithdrawObjectQuestion() {
  if (!ObjectQuestionOpen || !MainWindow) return;
  HWND q = GetActiveWindow();
  if (q && q != MainWindow && GetWindow(q, GW_OWNER) == MainWindow) EndDialog(q, IDCANCEL);
}

void KeepSoundForUser() {
  WithdrawObjectQuestion();
  WORD flags = TransportFlags;  // the sound may be playing on
  RevokeOnRelease = 0;
  if (DocumentHandle && RevokeDocument() == OLE_WAIT_FOR_RELEASE) WaitForRelease(&DocRevokePending);
  RevokeOnRelease = 1;
  SetFileMenus();
  char name[128];
  FetchString(IDS_UNTITLED, name);
  if (!RegisterDocument(0, name, LAUNCH_UNTITLED)) {
    // No registration, yet the sound is the user's file document to be.
    LaunchMode = LAUNCH_UNTITLED;
    SetTitle(name, FALSE);
  }
  ReplaceTransportFlags(flags);
  SetDocumentDirty(true);
  SetTitle(NULL, FALSE);
  RefreshMenuState();
  RefreshTransportButtons();
  // Told once the question and the library's call have unwound.
  if (MainWindow) PostMessage(MainWindow, WM_COMMAND, IDM_OBJECT_LEFT, 0);
}

void NotifyClients(int code) {
  for (int i = 0; i < CLIENT_TABLE_SIZE; i++) {
    LPOLECLIENT c = ObjectRecord.ClientTable[i];
    if (!c) break;
    if (c->lpvtbl && c->lpvtbl->CallBack) c->lpvtbl->CallBack(c, code, &ObjectRecord.object);
  }
}

BOOL AddClient(LPOLECLIENT client) {
  for (int i = 0; i < CLIENT_TABLE_SIZE; i++) {
    if (ObjectRecord.ClientTable[i] == client) return 1;
    if (!ObjectRecord.ClientTable[i]) {
      ObjectRecord.ClientTable[i] = client;
      return 1;
    }
  }
  return 0;
}

void ResetServerState() {
  PlainEditor = 0;
  ServerRecord.lpvtbl = nullptr;
  DocumentRecord.lpvtbl = nullptr;
  ObjectRecord = ZelObjectRecord{};
  ServerHandle = 0;
  DocumentHandle = 0;
  ClientAppName[0] = 0;
  lstrcpy(ClientDocName, "Client Document");
  DocRevokePending = 0;
  ServerReleasePending = 0;
  RevokeOnRelease = 1;
  ObjectQuestionOpen = 0;
  ResetTransportState();  // the launch mode and the document's name with the edit state
}
