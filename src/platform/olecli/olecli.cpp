// The container side of embedding.  One server process per object, one
// socketpair between us; requests are answered in order, and the
// server's notices are queued for the caller.
#include "platform/olecli/olecli.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/olesvr/olewire.h"
#include "platform/registry/registry.h"

// Keeps the state of one launched server process and turns each public request into a message sent
// over its socket. OleCliLaunch forks the server and greets it; after that the request functions
// build a message and pass it to Call, which blocks until the matching reply. Call and
// OleCliNextNotice both read the same stream, so whatever either reads that is not a reply goes
// through Keep into one shared queue. Once gone is set no more messages are sent or read, though
// queued notices can still be taken. OleCliRelease ends the connection, reaps the process and
// frees the state.
struct OleCliServer {
  int fd = -1;
  pid_t pid = -1;
  uint32_t seq = 0;
  int timeoutMs = -1;
  bool gone = false;
  bool letGo = false;
  std::deque<OleCliNotice> notices;
};

namespace {

// The monotonic clock keeps deadlines right when the system time is changed. For example, 5 s and
// 250000000 ns give 5250.
int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Waits for the descriptor to become readable; false on timeout.
bool WaitReadable(int fd, int timeoutMs) {
  struct pollfd p = {fd, POLLIN, 0};
  for (;;) {
    int r = poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    // A hangup also counts as readable, so the read that follows is what discovers the end of the
    // stream.
    return r > 0;
  }
}

// Moves the data out of m, so the caller must not use m.data afterwards. Only OLEMSG_NOTIFY fills
// the code and native fields; other kinds keep the defaults.
void Keep(OleCliServer* s, OleMsg& m) {
  OleCliNotice n;
  n.kind = m.kind;
  if (m.kind == OLEMSG_NOTIFY) {
    n.code = (int)m.a;
    n.hasNative = m.b != 0;
    n.native = std::move(m.data);
  }
  n.name = m.s1;
  s->notices.push_back(std::move(n));
}

// Reads one message within the time left; 1 read, 0 timed out, -1 gone.
int ReadOne(OleCliServer* s, OleMsg* m, int timeoutMs) {
  if (s->gone) return -1;
  // A negative timeout skips the poll, and the read itself then blocks.
  if (timeoutMs >= 0 && !WaitReadable(s->fd, timeoutMs)) return 0;
  int r = OleWireRead(s->fd, m, OleWireDefaultLimit());
  if (r != 1) {
    s->gone = true;
    return -1;
  }
  return 1;
}

OLESTATUS Call(OleCliServer* s, OleMsg req, OleMsg* reply = nullptr) {
  if (!s || s->gone) return OLE_ERROR_COMM;
  // Incrementing first makes the first request number 1, which leaves 0 free to mark a reply that
  // belongs to no request.
  req.seq = ++s->seq;
  if (!OleWriteMsg(s->fd, req)) {
    s->gone = true;
    return OLE_ERROR_COMM;
  }
  int64_t deadline = s->timeoutMs < 0 ? -1 : NowMs() + s->timeoutMs;
  for (;;) {
    // The time left is recomputed for each message, so notices cannot extend the wait: with a 1000
    // ms limit and a notice after 300 ms, the next wait is 700 ms. It is clamped at 0 because a
    // negative value would mean waiting without limit.
    int left = deadline < 0 ? -1 : (int)std::max<int64_t>(0, deadline - NowMs());
    OleMsg m;
    int r = ReadOne(s, &m, left);
    // The connection stays usable after a timeout; the answer may still arrive later.
    if (r == 0) return OLE_BUSY;
    if (r < 0) return OLE_ERROR_COMM;
    if (m.kind == OLEMSG_REPLY) {
      if (m.seq == 0) {  // the server refused what we sent and hung up
        s->gone = true;
        return m.status;
      }
      // A late answer to an earlier request that timed out is dropped here, so it is not taken for
      // this one's.
      if (m.seq != req.seq) continue;
      OLESTATUS st = m.status;
      if (reply) *reply = std::move(m);
      return st;
    }
    Keep(s, m);
  }
}

OleMsg Req(uint8_t kind) {
  OleMsg m;
  m.kind = kind;
  return m;
}

void PutFormat(OleMsg* m, const OleCliFormat& f) {
  // A name takes precedence over a number: "Native" travels as number 0 with the name, a standard
  // format as its number with an empty name.
  m->a = f.name.empty() ? f.number : 0;
  m->s1 = f.name;
}

bool RegisteredServer(const char* className, std::string* path) {
  char key[256];
  snprintf(key, sizeof key, "%s\\protocol\\StdFileEditing\\server", className);
  char value[4096];
  LONG size = sizeof value;
  if (RegQueryValue(HKEY_CLASSES_ROOT, key, value, &size) != ERROR_SUCCESS || !value[0])
    return false;
  *path = value;
  return true;
}

}  // namespace

OleCliServer* OleCliLaunch(const char* className, unsigned flags, const char* serverPath,
                           std::string* error) {
  std::string path;
  // An explicit path bypasses the registry, and className may then be null.
  if (serverPath && *serverPath) {
    path = serverPath;
  } else if (!className || !RegisteredServer(className, &path)) {
    if (error) *error = std::string("no server is registered for the class ") +
                        (className ? className : "(none)");
    return nullptr;
  }
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    if (error) *error = std::string("socketpair: ") + strerror(errno);
    return nullptr;
  }
  pid_t pid = fork();
  if (pid < 0) {
    if (error) *error = std::string("fork: ") + strerror(errno);
    close(sv[0]);
    close(sv[1]);
    return nullptr;
  }
  if (pid == 0) {
    // The server's end stays open across exec; ours does not.
    fcntl(sv[1], F_SETFD, 0);
    char num[16];
    snprintf(num, sizeof num, "%d", sv[1]);
    setenv("ZELWAVE_OLE_FD", num, 1);
    execl(path.c_str(), path.c_str(), "-Embedding", (char*)nullptr);
    // Reached only when exec fails. _exit skips the parent's exit handlers and buffered output
    // copied by fork; the closing socket then makes the parent's greeting fail.
    _exit(127);
  }
  // While the parent held this end open, it would never see end of stream when the server dies.
  close(sv[1]);
  OleCliServer* s = new OleCliServer;
  s->fd = sv[0];
  s->pid = pid;
  OleMsg hello = Req(OLEMSG_HELLO);
  hello.a = OLEWIRE_VERSION;
  hello.b = (flags & OLECLI_UPDATE_ON_CLOSE) ? OLEWIRE_UPDATE_ON_CLOSE : 0;
  s->timeoutMs = 60000;  // a server that never starts must not hang us
  OLESTATUS st = Call(s, hello);
  s->timeoutMs = -1;
  if (st != OLE_OK) {
    if (error) *error = "the server " + path + " did not answer (status " + std::to_string(st) + ")";
    // Closes the socket, reaps or kills the process and frees s, so nothing is left for the caller
    // to clean up.
    OleCliRelease(s, 2000);
    return nullptr;
  }
  return s;
}

void OleCliSetTimeout(OleCliServer* s, int ms) {
  if (s) s->timeoutMs = ms;
}

namespace {
// A request whose arguments are up to three texts (NULL is "").
OLESTATUS CallWithTexts(OleCliServer* s, uint8_t kind, const char* s1, const char* s2 = nullptr,
                        const char* s3 = nullptr) {
  OleMsg m = Req(kind);
  m.s1 = s1 ? s1 : "";
  m.s2 = s2 ? s2 : "";
  m.s3 = s3 ? s3 : "";
  return Call(s, m);
}
}  // namespace

OLESTATUS OleCliOpen(OleCliServer* s, const char* file) {
  return CallWithTexts(s, OLEMSG_SRV_OPEN, file);
}
OLESTATUS OleCliCreate(OleCliServer* s, const char* cls, const char* doc) {
  return CallWithTexts(s, OLEMSG_SRV_CREATE, cls, doc);
}
OLESTATUS OleCliCreateFromTemplate(OleCliServer* s, const char* cls, const char* doc,
                                   const char* templ) {
  return CallWithTexts(s, OLEMSG_SRV_CREATE_FROM_TEMPLATE, cls, doc, templ);
}
OLESTATUS OleCliEdit(OleCliServer* s, const char* cls, const char* doc) {
  return CallWithTexts(s, OLEMSG_SRV_EDIT, cls, doc);
}
OLESTATUS OleCliClose(OleCliServer* s) { return Call(s, Req(OLEMSG_DOC_CLOSE)); }
OLESTATUS OleCliSetHostNames(OleCliServer* s, const char* app, const char* doc) {
  return CallWithTexts(s, OLEMSG_DOC_SETHOSTNAMES, app, doc);
}
OLESTATUS OleCliGetObject(OleCliServer* s, const char* item) {
  return CallWithTexts(s, OLEMSG_DOC_GETOBJECT, item);
}
OLESTATUS OleCliQueryProtocol(OleCliServer* s, const char* protocol, bool* supported) {
  OleMsg m = Req(OLEMSG_OBJ_QUERYPROTOCOL);
  m.s1 = protocol ? protocol : "";
  OleMsg r;
  OLESTATUS st = Call(s, m, &r);
  if (supported) *supported = st == OLE_OK && r.a != 0;
  return st;
}
OLESTATUS OleCliShow(OleCliServer* s, bool focus) {
  OleMsg m = Req(OLEMSG_OBJ_SHOW);
  m.a = focus ? 1 : 0;
  return Call(s, m);
}
OLESTATUS OleCliDoVerb(OleCliServer* s, UINT verb, bool show, bool focus) {
  OleMsg m = Req(OLEMSG_OBJ_DOVERB);
  m.a = verb;
  m.b = show ? 1 : 0;
  m.c = focus ? 1 : 0;
  return Call(s, m);
}
OLESTATUS OleCliGetData(OleCliServer* s, const OleCliFormat& f, std::vector<uint8_t>* out) {
  OleMsg m = Req(OLEMSG_OBJ_GETDATA);
  PutFormat(&m, f);
  OleMsg r;
  OLESTATUS st = Call(s, m, &r);
  // A failed call empties *out, so old bytes cannot pass for an answer.
  if (out) *out = st == OLE_OK ? std::move(r.data) : std::vector<uint8_t>();
  return st;
}
OLESTATUS OleCliSetData(OleCliServer* s, const OleCliFormat& f, const std::vector<uint8_t>& d) {
  OleMsg m = Req(OLEMSG_OBJ_SETDATA);
  PutFormat(&m, f);
  m.data = d;
  return Call(s, m);
}
OLESTATUS OleCliEnumFormats(OleCliServer* s, const OleCliFormat& prev, OleCliFormat* next) {
  OleMsg m = Req(OLEMSG_OBJ_ENUMFORMATS);
  PutFormat(&m, prev);
  OleMsg r;
  OLESTATUS st = Call(s, m, &r);
  if (next) {
    // Failure yields the same empty format as the end of the list; only the status tells them
    // apart.
    next->number = st == OLE_OK ? r.a : 0;
    next->name = st == OLE_OK ? r.s1 : std::string();
  }
  return st;
}

bool OleCliNextNotice(OleCliServer* s, OleCliNotice* out, int timeoutMs) {
  if (!s) return false;
  int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
  while (s->notices.empty()) {
    int left = deadline < 0 ? -1 : (int)std::max<int64_t>(0, deadline - NowMs());
    OleMsg m;
    int r = ReadOne(s, &m, left);
    if (r <= 0) return false;
    // A reply here answers a request that Call has already given up on, so it is discarded.
    if (m.kind != OLEMSG_REPLY) Keep(s, m);
    if (deadline >= 0 && NowMs() >= deadline && s->notices.empty()) return false;
  }
  *out = std::move(s->notices.front());
  s->notices.pop_front();
  return true;
}

void OleCliLetGo(OleCliServer* s) {
  if (!s || s->letGo) return;
  if (!s->gone) {
    OleMsg bye = Req(OLEMSG_BYE);
    OleWriteMsg(s->fd, bye);
  }
  // Closing only the write side gives the server an end of stream while leaving its own output
  // readable, which OleCliRelease relies on to drain it.
  shutdown(s->fd, SHUT_WR);
  s->letGo = true;
  s->gone = true;
}

int OleCliProcess(OleCliServer* s) { return s ? (int)s->pid : -1; }

int OleCliRelease(OleCliServer* s, int timeoutMs) {
  if (!s) return -1;
  OleCliLetGo(s);
  int status = -1;
  int64_t deadline = NowMs() + (timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    int ws = 0;
    pid_t r = waitpid(s->pid, &ws, WNOHANG);
    if (r == s->pid) {
      // Death by signal is reported as 128 plus the signal number, so SIGTERM (15) gives 143.
      status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + (WIFSIGNALED(ws) ? WTERMSIG(ws) : 0);
      break;
    }
    // There is no child left to wait for, so the status stays -1.
    if (r < 0) break;
    // A negative timeout never kills; the loop runs until the process ends.
    if (timeoutMs >= 0 && NowMs() >= deadline) {
      kill(s->pid, SIGKILL);
      // The blocking wait reaps the killed process so that no zombie remains.
      waitpid(s->pid, &ws, 0);
      status = -1;
      break;
    }
    // Drain what the server still says so it never blocks writing to us.
    if (WaitReadable(s->fd, 20)) {
      char buf[65536];
      // At end of stream the socket is always readable, so this pause keeps the loop from spinning
      // until the process exits.
      if (read(s->fd, buf, sizeof buf) <= 0) poll(nullptr, 0, 20);
    }
  }
  close(s->fd);
  delete s;
  return status;
}
