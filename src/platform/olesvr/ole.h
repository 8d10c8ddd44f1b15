// The object-embedding server library: the records and method tables a
// server program hands over, the status numbers, and the calls it makes.
// A container starts the server with "-Embedding" and one end of a
// socketpair (descriptor in ZELWAVE_OLE_FD); requests arriving there are
// queued and handed to the method tables on the program's one thread,
// from OleUnblockServer and from the message loop.
#pragma once

#include <stdint.h>

#include "platform/wintypes.h"

typedef int OLESTATUS;
#define OLE_OK 0
#define OLE_WAIT_FOR_RELEASE 1
#define OLE_BUSY 2
#define OLE_ERROR_PROTECT_ONLY 3
#define OLE_ERROR_MEMORY 4
#define OLE_ERROR_STREAM 5
#define OLE_ERROR_STATIC 6
#define OLE_ERROR_BLANK 7
#define OLE_ERROR_DRAW 8
#define OLE_ERROR_METAFILE 9
#define OLE_ERROR_ABORT 10
#define OLE_ERROR_CLIPBOARD 11
#define OLE_ERROR_FORMAT 12
#define OLE_ERROR_OBJECT 13
#define OLE_ERROR_OPTION 14
#define OLE_ERROR_PROTOCOL 15
#define OLE_ERROR_ADDRESS 16
#define OLE_ERROR_NOT_EQUAL 17
#define OLE_ERROR_HANDLE 18
#define OLE_ERROR_GENERIC 19
#define OLE_ERROR_CLASS 20
#define OLE_ERROR_SYNTAX 21
#define OLE_ERROR_DATATYPE 22
#define OLE_ERROR_PALETTE 23
#define OLE_ERROR_NOT_LINK 24
#define OLE_ERROR_NOT_EMPTY 25
#define OLE_ERROR_SIZE 26
#define OLE_ERROR_DRIVE 27
#define OLE_ERROR_NETWORK 28
#define OLE_ERROR_NAME 29
#define OLE_ERROR_TEMPLATE 30
#define OLE_ERROR_NEW 31
#define OLE_ERROR_EDIT 32
#define OLE_ERROR_OPEN 33
#define OLE_ERROR_NOT_OPEN 34
#define OLE_ERROR_LAUNCH 35
#define OLE_ERROR_COMM 36
#define OLE_ERROR_TERMINATE 37
#define OLE_ERROR_COMMAND 38
#define OLE_ERROR_SHOW 39
#define OLE_ERROR_DOVERB 40
#define OLE_ERROR_ADVISE_NATIVE 41
#define OLE_ERROR_ADVISE_PICT 42
#define OLE_ERROR_ADVISE_RENAME 43
#define OLE_ERROR_POKE_NATIVE 44
#define OLE_ERROR_REQUEST_NATIVE 45
#define OLE_ERROR_REQUEST_PICT 46
#define OLE_ERROR_SERVER_BLOCKED 47
#define OLE_ERROR_REGISTRATION 48
#define OLE_ERROR_ALREADY_REGISTERED 49
#define OLE_ERROR_TASK 50
#define OLE_ERROR_OUTOFDATE 51
#define OLE_ERROR_CANT_UPDATE_CLIENT 52
#define OLE_ERROR_UPDATE 53

// Notifications a server sends its clients through their CallBack.
#define OLE_CHANGED 0
#define OLE_SAVED 1
#define OLE_CLOSED 2
#define OLE_RENAMED 3
#define OLE_QUERY_PAINT 4
#define OLE_RELEASE 5
#define OLE_QUERY_RETRY 6

#define OLE_SERVER_SINGLE 0
#define OLE_SERVER_MULTI 1

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_METAFILEPICT 3

typedef uintptr_t LHSERVER;
typedef uintptr_t LHSERVERDOC;

struct OLESERVER;
struct OLESERVERDOC;
struct OLEOBJECT;
struct OLECLIENT;
typedef OLESERVER* LPOLESERVER;
typedef OLESERVERDOC* LPOLESERVERDOC;
typedef OLEOBJECT* LPOLEOBJECT;
typedef OLECLIENT* LPOLECLIENT;

struct OLESERVERVTBL {
  OLESTATUS (*Open)(LPOLESERVER, LHSERVERDOC, LPCSTR fileName, LPOLESERVERDOC* out);
  OLESTATUS (*Create)(LPOLESERVER, LHSERVERDOC, LPCSTR className, LPCSTR docName,
                      LPOLESERVERDOC* out);
  OLESTATUS (*CreateFromTemplate)(LPOLESERVER, LHSERVERDOC, LPCSTR className, LPCSTR docName,
                                  LPCSTR templateName, LPOLESERVERDOC* out);
  OLESTATUS (*Edit)(LPOLESERVER, LHSERVERDOC, LPCSTR className, LPCSTR docName,
                    LPOLESERVERDOC* out);
  OLESTATUS (*Exit)(LPOLESERVER);
  OLESTATUS (*Release)(LPOLESERVER);
  OLESTATUS (*Execute)(LPOLESERVER, HGLOBAL commands);
};

struct OLESERVERDOCVTBL {
  OLESTATUS (*Save)(LPOLESERVERDOC);
  OLESTATUS (*Close)(LPOLESERVERDOC);
  OLESTATUS (*SetHostNames)(LPOLESERVERDOC, LPCSTR clientApp, LPCSTR clientDoc);
  OLESTATUS (*SetDocDimensions)(LPOLESERVERDOC, const RECT*);
  OLESTATUS (*GetObject)(LPOLESERVERDOC, LPCSTR item, LPOLEOBJECT* out, LPOLECLIENT client);
  OLESTATUS (*Release)(LPOLESERVERDOC);
  OLESTATUS (*SetColorScheme)(LPOLESERVERDOC, const void* palette);
  OLESTATUS (*Execute)(LPOLESERVERDOC, HGLOBAL commands);
};

struct OLEOBJECTVTBL {
  void* (*QueryProtocol)(LPOLEOBJECT, LPCSTR protocol);
  OLESTATUS (*Release)(LPOLEOBJECT);
  OLESTATUS (*Show)(LPOLEOBJECT, BOOL takeFocus);
  OLESTATUS (*DoVerb)(LPOLEOBJECT, UINT verb, BOOL show, BOOL takeFocus);
  // Standard formats: a global block, except CF_BITMAP (an HBITMAP) and
  // CF_METAFILEPICT (a block holding a METAFILEPICT).
  OLESTATUS (*GetData)(LPOLEOBJECT, UINT format, HANDLE* out);
  OLESTATUS (*SetData)(LPOLEOBJECT, UINT format, HANDLE data);
  OLESTATUS (*SetTargetDevice)(LPOLEOBJECT, HGLOBAL device);
  OLESTATUS (*SetBounds)(LPOLEOBJECT, const RECT*);
  UINT (*EnumFormats)(LPOLEOBJECT, UINT previous);
  OLESTATUS (*SetColorScheme)(LPOLEOBJECT, const void* palette);
};

struct OLECLIENTVTBL {
  int (*CallBack)(LPOLECLIENT, int notification, LPOLEOBJECT);
};

struct OLESERVER {
  OLESERVERVTBL* lpvtbl;
};
struct OLESERVERDOC {
  OLESERVERDOCVTBL* lpvtbl;
};
struct OLEOBJECT {
  OLEOBJECTVTBL* lpvtbl;
};
struct OLECLIENT {
  OLECLIENTVTBL* lpvtbl;
};

// 0: registered.  20: the class has no entries in the registration
// database (HKEY_CLASSES_ROOT "<class>\protocol\StdFileEditing\server").
OLESTATUS OleRegisterServer(LPCSTR className, LPOLESERVER server, LHSERVER* out, HINSTANCE inst,
                            int usage);
// 1: finished later, when the server's Release method has run.
OLESTATUS OleRevokeServer(LHSERVER server);
// Hands one queued request to the methods; *more is set when more wait.
OLESTATUS OleUnblockServer(LHSERVER server, BOOL* more);
OLESTATUS OleRegisterServerDoc(LHSERVER server, LPCSTR docName, LPOLESERVERDOC doc,
                               LHSERVERDOC* out);
// 0 done; 1 finished when the document's Release method runs; above 1 error.
OLESTATUS OleRevokeServerDoc(LHSERVERDOC doc);
OLESTATUS OleRenameServerDoc(LHSERVERDOC doc, LPCSTR newName);
// 0: the clients were sent the document's data; 52: the client takes the
// update only when the object closes.
OLESTATUS OleSavedServerDoc(LHSERVERDOC doc);

// Not a call of the classic library: the bytes still waiting to go to the
// container (one that stops reading has them pile up), for the test probe.
uint64_t OleServerWaitingBytes();

// Not a call of the classic library either: true when the container went
// away before a message that carried the object's sound (a saved or
// closed notice, Native data it asked for) had reached it.  The program
// then still holds changes the container never got.
bool OleServerSoundUndelivered();
