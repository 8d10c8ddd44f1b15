// The embedding server: the records and method tables the server library
// sees, the server's registration, and the register, revoke and close
// steps that start-up, the file commands and shut-down run through.
#pragma once

#include "core/Title.h"
#include "platform/olesvr/ole.h"
#include "platform/wintypes.h"

// The class the program serves, its description and its files' extension.
#define SERVER_CLASS_NAME "ZELWV"
#define SERVER_CLASS_DESCRIPTION "Zelwave"
#define SERVER_FILE_EXTENSION ".WAV"
#define CLIENT_TABLE_SIZE 20

// The object record: its method table and the clients connected to it,
// filled from the front without gaps.
struct ZelObjectRecord {
  OLEOBJECT object;
  LPOLECLIENT ClientTable[CLIENT_TABLE_SIZE];
};

extern OLESERVER ServerRecord;
extern OLESERVERDOC DocumentRecord;
extern ZelObjectRecord ObjectRecord;
extern OLESERVERVTBL ServerMethods;
extern OLESERVERDOCVTBL DocumentMethods;
extern OLEOBJECTVTBL ObjectMethods;

extern LHSERVER ServerHandle;      // 0 once revoking has begun
extern LHSERVERDOC DocumentHandle; // 0 when no document is registered

// LaunchMode (LAUNCH_*) and DocumentNameAtom live with the caption
// (core/Title.h).

// The Play verb's settings, read and written with the settings file.
extern SHORT PlaySync;  // the Play verb waits for the end of playback
extern SHORT PlayShow;  // the Play verb shows the window when asked

// The clipboard formats of the object's data, registered at start-up.
extern UINT NativeFormat, OwnerLinkFormat, ObjectLinkFormat;

extern char ClientAppName[256];  // the client application, from SetHostNames
extern char ClientDocName[256];  // short name of the client document
extern WORD DocRevokePending;     // a document revoke waits for the document's Release
extern WORD ServerReleasePending; // the server revoke waits for the server's Release
// 1 when the server could not be registered and the program runs as a
// plain editor: documents are the program's own, no client can reach it,
// and a close ends it without the library.
extern WORD PlainEditor;
extern WORD RevokeOnRelease;      // a release of a still-registered server revokes it

// What the server's methods borrow from the shell above it: opening a file
// as the document (Open, CreateFromTemplate), saving it (the document's
// Save) and writing the settings (the last Release).  Registered by the
// shell's start-up; see Methods.cpp.
struct ServerHostCalls {
  BOOL (*openDocumentFile)(LPCSTR name, LHSERVERDOC handle, WORD mode);
  BOOL (*saveCurrent)();
  void (*saveSettings)(HWND mainWindow);
};
void SetServerHostCalls(const ServerHostCalls& calls);

// ---- The File menu while an object is edited for a client ---------------------
void SetUpdateItems(UINT item);
void SetEmbeddedMenus();
void SetFileMenus();
// The Object Update dialog: 0 for Update & Exit, 1 for Continue Editing
// or Cancel.
int ObjectUpdateDialog(HWND owner);

// ---- Registration --------------------------------------------------------
// Fills the three method tables; first thing of the instance's start-up.
void MakeMethodTables();
// Registers the server ("ZELWV", single use); writes the class entries of
// the registration database when the library does not know the class yet.
// Non-zero when ServerHandle is set.
BOOL RegisterServer(HWND mainWindow, HINSTANCE inst);
// The five class entries, in order; stops at the first write that fails.
BOOL RegisterClassKeys(LPCSTR className, LPCSTR description, LPCSTR extension);
// Lets go of the method tables; the last thing before the program ends.
void FreeMethodTables();
// Opens the test probe when the starting process handed one over
// (ZELWAVE_TEST_PROBE); does nothing otherwise.  See TestProbe.cpp.
void StartTestProbe();

// ---- Documents and the server ---------------------------------------------
// Registers the document under `name` (with the library when `handle` is 0,
// else adopting the library's handle) in `mode`.  Non-zero on success.
BOOL RegisterDocument(LHSERVERDOC handle, LPCSTR name, WORD mode);
// The library's answer: 0 done, 1 finished when the document's Release
// runs, above 1 an error.  DocumentHandle is 0 afterwards.
OLESTATUS RevokeDocument();
// Hides the main window and asks the library to revoke the server.
OLESTATUS StartRevokingServer();
// Sets *flag and lets the library and the message loop run until a
// release method has cleared it.
void WaitForRelease(WORD* flag);
// The closed notification when `notify`, then the server revoke and the
// wait for its release.  Returns 1.
int CloseServer(BOOL notify);
// Whether the user holds changes the container has not taken: the window
// is visible and the sound changed since the last update, or an update
// never reached a container that went away.
BOOL UserHoldsChanges();
// The container no longer holds the object the user changed (it went
// away, or closed the object): an open update question is withdrawn, the
// object is revoked, and the sound stays as an untitled changed document
// with the File menu in file form; command IDM_OBJECT_LEFT, posted to the
// main window, then tells the user to keep it with Save As.
void KeepSoundForUser();
// Set while a question about the object waits for the user (the update
// question, the Object Update dialog): KeepSoundForUser withdraws it.
extern WORD ObjectQuestionOpen;
// Calls every connected client's CallBack with `code`.
void NotifyClients(int code);
// Puts a client into ClientTable; FALSE when the table is full.
BOOL AddClient(LPOLECLIENT client);

// ---- Methods (the library calls them through the tables) ------------------
OLESTATUS SrvOpen(LPOLESERVER, LHSERVERDOC, LPCSTR fileName, LPOLESERVERDOC* out);
OLESTATUS SrvCreate(LPOLESERVER, LHSERVERDOC, LPCSTR className, LPCSTR docName,
                    LPOLESERVERDOC* out);
OLESTATUS SrvCreateFromTemplate(LPOLESERVER, LHSERVERDOC, LPCSTR className, LPCSTR docName,
                                LPCSTR templateName, LPOLESERVERDOC* out);
OLESTATUS SrvEdit(LPOLESERVER, LHSERVERDOC, LPCSTR className, LPCSTR docName,
                  LPOLESERVERDOC* out);
OLESTATUS SrvExit(LPOLESERVER);
OLESTATUS SrvRelease(LPOLESERVER);
OLESTATUS SrvExecute(LPOLESERVER, HGLOBAL commands);

OLESTATUS DocSave(LPOLESERVERDOC);
OLESTATUS DocClose(LPOLESERVERDOC);
OLESTATUS DocSetHostNames(LPOLESERVERDOC, LPCSTR clientApp, LPCSTR clientDoc);
OLESTATUS DocSetDocDimensions(LPOLESERVERDOC, const RECT*);
OLESTATUS DocGetObject(LPOLESERVERDOC, LPCSTR item, LPOLEOBJECT* out, LPOLECLIENT client);
OLESTATUS DocRelease(LPOLESERVERDOC);
OLESTATUS DocSetColorScheme(LPOLESERVERDOC, const void* palette);
OLESTATUS DocExecute(LPOLESERVERDOC, HGLOBAL commands);

void* ObjQueryProtocol(LPOLEOBJECT, LPCSTR protocol);
OLESTATUS ObjRelease(LPOLEOBJECT);
OLESTATUS ObjShow(LPOLEOBJECT, BOOL takeFocus);
OLESTATUS ObjDoVerb(LPOLEOBJECT, UINT verb, BOOL show, BOOL takeFocus);
OLESTATUS ObjGetData(LPOLEOBJECT, UINT format, HANDLE* out);
OLESTATUS ObjSetData(LPOLEOBJECT, UINT format, HANDLE data);
OLESTATUS ObjSetTargetDevice(LPOLEOBJECT, HGLOBAL device);
OLESTATUS ObjSetBounds(LPOLEOBJECT, const RECT*);
UINT ObjEnumFormats(LPOLEOBJECT, UINT previous);
OLESTATUS ObjSetColorScheme(LPOLEOBJECT, const void* palette);

// Puts every flag, handle and name back to its start value (tests run
// many start-ups in one process), and then the transport and the layers
// below it (ResetTransportState).  The shell's ResetProgramState calls this.
void ResetServerState();
