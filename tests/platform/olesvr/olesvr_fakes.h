// Fakes of the program's three method tables for driving the embedding
// library without the program: each call is recorded by name, GetData
// hands over `native`, SetData keeps what it was given, and the server's
// Release revokes a still-registered server as the program does.  Shared
// by the library's tests and its conversation fuzz target.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/olesvr/ole.h"
#include "platform/user/user.h"

namespace olefakes {

// Plays the program's part behind the library's server, document and object method tables, so that
// tests can see which methods the library calls and with what. The table functions find their
// state through the global g_fake, log into its call list, and keep the handles and the client
// pointer the library passes in. Before the library can call anything, a test must point g_fake at
// a live Fake and set the three lpvtbl fields. Handles flow both ways: registration fills in the
// server handle, creating a document stores its handle, and the release and close methods use them
// to revoke.
struct Fake {
  std::vector<std::string> calls;
  OLESERVER server;
  OLESERVERDOC doc;
  OLEOBJECT object;
  // Nonzero means still registered. Whoever revokes the server clears it first, so that SrvRelease
  // does not revoke again.
  LHSERVER serverHandle = 0;
  LHSERVERDOC docHandle = 0;
  // Null until DocGetObject has run; tests call back through it to act as the program.
  LPOLECLIENT client = nullptr;
  std::vector<uint8_t> setData;
  std::vector<uint8_t> native{'W', 'A', 'V', 'E'};  // what GetData hands over
  // Turned off, a release is only logged and the server stays registered.
  bool revokeOnRelease = true;
};
inline Fake* g_fake = nullptr;

inline OLESTATUS SrvOpen(LPOLESERVER, LHSERVERDOC, LPCSTR, LPOLESERVERDOC*) { return OLE_ERROR_OPEN; }
inline OLESTATUS SrvCreate(LPOLESERVER, LHSERVERDOC h, LPCSTR cls, LPCSTR doc, LPOLESERVERDOC* out) {
  g_fake->calls.push_back(std::string("Create ") + cls + " " + doc);
  g_fake->docHandle = h;
  *out = &g_fake->doc;
  return OLE_OK;
}
inline OLESTATUS SrvCft(LPOLESERVER, LHSERVERDOC, LPCSTR, LPCSTR, LPCSTR, LPOLESERVERDOC*) {
  return OLE_ERROR_TEMPLATE;
}
// Editing is logged as "Create" too, because it goes through SrvCreate.
inline OLESTATUS SrvEdit(LPOLESERVER s, LHSERVERDOC h, LPCSTR c, LPCSTR d, LPOLESERVERDOC* o) {
  return SrvCreate(s, h, c, d, o);
}
inline OLESTATUS SrvExit(LPOLESERVER) {
  g_fake->calls.push_back("Exit");
  return OLE_OK;
}
inline OLESTATUS SrvRelease(LPOLESERVER) {
  g_fake->calls.push_back("ServerRelease");
  // Like the program: a release while registered starts the revoke.
  if (g_fake->serverHandle && g_fake->revokeOnRelease) {
    LHSERVER h = g_fake->serverHandle;
    // Cleared before the revoke, since the revoke leads to another release, which must find
    // nothing left to do.
    g_fake->serverHandle = 0;
    OleRevokeServer(h);
  }
  return OLE_OK;
}
inline OLESTATUS SrvExecute(LPOLESERVER, HGLOBAL) { return OLE_ERROR_COMMAND; }
// The entries are matched to the table's slots by position, so their order must follow the
// structure's.
inline OLESERVERVTBL g_srvVtbl = {SrvOpen, SrvCreate, SrvCft, SrvEdit, SrvExit, SrvRelease, SrvExecute};

inline OLESTATUS DocSave(LPOLESERVERDOC) { return OLE_ERROR_GENERIC; }
inline OLESTATUS DocClose(LPOLESERVERDOC) { return OleRevokeServerDoc(g_fake->docHandle); }
inline OLESTATUS DocHostNames(LPOLESERVERDOC, LPCSTR app, LPCSTR doc) {
  g_fake->calls.push_back(std::string("SetHostNames ") + app + " " + doc);
  return OLE_OK;
}
inline OLESTATUS DocDims(LPOLESERVERDOC, const RECT*) { return OLE_OK; }
inline OLESTATUS DocGetObject(LPOLESERVERDOC, LPCSTR item, LPOLEOBJECT* out, LPOLECLIENT client) {
  g_fake->calls.push_back(std::string("GetObject ") + item);
  g_fake->client = client;
  *out = &g_fake->object;
  return OLE_OK;
}
inline OLESTATUS DocRelease(LPOLESERVERDOC) {
  g_fake->calls.push_back("DocRelease");
  return OLE_OK;
}
inline OLESTATUS DocScheme(LPOLESERVERDOC, const void*) { return OLE_ERROR_GENERIC; }
inline OLESTATUS DocExecute(LPOLESERVERDOC, HGLOBAL) { return OLE_ERROR_COMMAND; }
inline OLESERVERDOCVTBL g_docVtbl = {DocSave, DocClose, DocHostNames, DocDims, DocGetObject,
                              DocRelease, DocScheme, DocExecute};

inline void* ObjQuery(LPOLEOBJECT o, LPCSTR p) { return std::string(p) == "StdFileEditing" ? o : nullptr; }
inline OLESTATUS ObjRelease(LPOLEOBJECT) {
  g_fake->calls.push_back("ObjRelease");
  return OLE_OK;
}
inline OLESTATUS ObjShow(LPOLEOBJECT, BOOL) { return OLE_OK; }
// Verbs 0 and 1 are accepted; a higher one, such as 7, gets OLE_ERROR_DOVERB.
inline OLESTATUS ObjDoVerb(LPOLEOBJECT, UINT verb, BOOL, BOOL) { return verb <= 1 ? OLE_OK : OLE_ERROR_DOVERB; }
inline OLESTATUS ObjGetData(LPOLEOBJECT, UINT fmt, HANDLE* out) {
  // A refused format returns before the log entry, so the list shows only the requests that were
  // served.
  if (fmt != RegisterClipboardFormat("Native")) return OLE_ERROR_FORMAT;
  g_fake->calls.push_back("GetData Native");
  // A new block for each call, which passes to the caller; nothing here frees it.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, g_fake->native.size());
  char* p = (char*)GlobalLock(h);
  memcpy(p, g_fake->native.data(), g_fake->native.size());
  GlobalUnlock(h);
  *out = h;
  return OLE_OK;
}
// The block belongs to this method, which frees it after copying. The call is logged and the data
// kept even when the format is then refused.
inline OLESTATUS ObjSetData(LPOLEOBJECT, UINT fmt, HANDLE h) {
  g_fake->calls.push_back("SetData");
  size_t n = GlobalSize(h);
  uint8_t* p = (uint8_t*)GlobalLock(h);
  g_fake->setData.assign(p, p + n);
  GlobalUnlock(h);
  GlobalFree(h);
  return fmt == RegisterClipboardFormat("Native") ? OLE_OK : OLE_ERROR_FORMAT;
}
inline OLESTATUS ObjTarget(LPOLEOBJECT, HGLOBAL h) {
  if (h) GlobalFree(h);
  return OLE_OK;
}
inline OLESTATUS ObjBounds(LPOLEOBJECT, const RECT*) { return OLE_ERROR_GENERIC; }
// Each answer is the format after `prev`: 0 gives Native, Native gives CF_METAFILEPICT, and
// anything else gives 0, which ends the list.
inline UINT ObjEnum(LPOLEOBJECT, UINT prev) {
  UINT native = RegisterClipboardFormat("Native");
  if (prev == 0) return native;
  if (prev == native) return CF_METAFILEPICT;
  return 0;
}
inline OLESTATUS ObjScheme(LPOLEOBJECT, const void*) { return OLE_ERROR_GENERIC; }
inline OLEOBJECTVTBL g_objVtbl = {ObjQuery, ObjRelease, ObjShow, ObjDoVerb, ObjGetData,
                           ObjSetData, ObjTarget, ObjBounds, ObjEnum, ObjScheme};

}  // namespace olefakes
