// The messages between a container and an embedding server on their
// socketpair.  Every message is a 64-bit little-endian body length and a
// body of one fixed layout (kind, sequence, status, three numbers, a
// rectangle, three strings, bulk data); docs/embedding-protocol.md
// describes each kind.  The decoder accepts only known kinds and sane
// sizes, and never trusts a length beyond what has arrived.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum OleMsgKind : uint8_t {
  // container -> server: requests, each answered by one OLEMSG_REPLY
  OLEMSG_HELLO = 1,  // a = protocol version, b = flags (OLEWIRE_UPDATE_ON_CLOSE)
  OLEMSG_SRV_OPEN = 2,                  // s1 = file name
  OLEMSG_SRV_CREATE = 3,                // s1 = class, s2 = document
  OLEMSG_SRV_CREATE_FROM_TEMPLATE = 4,  // s1 = class, s2 = document, s3 = template file
  OLEMSG_SRV_EDIT = 5,                  // s1 = class, s2 = document
  OLEMSG_SRV_EXIT = 6,
  OLEMSG_SRV_EXECUTE = 7,            // data = commands
  OLEMSG_DOC_SAVE = 10,
  OLEMSG_DOC_CLOSE = 11,
  OLEMSG_DOC_SETHOSTNAMES = 12,      // s1 = client application, s2 = client document
  OLEMSG_DOC_SETDOCDIMENSIONS = 13,  // rect
  OLEMSG_DOC_GETOBJECT = 14,         // s1 = item
  OLEMSG_DOC_SETCOLORSCHEME = 15,    // data = palette
  OLEMSG_DOC_EXECUTE = 16,           // data = commands
  OLEMSG_OBJ_QUERYPROTOCOL = 20,     // s1 = protocol; reply a = 1 when supported
  OLEMSG_OBJ_RELEASE = 21,
  OLEMSG_OBJ_SHOW = 22,              // a = take focus
  OLEMSG_OBJ_DOVERB = 23,            // a = verb, b = show, c = take focus
  OLEMSG_OBJ_GETDATA = 24,           // a = format number or 0, s1 = format name; reply data
  OLEMSG_OBJ_SETDATA = 25,           // a/s1 = format, data
  OLEMSG_OBJ_SETTARGETDEVICE = 26,   // data
  OLEMSG_OBJ_SETBOUNDS = 27,         // rect
  OLEMSG_OBJ_ENUMFORMATS = 28,       // a/s1 = previous format; reply a/s1 = next (0/"" at the end)
  OLEMSG_OBJ_SETCOLORSCHEME = 29,    // data
  OLEMSG_BYE = 40,                   // the container lets go (no reply)
  // server -> container
  OLEMSG_REPLY = 100,   // seq = the request's, status = OLESTATUS, fields per request
  OLEMSG_NOTIFY = 101,  // a = OLE_CHANGED/SAVED/CLOSED/RENAMED/RELEASE; s1 = new name; data = Native data
  OLEMSG_DOC_REGISTERED = 102,  // s1 = document name
  OLEMSG_DOC_REVOKED = 103,
  OLEMSG_SRV_REVOKED = 104,
};

#define OLEWIRE_VERSION 1
#define OLEWIRE_UPDATE_ON_CLOSE 0x0001
#define OLEWIRE_MAX_STRING 4096
// Formats travel as a number for the standard ones and as a name for the
// registered ones ("Native", "OwnerLink", "ObjectLink"), since registered
// numbers belong to each process.

struct OleMsg {
  uint8_t kind = 0;
  uint32_t seq = 0;
  int32_t status = 0;
  uint32_t a = 0, b = 0, c = 0;
  int32_t rect[4] = {0, 0, 0, 0};
  std::string s1, s2, s3;
  std::vector<uint8_t> data;
};

bool OleWireKnownKind(uint8_t kind);
// The bytes of one message, length prefix included.
std::vector<uint8_t> OleWireEncode(const OleMsg& m);
// Decodes one body (without the length prefix).  False for anything
// malformed: unknown kind, a string or data length past the body, a
// string too long or holding a NUL, bytes left over.
bool OleWireDecodeBody(const uint8_t* body, size_t size, OleMsg* out);

// The fixed part of a body: kind, seven numbers, the rectangle, three
// string lengths and the data length.
#define OLEWIRE_FIXED_BODY (1 + 4 * 9 + 4 * 3 + 8)
// The largest body a message can need: data of a whole WAVE image (its
// RIFF size is 32 bits, so 4 GB and the 8 bytes before it) with the
// fixed part and three strings of the longest length.
#define OLEWIRE_MAX_BODY \
  ((uint64_t)0xFFFFFFFF + 8 + OLEWIRE_FIXED_BODY + 3 * (uint64_t)OLEWIRE_MAX_STRING)

// Reads whole messages from a stream descriptor.  Returns 1 for a
// message, 0 at a clean end of stream, -1 on a malformed message, an
// oversized length or a read error.  `limit` caps the body size.
int OleWireRead(int fd, OleMsg* out, uint64_t limit);
// Writes the whole message; false on error (the peer has gone).
bool OleWriteMsg(int fd, const OleMsg& m);
// The largest body accepted: OLEWIRE_MAX_BODY.
uint64_t OleWireDefaultLimit();

// Bytes of memory the system can still give without swapping
// (MemAvailable), or UINT64_MAX when it does not say.
uint64_t OleWireMemoryAvailable();

// Takes a stream apart into messages as its bytes arrive, for a reader
// that must never wait for the rest of one.  The body grows with the
// bytes that have arrived, never with the length a message claims, and
// only while the system has the memory for it.
struct OleWireParser {
  uint64_t limit = OLEWIRE_MAX_BODY;
  uint8_t len[8] = {};
  size_t lenHave = 0;
  uint64_t need = 0;  // the body's length once the prefix is in
  uint64_t have = 0;  // the body's bytes received
  std::vector<std::vector<uint8_t>> chunks;
  // How much memory the message being received holds.
  size_t Held() const;
};
enum { OLEWIRE_MORE = 0, OLEWIRE_MESSAGE = 1, OLEWIRE_BAD = -1, OLEWIRE_NO_MEMORY = -2 };
// Feeds up to `n` bytes; *used says how many were taken.  OLEWIRE_MESSAGE
// when *out holds a whole message (feed the rest again), OLEWIRE_MORE when
// all bytes were taken and a message is still incomplete, OLEWIRE_BAD for
// a malformed or oversized message, OLEWIRE_NO_MEMORY when the memory for
// what arrived could not be had.  After an error the parser is useless.
int OleWireFeed(OleWireParser* p, const uint8_t* bytes, size_t n, size_t* used, OleMsg* out);
