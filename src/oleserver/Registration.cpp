// The server's records and method tables, and its registration with the
// server library, writing the class entries of the registration database
// the first time the library does not know the class.
#include "oleserver/OleServer.h"

#include "core/EditState.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/user/user.h"

OLESERVER ServerRecord = {nullptr};
OLESERVERDOC DocumentRecord = {nullptr};
ZelObjectRecord ObjectRecord = {};
OLESERVERVTBL ServerMethods = {};
OLESERVERDOCVTBL DocumentMethods = {};
OLEOBJECTVTBL ObjectMethods = {};
LHSERVER ServerHandle = 0;
LHSERVERDOC DocumentHandle = 0;

// Each entry goes through MakeProcInstance, as every callback the library
// is given must; the casts only carry the typed entry through it.
template <typename F>
static F Instance(F f) {
  return (F)MakeProcInstance((FARPROC)f, ProgramInstance);
}
template <typename F>
static void Free(F* f) {
  if (*f) FreeProcInstance((FARPROC)*f);
  *f = nullptr;
}

void MakeMethodTables() {
  ServerMethods.Open = Instance(SrvOpen);
  ServerMethods.Create = Instance(SrvCreate);
  ServerMethods.CreateFromTemplate = Instance(SrvCreateFromTemplate);
  ServerMethods.Edit = Instance(SrvEdit);
  ServerMethods.Exit = Instance(SrvExit);
  ServerMethods.Release = Instance(SrvRelease);
  ServerMethods.Execute = Instance(SrvExecute);

  DocumentMethods.Save = Instance(DocSave);
  DocumentMethods.Close = Instance(DocClose);
  DocumentMethods.SetHostNames = Instance(DocSetHostNames);
  DocumentMethods.SetDocDimensions = Instance(DocSetDocDimensions);
  DocumentMethods.GetObject = Instance(DocGetObject);
  DocumentMethods.Release = Instance(DocRelease);
  DocumentMethods.SetColorScheme = Instance(DocSetColorScheme);
  DocumentMethods.Execute = Instance(DocExecute);

  ObjectMethods.QueryProtocol = Instance(ObjQueryProtocol);
  ObjectMethods.Release = Instance(ObjRelease);
  ObjectMethods.Show = Instance(ObjShow);
  ObjectMethods.DoVerb = Instance(ObjDoVerb);
  ObjectMethods.GetData = Instance(ObjGetData);
  ObjectMethods.SetData = Instance(ObjSetData);
  ObjectMethods.SetTargetDevice = Instance(ObjSetTargetDevice);
  ObjectMethods.SetBounds = Instance(ObjSetBounds);
  ObjectMethods.EnumFormats = Instance(ObjEnumFormats);
  ObjectMethods.SetColorScheme = Instance(ObjSetColorScheme);
}

void FreeMethodTables() {
  Free(&ServerMethods.Open);
  Free(&ServerMethods.Create);
  Free(&ServerMethods.CreateFromTemplate);
  Free(&ServerMethods.Edit);
  Free(&ServerMethods.Exit);
  Free(&ServerMethods.Release);
  Free(&ServerMethods.Execute);

  Free(&DocumentMethods.Save);
  Free(&DocumentMethods.Close);
  Free(&DocumentMethods.SetHostNames);
  Free(&DocumentMethods.SetDocDimensions);
  Free(&DocumentMethods.GetObject);
  Free(&DocumentMethods.Release);
  Free(&DocumentMethods.SetColorScheme);
  Free(&DocumentMethods.Execute);

  Free(&ObjectMethods.QueryProtocol);
  Free(&ObjectMethods.Release);
  Free(&ObjectMethods.Show);
  Free(&ObjectMethods.DoVerb);
  Free(&ObjectMethods.GetData);
  Free(&ObjectMethods.SetData);
  Free(&ObjectMethods.SetTargetDevice);
  Free(&ObjectMethods.SetBounds);
  Free(&ObjectMethods.EnumFormats);
  Free(&ObjectMethods.SetColorScheme);
}

BOOL RegisterClassKeys(LPCSTR className, LPCSTR description, LPCSTR extension) {
  char key[128];
  // A Linux path may be long: the server's path gets the room the module
  // path has, not the 128 bytes a 16-bit path needed.
  char server[MODULE_PATH_SIZE];
  HINSTANCE inst = MainWindow ? (HINSTANCE)GetWindowWord(MainWindow, GWW_HINSTANCE) : ProgramInstance;
  if (!inst) inst = ProgramInstance;
  GetModuleFileName(inst, server, sizeof server);

  if (RegSetValue(HKEY_CLASSES_ROOT, extension, REG_SZ, className, 0) != ERROR_SUCCESS) return 0;
  if (RegSetValue(HKEY_CLASSES_ROOT, className, REG_SZ, description, 0) != ERROR_SUCCESS) return 0;
  wsprintf(key, "%s\\protocol\\StdFileEditing\\verb\\0", className);
  if (RegSetValue(HKEY_CLASSES_ROOT, key, REG_SZ, "Play", 0) != ERROR_SUCCESS) return 0;
  wsprintf(key, "%s\\protocol\\StdFileEditing\\verb\\1", className);
  if (RegSetValue(HKEY_CLASSES_ROOT, key, REG_SZ, "Edit", 0) != ERROR_SUCCESS) return 0;
  wsprintf(key, "%s\\protocol\\StdFileEditing\\server", className);
  if (RegSetValue(HKEY_CLASSES_ROOT, key, REG_SZ, server, 0) != ERROR_SUCCESS) return 0;
  return 1;
}

BOOL RegisterServer(HWND mainWindow, HINSTANCE inst) {
  // Before the library can call a method: the probe reports on some.
  StartTestProbe();
  ServerRecord.lpvtbl = &ServerMethods;
  OLESTATUS rc = OleRegisterServer(SERVER_CLASS_NAME, &ServerRecord, &ServerHandle, inst,
                                   OLE_SERVER_SINGLE);
  if (rc == OLE_OK) return 1;
  if (rc != OLE_ERROR_CLASS) return 0;
  if (!RegisterClassKeys(SERVER_CLASS_NAME, SERVER_CLASS_DESCRIPTION, SERVER_FILE_EXTENSION))
    return 0;
  rc = OleRegisterServer(SERVER_CLASS_NAME, &ServerRecord, &ServerHandle, inst, OLE_SERVER_SINGLE);
  return rc == OLE_OK;
}
