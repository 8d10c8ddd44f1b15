// The methods the server library calls: the server's (open, create, edit,
// exit, release), the document's and the object's that carry no data.
#include <cstring>

#include "core/EditState.h"
#include "core/Title.h"
#include "oleserver/OleServer.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "resources/ResourceIds.h"
#include "transport/Transport.h"

SHORT PlaySync = 1;
SHORT PlayShow = 2;

// ---- What the shell lends the methods -------------------------------------------
// Opening a file, saving and writing the settings are the shell's file
// commands and settings, above this server; the shell registers them at
// start-up.  Unregistered, an open or a save fails and nothing is written.

static ServerHostCalls HostCalls = {};

// Replaces all three pointers at once, so a member left null in the new set disables that
// operation.
void SetServerHostCalls(const ServerHostCalls& calls) { HostCalls = calls; }

static BOOL OpenDocumentFile(LPCSTR name, LHSERVERDOC handle, WORD mode) {
  return HostCalls.openDocumentFile ? HostCalls.openDocumentFile(name, handle, mode) : FALSE;
}

static BOOL SaveCurrent() { return HostCalls.saveCurrent ? HostCalls.saveCurrent() : FALSE; }

static void SaveSettings(HWND mainWindow) {
  if (HostCalls.saveSettings) HostCalls.saveSettings(mainWindow);
}

// ---- Server ------------------------------------------------------------------

OLESTATUS SrvOpen(LPOLESERVER, LHSERVERDOC doc, LPCSTR fileName, LPOLESERVERDOC* out) {
  if (!OpenDocumentFile(fileName, doc, LAUNCH_FILE)) return OLE_ERROR_OPEN;
  if (out) *out = &DocumentRecord;
  return OLE_OK;
}

// A non-zero doc is adopted by RegisterDocument; zero makes it register a new one. *out is written
// only on success.
OLESTATUS SrvCreate(LPOLESERVER, LHSERVERDOC doc, LPCSTR, LPCSTR docName, LPOLESERVERDOC* out) {
  if (!RegisterDocument(doc, docName, LAUNCH_EMBEDDED)) return OLE_ERROR_NEW;
  if (out) *out = &DocumentRecord;
  SetEmbeddedMenus();
  return OLE_OK;
}

OLESTATUS SrvCreateFromTemplate(LPOLESERVER, LHSERVERDOC doc, LPCSTR, LPCSTR,
                                LPCSTR templateName, LPOLESERVERDOC* out) {
  if (!OpenDocumentFile(templateName, doc, LAUNCH_EMBEDDED)) return OLE_ERROR_TEMPLATE;
  if (out) *out = &DocumentRecord;
  SetDocumentDirty(true);  // the client has not seen these data yet
  SetTitle(NULL, TRUE);  // and the caption's mark says so
  SetEmbeddedMenus();
  return OLE_OK;
}

OLESTATUS SrvEdit(LPOLESERVER, LHSERVERDOC doc, LPCSTR, LPCSTR docName, LPOLESERVERDOC* out) {
  if (!RegisterDocument(doc, docName, LAUNCH_EMBEDDED)) return OLE_ERROR_EDIT;
  SetDocumentDirty(false);
  if (out) *out = &DocumentRecord;
  SetEmbeddedMenus();
  return OLE_OK;
}

OLESTATUS SrvExit(LPOLESERVER) {
  // The check keeps a repeated exit from raising StartRevokingServer's null-server message box.
  // The revoke's result is not passed on, and nothing here waits for the release.
  if (ServerHandle) StartRevokingServer();
  return OLE_OK;
}

OLESTATUS SrvRelease(LPOLESERVER) {
  if (!ServerHandle) {
    // Our own revoke has finished: this is the end of the program.
    ServerReleasePending = 0;
    if (MainWindow) {
      SaveSettings(MainWindow);
      DestroyWindow(MainWindow);
    }
    return OLE_OK;
  }
  if (!RevokeOnRelease) return OLE_OK;
  // The container went away (it hung up, crashed, or was hung up on)
  // while the user holds changes it never got: they stay with the user.
  if (LaunchMode == LAUNCH_EMBEDDED && UserHoldsChanges()) {
    KeepSoundForUser();
    return OLE_OK;
  }
  if (LaunchMode == LAUNCH_EMBEDDED || !MainWindow || !IsWindowVisible(MainWindow))
    StartRevokingServer();
  return OLE_OK;
}

OLESTATUS SrvExecute(LPOLESERVER, HGLOBAL) { return OLE_ERROR_COMMAND; }

// ---- Document ----------------------------------------------------------------

OLESTATUS DocSave(LPOLESERVERDOC) {
  if (LaunchMode != LAUNCH_FILE) return OLE_ERROR_GENERIC;
  return SaveCurrent() ? OLE_OK : OLE_ERROR_GENERIC;
}

OLESTATUS DocClose(LPOLESERVERDOC) {
  if (LaunchMode != LAUNCH_EMBEDDED) return RevokeDocument();
  // The container closes the object being edited: changes it has not
  // taken stay with the user; an unchanged object ends the editing.
  if (UserHoldsChanges()) {
    KeepSoundForUser();
    return OLE_OK;
  }
  OLESTATUS rc = RevokeDocument();
  if (ServerHandle) StartRevokingServer();
  return rc;
}

OLESTATUS DocSetHostNames(LPOLESERVERDOC, LPCSTR clientApp, LPCSTR clientDoc) {
  SetTitle(clientDoc, TRUE);
  lstrcpyn(ClientAppName, clientApp ? clientApp : "", sizeof ClientAppName);
  lstrcpyn(ClientDocName, FileNamePart(clientDoc ? clientDoc : ""), sizeof ClientDocName);
  // Runs after the copy because the menu text is built from ClientDocName. It looks for
  // IDM_UPDATE, the ID that SetEmbeddedMenus has already given the Save item.
  SetUpdateItems(IDM_UPDATE);
  return OLE_OK;
}

OLESTATUS DocSetDocDimensions(LPOLESERVERDOC, const RECT*) { return OLE_OK; }

// The method table is attached on first use. A client already listed is accepted again without a
// second slot; with 20 others connected, a new one gets OLE_ERROR_MEMORY although *out is already
// set.
OLESTATUS DocGetObject(LPOLESERVERDOC, LPCSTR, LPOLEOBJECT* out, LPOLECLIENT client) {
  if (!ObjectRecord.object.lpvtbl) ObjectRecord.object.lpvtbl = &ObjectMethods;
  if (out) *out = &ObjectRecord.object;
  return AddClient(client) ? OLE_OK : OLE_ERROR_MEMORY;
}

// Zeroing the atom after deletion keeps ResetServerState from deleting it twice.
OLESTATUS DocRelease(LPOLESERVERDOC) {
  DocRevokePending = 0;
  if (DocumentNameAtom) GlobalDeleteAtom(DocumentNameAtom);
  DocumentNameAtom = 0;
  return OLE_OK;
}

OLESTATUS DocSetColorScheme(LPOLESERVERDOC, const void*) { return OLE_ERROR_GENERIC; }
OLESTATUS DocExecute(LPOLESERVERDOC, HGLOBAL) { return OLE_ERROR_COMMAND; }

// ---- Object --------------------------------------------------------------------

void* ObjQueryProtocol(LPOLEOBJECT obj, LPCSTR protocol) {
  return protocol && strcmp(protocol, "StdFileEditing") == 0 ? obj : nullptr;
}

OLESTATUS ObjRelease(LPOLEOBJECT) {
  // Every slot is emptied, since AddClient and NotifyClients both treat the first null as the end
  // of the list.
  for (LPOLECLIENT& c : ObjectRecord.ClientTable) c = nullptr;
  return OLE_OK;
}

OLESTATUS ObjShow(LPOLEOBJECT, BOOL takeFocus) {
  if (!MainWindow) return OLE_OK;
  ShowWindow(MainWindow, SW_SHOWNORMAL);
  BringWindowToTop(MainWindow);
  if (takeFocus) SetFocus(MainWindow);
  UpdateWindow(MainWindow);
  return OLE_OK;
}

OLESTATUS ObjDoVerb(LPOLEOBJECT obj, UINT verb, BOOL show, BOOL takeFocus) {
  if (verb == 0) {
    // A sound the user has open stays open after it played; only a
    // server that was started to play ends with the playing.
    BOOL seen = MainWindow && IsWindowVisible(MainWindow);
    if (PlayShow && show) ObjShow(obj, takeFocus);
    if (SendMessage(MainWindow, WM_COMMAND, IDM_PLAY, 0) != 0) return OLE_ERROR_DOVERB;
    if (PlaySync) WaitTransportIdle();
    if (!seen && ServerHandle) StartRevokingServer();
    return OLE_OK;
  }
  if (verb == 1) {
    if (show) ObjShow(obj, takeFocus);
    return OLE_OK;
  }
  return OLE_ERROR_DOVERB;
}

OLESTATUS ObjSetBounds(LPOLEOBJECT, const RECT*) { return OLE_ERROR_GENERIC; }
OLESTATUS ObjSetColorScheme(LPOLEOBJECT, const void*) { return OLE_ERROR_GENERIC; }
