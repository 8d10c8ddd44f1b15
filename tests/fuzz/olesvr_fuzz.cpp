// Fuzz target for the whole server conversation: the input is read as a
// container's side of it, a sequence of well-formed requests of every
// kind (with the fields the input gives), malformed ones and raw bytes,
// written to the real server library over a socketpair while the
// library hands what it takes apart to the method-table fakes the
// library's tests use.  Whatever the container says, the library must
// neither crash nor hang nor leak, answer only requests that were sent,
// and end the conversation by letting the server go.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/olesvr/olesvr_fakes.h"
#include "platform/olesvr/olesvr_internal.h"
#include "platform/olesvr/olewire.h"
#include "platform/registry/registry.h"
#include "platform/user/user.h"
#include "platform/user/windowcore.h"

using namespace olefakes;

namespace {

const uint8_t kKinds[] = {
    OLEMSG_HELLO, OLEMSG_SRV_OPEN, OLEMSG_SRV_CREATE, OLEMSG_SRV_CREATE_FROM_TEMPLATE,
    OLEMSG_SRV_EDIT, OLEMSG_SRV_EXIT, OLEMSG_SRV_EXECUTE, OLEMSG_DOC_SAVE, OLEMSG_DOC_CLOSE,
    OLEMSG_DOC_SETHOSTNAMES, OLEMSG_DOC_SETDOCDIMENSIONS, OLEMSG_DOC_GETOBJECT,
    OLEMSG_DOC_SETCOLORSCHEME, OLEMSG_DOC_EXECUTE, OLEMSG_OBJ_QUERYPROTOCOL, OLEMSG_OBJ_RELEASE,
    OLEMSG_OBJ_SHOW, OLEMSG_OBJ_DOVERB, OLEMSG_OBJ_GETDATA, OLEMSG_OBJ_SETDATA,
    OLEMSG_OBJ_SETTARGETDEVICE, OLEMSG_OBJ_SETBOUNDS, OLEMSG_OBJ_ENUMFORMATS,
    OLEMSG_OBJ_SETCOLORSCHEME, OLEMSG_BYE, OLEMSG_REPLY, OLEMSG_NOTIFY};
const char* const kWords[] = {"ZELWV", "Native", "OwnerLink", "ObjectLink", "StdFileEditing",
                              "WAVEOBJECT", "C:\\DOCS\\MEMO.WRI", ""};

struct Input {
  const uint8_t* p;
  size_t left;
  uint8_t Byte() {
    if (!left) return 0;
    left--;
    return *p++;
  }
  std::string Word() {
    uint8_t b = Byte();
    if (b < 0xF0) return kWords[b % (sizeof kWords / sizeof kWords[0])];
    std::string s;
    for (uint8_t n = Byte() % 32; n && left; n--) s.push_back((char)(Byte() | 1));
    return s;
  }
};

bool Init() {
  // The virtual wave driver: SDL's audio threads would read the
  // environment while each run sets the container's descriptor in it.
  setenv("ZELWAVE_AUDIO", "virtual", 1);
  if (!PlatformInitWith("headless")) abort();
  char dir[] = "/tmp/zelwave-olesvr-fuzz-XXXXXX";
  if (!mkdtemp(dir)) abort();
  setenv("ZELWAVE_REGISTRY", (std::string(dir) + "/registry").c_str(), 1);
  if (RegSetValue(HKEY_CLASSES_ROOT, "ZELWV\\protocol\\StdFileEditing\\server", REG_SZ,
                  "/usr/bin/zelwave", 16) != ERROR_SUCCESS)
    abort();
  return true;
}

// The container's side, as bytes.  `sent` collects the sequence numbers
// of the requests that may be answered; *exact says whether every message
// was well-formed (else a changed byte may have made any number one).
std::vector<uint8_t> Conversation(Input in, std::set<uint32_t>* sent, bool* exact) {
  *exact = true;
  std::vector<uint8_t> out;
  uint32_t seq = 0;
  while (in.left) {
    uint8_t op = in.Byte();
    if (op >= 0xE0) {
      // Raw bytes: a message cut short, a length that lies, noise.
      for (uint8_t n = in.Byte() % 64; n && in.left; n--) out.push_back(in.Byte());
      *exact = false;
      continue;
    }
    OleMsg m;
    m.kind = kKinds[op % sizeof kKinds];
    uint8_t flags = in.Byte();  // more strings, data, a changed byte
    m.seq = ++seq;
    m.a = in.Byte() % 4 == 0 ? in.Byte() : in.Byte() % 4;
    m.b = in.Byte() % 2;
    m.c = in.Byte() % 2;
    for (int& r : m.rect) r = (int8_t)in.Byte();
    m.s1 = in.Word();
    if (flags & 1) m.s2 = in.Word();
    if (flags & 2) m.s3 = in.Word();
    for (uint8_t n = (flags & 4) ? in.Byte() : 0; n && in.left; n--) m.data.push_back(in.Byte());
    std::vector<uint8_t> bytes = OleWireEncode(m);
    if ((flags & 0x18) == 0x18 && in.left) {
      // One byte of the message changed: a malformed message.
      size_t at = in.Byte() % bytes.size();
      bytes[at] ^= (uint8_t)(in.Byte() | 1);
      *exact = false;
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
    sent->insert(m.seq);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Init();
  (void)ready;
  UserResetAll();
  OleServerResetForTests();
  Fake fake;
  fake.server.lpvtbl = &g_srvVtbl;
  fake.doc.lpvtbl = &g_docVtbl;
  fake.object.lpvtbl = &g_objVtbl;
  g_fake = &fake;

  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) abort();
  setenv("ZELWAVE_OLE_FD", std::to_string(sv[1]).c_str(), 1);
  if (OleRegisterServer("ZELWV", &fake.server, &fake.serverHandle, ZEL_HINSTANCE, 0) != OLE_OK)
    abort();
  int peer = sv[0];
  fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);

  std::set<uint32_t> sent;
  bool exact = true;
  std::vector<uint8_t> bytes = Conversation(Input{data, size}, &sent, &exact);
  size_t written = 0;
  bool closedWrite = false;
  OleWireParser replies;
  std::vector<uint8_t> buf(1 << 16);
  // Serve until the library has let the server go (the container hung
  // up, was refused, said goodbye, or the server was revoked).
  for (int round = 0; round < 100000; round++) {
    if (written < bytes.size()) {
      ssize_t w = send(peer, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
      if (w > 0) written += (size_t)w;
      else if (errno != EAGAIN) written = bytes.size();
    } else if (!closedWrite) {
      shutdown(peer, SHUT_WR);
      closedWrite = true;
    }
    ssize_t r;
    while ((r = read(peer, buf.data(), buf.size())) > 0) {
      size_t at = 0;
      while (at < (size_t)r) {
        OleMsg m;
        size_t used = 0;
        int rc = OleWireFeed(&replies, buf.data() + at, (size_t)r - at, &used, &m);
        at += used;
        if (rc == OLEWIRE_MORE) break;
        // The library speaks its own protocol well, and answers only
        // what was asked (or refuses with sequence 0).
        if (rc != OLEWIRE_MESSAGE) __builtin_trap();
        if (exact && m.kind == OLEMSG_REPLY && m.seq != 0 && !sent.count(m.seq)) __builtin_trap();
        if (m.kind < OLEMSG_REPLY) __builtin_trap();
      }
    }
    BOOL more = TRUE;
    for (int i = 0; i < 64 && more; i++) OleUnblockServer(fake.serverHandle, &more);
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    if (closedWrite && !OleServerConnected() && !more) break;
    if (!more) {
      pollfd p{peer, POLLIN, 0};
      if (!OleServerWaitQueued(5)) poll(&p, 1, 5);
    }
  }
  if (OleServerConnected()) __builtin_trap();  // the conversation never ended
  if (getenv("ZELWAVE_FUZZ_VERBOSE")) {
    for (const std::string& c : fake.calls) fprintf(stderr, "%s; ", c.c_str());
    fprintf(stderr, "\n");
  }
  OleServerResetForTests();
  close(peer);
  g_fake = nullptr;
  return 0;
}
