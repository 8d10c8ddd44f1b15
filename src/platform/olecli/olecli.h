// The container side of embedding: start the server registered for a
// class, talk to it over a private socketpair, and receive its notices.
// Every request waits for its answer; notices that arrive meanwhile are
// kept in order for OleCliNextNotice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/olesvr/ole.h"

struct OleCliServer;

// A data format: a standard number (CF_METAFILEPICT, CF_BITMAP) or a
// registered name ("Native", "OwnerLink", "ObjectLink").
struct OleCliFormat {
  UINT number = 0;
  std::string name;
};
inline OleCliFormat OleCliNamed(const char* name) {
  OleCliFormat f;
  f.name = name;
  return f;
}
inline OleCliFormat OleCliStandard(UINT n) {
  OleCliFormat f;
  f.number = n;
  return f;
}

struct OleCliNotice {
  uint8_t kind = 0;  // OLEMSG_NOTIFY, OLEMSG_DOC_REGISTERED, OLEMSG_DOC_REVOKED, OLEMSG_SRV_REVOKED
  int code = -1;     // for OLEMSG_NOTIFY: OLE_SAVED, OLE_CLOSED, OLE_RENAMED, ...
  std::string name;  // the new name (OLE_RENAMED, OLEMSG_DOC_REGISTERED)
  bool hasNative = false;
  std::vector<uint8_t> native;  // the object's Native data sent with OLE_SAVED/OLE_CLOSED
};

#define OLECLI_UPDATE_ON_CLOSE 0x0001

// Starts the server that the registration database names for the class
// ("<class>\protocol\StdFileEditing\server"), or `serverPath` when given,
// with "-Embedding".  Null on failure, with the reason in *error.
OleCliServer* OleCliLaunch(const char* className, unsigned flags, const char* serverPath,
                           std::string* error);
// Waits at most this long for any one answer (-1: no limit, the default).
void OleCliSetTimeout(OleCliServer* s, int milliseconds);

OLESTATUS OleCliOpen(OleCliServer* s, const char* fileName);
OLESTATUS OleCliCreate(OleCliServer* s, const char* className, const char* docName);
OLESTATUS OleCliCreateFromTemplate(OleCliServer* s, const char* className, const char* docName,
                                   const char* templateFile);
OLESTATUS OleCliEdit(OleCliServer* s, const char* className, const char* docName);

OLESTATUS OleCliClose(OleCliServer* s);
OLESTATUS OleCliSetHostNames(OleCliServer* s, const char* clientApp, const char* clientDoc);
OLESTATUS OleCliGetObject(OleCliServer* s, const char* item);

OLESTATUS OleCliQueryProtocol(OleCliServer* s, const char* protocol, bool* supported);
OLESTATUS OleCliShow(OleCliServer* s, bool takeFocus);
OLESTATUS OleCliDoVerb(OleCliServer* s, UINT verb, bool show, bool takeFocus);
OLESTATUS OleCliGetData(OleCliServer* s, const OleCliFormat& f, std::vector<uint8_t>* out);
OLESTATUS OleCliSetData(OleCliServer* s, const OleCliFormat& f, const std::vector<uint8_t>& data);
// The format after `previous` (an empty format for the first); an empty
// one in *next at the end.
OLESTATUS OleCliEnumFormats(OleCliServer* s, const OleCliFormat& previous, OleCliFormat* next);

// The next notice: one already received, or the next to arrive within
// `timeoutMs` (-1 waits as long as it takes).  False when none came or the
// server has gone.
bool OleCliNextNotice(OleCliServer* s, OleCliNotice* out, int timeoutMs);

// Lets go of the server without waiting for it: the server then decides
// whether to end (it stays while the user looks at a file document).  No
// request can follow; OleCliRelease still waits for the process.
void OleCliLetGo(OleCliServer* s);
// The server's process id.
int OleCliProcess(OleCliServer* s);

// Lets go of the server (it may then end) and waits for its process at
// most `timeoutMs`.  Returns its exit status, or -1 if it had not ended
// (it is then killed).  Frees `s`.
int OleCliRelease(OleCliServer* s, int timeoutMs);
