// The server side of the embedding library.  Requests from the one
// container that started us arrive on a socket served by a thread of
// ours; they are queued and handed to the program's method tables on the
// GUI thread, one at a time, from OleUnblockServer and from the message
// loop (a hidden window of the library gets a posted message per
// arrival).  Revokes that must wait for a Release are finished the same
// way: the Release call is queued behind whatever is already waiting.
//
// The GUI thread never waits for the container: our end of the socket is
// non-blocking, and what the socket cannot take at once waits in an
// outgoing queue that the connection's thread drains as the container
// reads.  A
// container that stops reading is hung up on once replies pile up past
// a bound or nothing could be written for a long time; the program then
// goes on as after any container's disconnect.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/olesvr/ole.h"
#include "platform/olesvr/olesvr_internal.h"
#include "platform/olesvr/olewire.h"
#include "platform/registry/registry.h"
#include "platform/user/user.h"
#include "platform/user/windowcore.h"

namespace {

#define OLE_PUMP_MESSAGE (WM_USER + 0x7F0)
const char kLibraryClass[] = "ZelOleLibrary";

enum ItemKind { ITEM_REQUEST, ITEM_DISCONNECT, ITEM_SERVER_RELEASE, ITEM_DOC_RELEASE };

struct Item {
  ItemKind kind;
  OleMsg msg;
  LHSERVERDOC doc = 0;
  uint32_t gen = 0;  // the connection a request or hang-up came from
};

struct DocRec {
  LPOLESERVERDOC doc = nullptr;
  std::string name;
  bool revoking = false;
};

// Bounds on what waits for a container that does not read.
const uint64_t kSendLimit = 64u << 20;  // bytes queued behind the one being written
const int kStallMs = 60000;             // with something waiting, nothing written

// The container's socket and what waits to go out on it, shared by the
// GUI thread (which queues) and the connection's thread (which reads,
// writes what waits, and hangs up).  The descriptor is closed only when
// both have let go, so neither can touch a number since reused.
struct Link {
  int fd = -1;
  int wake[2] = {-1, -1};  // the GUI thread wakes the connection's thread
  std::mutex mu;            // guards everything below
  std::deque<std::vector<uint8_t>> out;
  // Beside each message of `out`: whether it carries the object's sound
  // (a saved or closed notice, the reply to a request for Native data).
  std::deque<bool> carriesSound;
  // A message that carried the sound never reached the container (refused
  // at the send bound, or still waiting when the connection ended).
  bool soundLost = false;
  size_t headSent = 0;
  uint64_t behind = 0;  // bytes of the messages after the first
  std::chrono::steady_clock::time_point since;  // last progress with something waiting
  int unread = -1;  // bytes in the socket the container had not read, when last looked at
  bool stop = false;
  // The server has ended its side: read no more, write out what waits
  // (as long as the container reads it), then close.
  bool finish = false;
  bool done = false;
  uint64_t sendLimit = kSendLimit;
  int stallMs = kStallMs;

  ~Link() {
    if (fd >= 0) close(fd);
    if (wake[0] >= 0) close(wake[0]);
    if (wake[1] >= 0) close(wake[1]);
  }
  void Wake() {
    char b = 1;
    if (wake[1] >= 0 && write(wake[1], &b, 1) < 0) {
      // A full pipe wakes the thread as well.
    }
  }
  // Writes what waits, as far as the socket takes it now.  False when
  // the container has gone.  Call with `mu` held.
  bool FlushLocked() {
    while (!out.empty()) {
      std::vector<uint8_t>& head = out.front();
      ssize_t r = send(fd, head.data() + headSent, head.size() - headSent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (r < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
      }
      headSent += (size_t)r;
      since = std::chrono::steady_clock::now();
      if (headSent < head.size()) continue;
      out.pop_front();
      carriesSound.pop_front();
      headSent = 0;
      if (!out.empty()) behind -= out.front().size();
    }
    return true;
  }
  // Queues a whole message.  False when the container has let so much
  // wait that it is to be hung up on.
  bool Push(std::vector<uint8_t> bytes, bool sound) {
    std::lock_guard<std::mutex> g(mu);
    if (stop || done) {  // going anyway
      if (sound) soundLost = true;
      return true;
    }
    if (!out.empty() && behind + bytes.size() > sendLimit) {
      if (sound) soundLost = true;
      return false;
    }
    bool idle = out.empty();
    if (idle) since = std::chrono::steady_clock::now();
    else behind += bytes.size();
    out.push_back(std::move(bytes));
    carriesSound.push_back(sound);
    if (idle && !FlushLocked()) {
      stop = true;
    }
    if (!out.empty() || stop) Wake();
    return true;
  }
  void RequestFinish() {
    {
      std::lock_guard<std::mutex> g(mu);
      finish = true;
    }
    Wake();
  }
  void RequestStop() {
    {
      std::lock_guard<std::mutex> g(mu);
      stop = true;
    }
    Wake();
  }
};

// A connection's thread.  The GUI thread joins it whenever it lets go
// of the connection, so no thread of ours outlives what it touches.
struct Reader {
  std::shared_ptr<Link> link;
  std::thread thread;
};

struct Connection {
  uint32_t gen = 0;
  std::shared_ptr<Link> link;
  bool open = false;
  bool updateOnClose = false;
  OLECLIENT client{};
  LPOLEOBJECT object = nullptr;
  LHSERVERDOC doc = 0;
};

struct Library {
  std::mutex lock;  // guards `queue`, `pumpPosted` and `window`; the rest is GUI-thread state
  std::condition_variable arrived;
  std::deque<Item> queue;
  bool pumpPosted = false;
  HWND window = 0;  // written under `lock`, since a connection's thread posts to it

  LPOLESERVER server = nullptr;
  std::string className;
  bool serverRegistered = false;
  bool serverRevoking = false;

  std::map<LHSERVERDOC, DocRec> docs;
  LHSERVERDOC nextDoc = 1;

  Connection conn;
  uint32_t nextGen = 1;
  uint64_t limit = 0;
  bool soundLost = false;  // the last connection ended before the sound it was sent got out
  uint64_t sendLimit = kSendLimit;
  int stallMs = kStallMs;
  std::vector<Reader> readers;  // every connection's thread not yet joined
};

// Never destroyed: a static destructor must not pull the queue from under
// a thread that may still be posting when the program ends.
Library& L() {
  static Library* lib = new Library;
  return *lib;
}

const LHSERVER kServerHandle = 0x5E1;

int ClientCallBack(LPOLECLIENT client, int notification, LPOLEOBJECT object);
OLECLIENTVTBL g_clientVtbl = {ClientCallBack};

void PostPump() {
  Library& l = L();
  HWND to = 0;
  {
    std::lock_guard<std::mutex> g(l.lock);
    if (!l.pumpPosted && !l.queue.empty() && l.window) {
      l.pumpPosted = true;
      to = l.window;
    }
  }
  if (to && !PostMessage(to, OLE_PUMP_MESSAGE, 0, 0)) {
    // Refused (the window went, or the program is ending): a later
    // arrival may try again.
    std::lock_guard<std::mutex> g(l.lock);
    l.pumpPosted = false;
  }
}

void Enqueue(Item item) {
  {
    std::lock_guard<std::mutex> g(L().lock);
    L().queue.push_back(std::move(item));
  }
  L().arrived.notify_all();
  PostPump();
}

// `sound`: the message carries the object's sound, which the program
// must keep for the user if it never reaches the container.
void Send(const OleMsg& m, bool sound = false) {
  Connection& c = L().conn;
  if (!c.open || !c.link) {
    if (sound && c.gen) L().soundLost = true;
    return;
  }
  if (!c.link->Push(OleWireEncode(m), sound)) {
    // Replies pile up unread: hang up.  The connection's thread ends and
    // the disconnect follows through the queue like any other.
    c.open = false;
    c.link->RequestStop();
  }
}

void SendNotice(uint8_t kind, const std::string& s1 = std::string()) {
  OleMsg m;
  m.kind = kind;
  m.s1 = s1;
  Send(m);
}

void Reply(const OleMsg& req, OLESTATUS status, OleMsg* extra = nullptr, bool sound = false) {
  OleMsg m;
  if (extra) m = std::move(*extra);
  m.kind = OLEMSG_REPLY;
  m.seq = req.seq;
  m.status = status;
  Send(m, sound);
}

// Queues a refusal for the container and stops reading from it.
void Refuse(Link* k, OLESTATUS status) {
  OleMsg err;
  err.kind = OLEMSG_REPLY;
  err.status = status;
  std::vector<uint8_t> bytes = OleWireEncode(err);
  std::lock_guard<std::mutex> g(k->mu);
  if (k->out.empty()) k->since = std::chrono::steady_clock::now();
  else k->behind += bytes.size();
  k->out.push_back(std::move(bytes));
  k->carriesSound.push_back(false);
}

// The connection's thread: reads requests as they come (also while
// replies wait), writes what waits as the socket takes it, and ends on
// the container's hang-up, a malformed message, a stall or our stop.
void ConnectionThread(std::shared_ptr<Link> k, uint64_t limit, uint32_t gen) {
  OleWireParser parser;
  parser.limit = limit;
  std::vector<uint8_t> buf(1 << 16);
  bool reading = true;
  for (;;) {
    bool waiting;
    int timeout = -1;
    {
      std::lock_guard<std::mutex> g(k->mu);
      if (k->stop) break;
      if (k->finish) reading = false;
      waiting = !k->out.empty();
      if (!reading && !waiting) break;  // the refusal is out
      if (waiting) {
        // The socket says it can take more only once most of what it
        // holds has been read, so a container that reads steadily may
        // let no write through for a while: its reading is what counts.
        int unread = 0;
        if (ioctl(k->fd, SIOCOUTQ, &unread) == 0) {
          if (k->unread >= 0 && unread < k->unread) k->since = std::chrono::steady_clock::now();
          k->unread = unread;
        }
        auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - k->since)
                        .count();
        if (idle >= k->stallMs) break;  // the container has stopped reading
        // Look again now and then to see the container read.
        timeout = (int)std::min<int64_t>(k->stallMs - idle, std::max(10, k->stallMs / 8));
      }
    }
    pollfd f[2] = {{k->fd, (short)((reading ? POLLIN : 0) | (waiting ? POLLOUT : 0)), 0},
                   {k->wake[0], POLLIN, 0}};
    int r = poll(f, 2, timeout);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    if (f[1].revents & POLLIN) {
      char drain[64];
      while (read(k->wake[0], drain, sizeof drain) > 0) {
      }
    }
    if (f[0].revents & POLLOUT) {
      std::lock_guard<std::mutex> g(k->mu);
      if (!k->FlushLocked()) break;
    }
    if (!reading || !(f[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = read(k->fd, buf.data(), buf.size());
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;  // the container has gone
    size_t at = 0;
    while (at < (size_t)n && reading) {
      Item item;
      item.gen = gen;
      size_t used = 0;
      int rc = OleWireFeed(&parser, buf.data() + at, (size_t)n - at, &used, &item.msg);
      at += used;
      if (rc == OLEWIRE_MORE) break;
      if (rc == OLEWIRE_MESSAGE && item.msg.kind == OLEMSG_BYE) {
        reading = false;  // the container lets go: nothing more to say
        std::lock_guard<std::mutex> g(k->mu);
        k->stop = true;
        break;
      }
      if (rc == OLEWIRE_MESSAGE && item.msg.kind < OLEMSG_REPLY) {
        item.kind = ITEM_REQUEST;
        Enqueue(std::move(item));
        continue;
      }
      // A malformed, oversized or misdirected message: say so, stop
      // listening, and hang up once the refusal is out.
      Refuse(k.get(), rc == OLEWIRE_NO_MEMORY ? OLE_ERROR_MEMORY : OLE_ERROR_PROTOCOL);
      reading = false;
    }
  }
  shutdown(k->fd, SHUT_RDWR);
  {
    std::lock_guard<std::mutex> g(k->mu);
    for (bool sound : k->carriesSound)
      if (sound) k->soundLost = true;
    k->out.clear();
    k->carriesSound.clear();
    k->behind = 0;
  }
  parser = OleWireParser();
  Item bye;
  bye.kind = ITEM_DISCONNECT;
  bye.gen = gen;
  Enqueue(std::move(bye));
  {
    std::lock_guard<std::mutex> g(k->mu);
    k->done = true;
  }
}

UINT FormatFromWire(uint32_t number, const std::string& name) {
  if (!name.empty()) return RegisterClipboardFormat(name.c_str());
  return number;
}

void FormatToWire(UINT fmt, OleMsg* m) {
  if (fmt >= 0xC000) {
    char name[128];
    int n = GetClipboardFormatName(fmt, name, sizeof name);
    if (n > 0) {
      m->s1.assign(name, (size_t)n);
      m->a = 0;
      return;
    }
  }
  m->a = fmt;
}

HGLOBAL BlockFromBytes(const std::vector<uint8_t>& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes.empty() ? 1 : bytes.size());
  if (!h) return 0;
  void* p = GlobalLock(h);
  if (!p) {
    GlobalFree(h);
    return 0;
  }
  if (!bytes.empty()) memcpy(p, bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

void PutLE32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}
void PutLE16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}

}  // namespace

// Turns what GetData handed over into bytes for the wire, and frees it
// (the handle became the library's).  Returns false when it is unusable.
bool OleDataToBytes(UINT format, HANDLE h, std::vector<uint8_t>* out) {
  out->clear();
  if (!h) return false;
  if (format == CF_BITMAP) {
    BITMAP bm{};
    if (!GetObject(h, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) {
      DeleteObject(h);
      return false;
    }
    std::vector<uint32_t> px((size_t)bm.bmWidth * bm.bmHeight);
    GetBitmapBits(h, (LONG)(px.size() * 4), px.data());
    DeleteObject(h);
    // A BMP file, bottom-up rows of 32-bit pixels, so a container can
    // write it out as it is.
    uint32_t imageBytes = (uint32_t)(px.size() * 4);
    std::vector<uint8_t>& b = *out;
    b.push_back('B');
    b.push_back('M');
    PutLE32(b, 14 + 40 + imageBytes);
    PutLE32(b, 0);
    PutLE32(b, 14 + 40);
    PutLE32(b, 40);
    PutLE32(b, (uint32_t)bm.bmWidth);
    PutLE32(b, (uint32_t)bm.bmHeight);
    PutLE16(b, 1);
    PutLE16(b, 32);
    PutLE32(b, 0);
    PutLE32(b, imageBytes);
    PutLE32(b, 3780);
    PutLE32(b, 3780);
    PutLE32(b, 0);
    PutLE32(b, 0);
    for (int y = bm.bmHeight - 1; y >= 0; y--) {
      for (int x = 0; x < bm.bmWidth; x++) PutLE32(b, px[(size_t)y * bm.bmWidth + x] & 0xFFFFFF);
    }
    return true;
  }
  size_t size = GlobalSize(h);
  void* p = GlobalLock(h);
  if (!p) {
    GlobalFree(h);
    return false;
  }
  if (format == CF_METAFILEPICT) {
    bool ok = size >= sizeof(METAFILEPICT);
    if (ok) {
      METAFILEPICT mfp;
      memcpy(&mfp, p, sizeof mfp);
      PutLE32(*out, (uint32_t)mfp.mm);
      PutLE32(*out, (uint32_t)mfp.xExt);
      PutLE32(*out, (uint32_t)mfp.yExt);
      std::vector<BYTE> wmf = GetMetaFileBytes(mfp.hMF);
      out->insert(out->end(), wmf.begin(), wmf.end());
      DeleteMetaFile(mfp.hMF);
      ok = !wmf.empty();
    }
    GlobalUnlock(h);
    GlobalFree(h);
    return ok;
  }
  out->assign((const uint8_t*)p, (const uint8_t*)p + size);
  GlobalUnlock(h);
  GlobalFree(h);
  return true;
}

namespace {

// Sends the object's current Native data with a notification.
void NotifyWithData(int code, LPOLEOBJECT object) {
  OleMsg m;
  m.kind = OLEMSG_NOTIFY;
  m.a = (uint32_t)code;
  if (object && object->lpvtbl && object->lpvtbl->GetData &&
      (code == OLE_SAVED || code == OLE_CLOSED || code == OLE_CHANGED)) {
    UINT native = RegisterClipboardFormat("Native");
    HANDLE h = 0;
    if (object->lpvtbl->GetData(object, native, &h) == OLE_OK) {
      m.b = OleDataToBytes(native, h, &m.data) ? 1 : 0;
    }
  }
  Send(m, m.b != 0);
}

int ClientCallBack(LPOLECLIENT client, int notification, LPOLEOBJECT object) {
  Library& l = L();
  if (client != &l.conn.client || !l.conn.open) return 0;
  NotifyWithData(notification, object);
  return 1;
}

// Stops a connection's thread and waits for its end.  It never waits
// for the GUI thread, so this returns as soon as it has seen the stop.
void EndReader(const std::shared_ptr<Link>& k) {
  std::vector<Reader>& v = L().readers;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it->link != k) continue;
    k->RequestStop();
    if (it->thread.joinable()) it->thread.join();
    v.erase(it);
    return;
  }
}

// Every connection's thread, ended and joined (the platform's shut-down,
// and a reset between tests).
// At the platform's shut-down a connection that is finishing gets to
// write out what waits (the last notices, a closed object's sound) for
// as long as its container reads; a reset between tests stops them all.
void EndReaders(bool letFinish) {
  std::vector<Reader>& v = L().readers;
  for (Reader& r : v) {
    bool finishing;
    {
      std::lock_guard<std::mutex> g(r.link->mu);
      finishing = r.link->finish;
    }
    if (!letFinish || !finishing) r.link->RequestStop();
  }
  for (Reader& r : v)
    if (r.thread.joinable()) r.thread.join();
  v.clear();
}

void EndAllReaders() { EndReaders(true); }

// Lets go of the container once what waits for it has gone out; the
// connection's thread is joined at shut-down.
void FinishConnection(Connection& c) {
  if (c.link) c.link->RequestFinish();
  c.link.reset();
  c.open = false;
}

// Hangs up on the container; the connection's thread ends before this returns.
void HangUp(Connection& c) {
  if (c.link) EndReader(c.link);
  c.link.reset();
  c.open = false;
}

void Disconnect() {
  Library& l = L();
  Connection& c = l.conn;
  std::shared_ptr<Link> k = c.link;
  HangUp(c);
  if (k) {
    // The connection's thread has ended: what it could not deliver is known.
    std::lock_guard<std::mutex> g(k->mu);
    if (k->soundLost) l.soundLost = true;
  }
  LPOLEOBJECT obj = c.object;
  c.object = nullptr;
  if (obj && obj->lpvtbl && obj->lpvtbl->Release) obj->lpvtbl->Release(obj);
  // The container has let go: the library releases the server.
  if (l.serverRegistered && !l.serverRevoking && l.server && l.server->lpvtbl->Release)
    l.server->lpvtbl->Release(l.server);
}

LPOLESERVERDOC ConnDoc() {
  Library& l = L();
  auto it = l.docs.find(l.conn.doc);
  return it == l.docs.end() ? nullptr : it->second.doc;
}

void HandleServerRequest(const OleMsg& m) {
  Library& l = L();
  OLESERVERVTBL* v = l.server ? l.server->lpvtbl : nullptr;
  if (!v) {
    Reply(m, OLE_ERROR_HANDLE);
    return;
  }
  LHSERVERDOC h = l.nextDoc++;
  l.docs[h].name = m.s2.empty() ? m.s1 : m.s2;
  LPOLESERVERDOC doc = nullptr;
  OLESTATUS st = OLE_ERROR_GENERIC;
  switch (m.kind) {
    case OLEMSG_SRV_OPEN:
      l.docs[h].name = m.s1;
      st = v->Open(l.server, h, m.s1.c_str(), &doc);
      break;
    case OLEMSG_SRV_CREATE:
      st = v->Create(l.server, h, m.s1.c_str(), m.s2.c_str(), &doc);
      break;
    case OLEMSG_SRV_CREATE_FROM_TEMPLATE:
      st = v->CreateFromTemplate(l.server, h, m.s1.c_str(), m.s2.c_str(), m.s3.c_str(), &doc);
      break;
    case OLEMSG_SRV_EDIT:
      st = v->Edit(l.server, h, m.s1.c_str(), m.s2.c_str(), &doc);
      break;
  }
  if (st == OLE_OK && doc) {
    l.docs[h].doc = doc;
    l.conn.doc = h;
  } else {
    l.docs.erase(h);
    if (st == OLE_OK) st = OLE_ERROR_GENERIC;
  }
  Reply(m, st);
}

// The requests to the library itself: the greeting and the server's
// methods.  False for any other kind.
bool HandleLibraryRequest(const OleMsg& m) {
  Library& l = L();
  Connection& c = l.conn;
  switch (m.kind) {
    case OLEMSG_HELLO:
      c.updateOnClose = (m.b & OLEWIRE_UPDATE_ON_CLOSE) != 0;
      Reply(m, m.a == OLEWIRE_VERSION ? OLE_OK : OLE_ERROR_PROTOCOL);
      return true;
    case OLEMSG_SRV_OPEN:
    case OLEMSG_SRV_CREATE:
    case OLEMSG_SRV_CREATE_FROM_TEMPLATE:
    case OLEMSG_SRV_EDIT:
      if (c.doc) {
        Reply(m, OLE_ERROR_ALREADY_REGISTERED);
        return true;
      }
      HandleServerRequest(m);
      return true;
    case OLEMSG_SRV_EXIT:
      Reply(m, l.server ? l.server->lpvtbl->Exit(l.server) : OLE_ERROR_HANDLE);
      return true;
    case OLEMSG_SRV_EXECUTE: {
      HGLOBAL h = BlockFromBytes(m.data);
      OLESTATUS st = l.server ? l.server->lpvtbl->Execute(l.server, h) : OLE_ERROR_HANDLE;
      if (h) GlobalFree(h);
      Reply(m, st);
      return true;
    }
    default:
      return false;
  }
}

// A request to the connection's document (OLEMSG_DOC_SAVE to
// OLEMSG_DOC_EXECUTE).
void HandleDocumentRequest(const OleMsg& m) {
  Connection& c = L().conn;
  LPOLESERVERDOC doc = ConnDoc();
  if (!doc) {
    Reply(m, OLE_ERROR_OBJECT);
    return;
  }
  OLESERVERDOCVTBL* v = doc->lpvtbl;
  switch (m.kind) {
    case OLEMSG_DOC_SAVE:
      Reply(m, v->Save(doc));
      return;
    case OLEMSG_DOC_CLOSE:
      Reply(m, v->Close(doc));
      return;
    case OLEMSG_DOC_SETHOSTNAMES:
      Reply(m, v->SetHostNames(doc, m.s1.c_str(), m.s2.c_str()));
      return;
    case OLEMSG_DOC_SETDOCDIMENSIONS: {
      RECT r{m.rect[0], m.rect[1], m.rect[2], m.rect[3]};
      Reply(m, v->SetDocDimensions(doc, &r));
      return;
    }
    case OLEMSG_DOC_GETOBJECT: {
      LPOLEOBJECT obj = nullptr;
      OLESTATUS st = v->GetObject(doc, m.s1.c_str(), &obj, &c.client);
      if (obj) c.object = obj;
      Reply(m, st);
      return;
    }
    case OLEMSG_DOC_SETCOLORSCHEME:
      Reply(m, v->SetColorScheme(doc, m.data.data()));
      return;
    case OLEMSG_DOC_EXECUTE: {
      HGLOBAL h = BlockFromBytes(m.data);
      OLESTATUS st = v->Execute(doc, h);
      if (h) GlobalFree(h);
      Reply(m, st);
      return;
    }
  }
}

// A request to the object the container holds, and any kind unknown.
void HandleObjectRequest(const OleMsg& m) {
  Connection& c = L().conn;
  LPOLEOBJECT obj = c.object;
  if (!obj || !obj->lpvtbl) {
    Reply(m, OLE_ERROR_OBJECT);
    return;
  }
  OLEOBJECTVTBL* v = obj->lpvtbl;
  switch (m.kind) {
    case OLEMSG_OBJ_QUERYPROTOCOL: {
      OleMsg r;
      r.a = v->QueryProtocol(obj, m.s1.c_str()) != nullptr ? 1 : 0;
      Reply(m, OLE_OK, &r);
      return;
    }
    case OLEMSG_OBJ_RELEASE:
      c.object = nullptr;
      Reply(m, v->Release(obj));
      return;
    case OLEMSG_OBJ_SHOW:
      Reply(m, v->Show(obj, m.a != 0));
      return;
    case OLEMSG_OBJ_DOVERB:
      Reply(m, v->DoVerb(obj, m.a, m.b != 0, m.c != 0));
      return;
    case OLEMSG_OBJ_GETDATA: {
      UINT fmt = FormatFromWire(m.a, m.s1);
      HANDLE h = 0;
      OLESTATUS st = v->GetData(obj, fmt, &h);
      OleMsg r;
      if (st == OLE_OK && !OleDataToBytes(fmt, h, &r.data)) st = OLE_ERROR_MEMORY;
      bool sound = st == OLE_OK && fmt == RegisterClipboardFormat("Native");
      Reply(m, st, &r, sound);
      return;
    }
    case OLEMSG_OBJ_SETDATA: {
      UINT fmt = FormatFromWire(m.a, m.s1);
      HGLOBAL h = BlockFromBytes(m.data);
      if (!h) {
        Reply(m, OLE_ERROR_MEMORY);
        return;
      }
      Reply(m, v->SetData(obj, fmt, h));  // the handle is the program's now
      return;
    }
    case OLEMSG_OBJ_SETTARGETDEVICE: {
      HGLOBAL h = m.data.empty() ? 0 : BlockFromBytes(m.data);
      Reply(m, v->SetTargetDevice(obj, h));
      return;
    }
    case OLEMSG_OBJ_SETBOUNDS: {
      RECT r{m.rect[0], m.rect[1], m.rect[2], m.rect[3]};
      Reply(m, v->SetBounds(obj, &r));
      return;
    }
    case OLEMSG_OBJ_ENUMFORMATS: {
      UINT next = v->EnumFormats(obj, FormatFromWire(m.a, m.s1));
      OleMsg r;
      FormatToWire(next, &r);
      Reply(m, OLE_OK, &r);
      return;
    }
    case OLEMSG_OBJ_SETCOLORSCHEME:
      Reply(m, v->SetColorScheme(obj, m.data.data()));
      return;
    default:
      Reply(m, OLE_ERROR_PROTOCOL);
      return;
  }
}

void HandleRequest(const OleMsg& m) {
  if (HandleLibraryRequest(m)) return;
  if (m.kind >= OLEMSG_DOC_SAVE && m.kind <= OLEMSG_DOC_EXECUTE)
    HandleDocumentRequest(m);
  else
    HandleObjectRequest(m);
}

// Takes one queued item off and runs it.  Returns false when none waited.
bool ProcessOne() {
  Library& l = L();
  Item item;
  {
    std::lock_guard<std::mutex> g(l.lock);
    if (l.queue.empty()) return false;
    item = std::move(l.queue.front());
    l.queue.pop_front();
  }

  switch (item.kind) {
    case ITEM_REQUEST:
      if (!l.conn.open || item.gen != l.conn.gen) break;
      if (l.serverRevoking) {
        // The server is ending: nothing reaches its methods any more, and
        // the container still gets its answer.
        Reply(item.msg, OLE_ERROR_TERMINATE);
        break;
      }
      HandleRequest(item.msg);
      break;
    case ITEM_DISCONNECT:
      if (l.conn.link && item.gen == l.conn.gen) Disconnect();
      break;
    case ITEM_SERVER_RELEASE: {
      LPOLESERVER srv = l.server;
      l.serverRegistered = false;
      // What the ending server said last (a closed object's sound, the
      // revocation) still reaches a container that reads it.
      FinishConnection(l.conn);
      if (srv && srv->lpvtbl->Release) srv->lpvtbl->Release(srv);
      l.server = nullptr;
      l.serverRevoking = false;
      break;
    }
    case ITEM_DOC_RELEASE: {
      auto it = l.docs.find(item.doc);
      if (it != l.docs.end()) {
        LPOLESERVERDOC doc = it->second.doc;
        l.docs.erase(it);
        if (doc && doc->lpvtbl->Release) doc->lpvtbl->Release(doc);
      }
      break;
    }
  }
  return true;
}

LRESULT LibraryWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == OLE_PUMP_MESSAGE) {
    {
      std::lock_guard<std::mutex> g(L().lock);
      L().pumpPosted = false;
    }
    ProcessOne();
    PostPump();
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

bool EnsureLibraryWindow() {
  Library& l = L();
  if (l.window && IsWindow(l.window)) return true;
  WNDCLASS wc{};
  if (!GetClassInfo(ZEL_HINSTANCE, kLibraryClass, &wc)) {
    wc.lpfnWndProc = LibraryWndProc;
    wc.hInstance = ZEL_HINSTANCE;
    wc.lpszClassName = kLibraryClass;
    if (!RegisterClass(&wc)) return false;
  }
  HWND w = CreateWindow(kLibraryClass, "", WS_POPUP, 0, 0, 1, 1, 0, 0, ZEL_HINSTANCE, nullptr);
  std::lock_guard<std::mutex> g(l.lock);
  l.window = w;
  return w != 0;
}

// The container's end of the socketpair, if a container started us.
int TakeContainerSocket() {
  const char* v = TakeHandoffVariable("ZELWAVE_OLE_FD");
  if (!v || !*v) return -1;
  char* end = nullptr;
  long fd = strtol(v, &end, 10);
  if (*end != 0 || fd < 3 || fd > 65535) return -1;
  struct stat st;
  if (fstat((int)fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return -1;
  fcntl((int)fd, F_SETFD, FD_CLOEXEC);
  int fl = fcntl((int)fd, F_GETFL);
  if (fl < 0 || fcntl((int)fd, F_SETFL, fl | O_NONBLOCK) != 0) return -1;
  return (int)fd;
}

// A lower bound from the environment (for tests of a slow container);
// never a higher one.
uint64_t LowerFromEnv(const char* name, uint64_t dflt) {
  const char* v = getenv(name);
  if (!v || !*v) return dflt;
  char* end = nullptr;
  unsigned long long n = strtoull(v, &end, 10);
  if (*end || n == 0 || n > dflt) return dflt;
  return n;
}

bool ClassRegistered(LPCSTR className) {
  char key[256];
  wsprintfn(key, sizeof key, "%s\\protocol\\StdFileEditing\\server", className);
  char value[512];
  LONG size = sizeof value;
  return RegQueryValue(HKEY_CLASSES_ROOT, key, value, &size) == ERROR_SUCCESS && size > 1;
}

}  // namespace

OLESTATUS OleRegisterServer(LPCSTR className, LPOLESERVER server, LHSERVER* out, HINSTANCE,
                            int) {
  Library& l = L();
  if (!className || !server || !out) return OLE_ERROR_GENERIC;
  if (l.serverRegistered) return OLE_ERROR_ALREADY_REGISTERED;
  if (!ClassRegistered(className)) return OLE_ERROR_CLASS;
  if (!EnsureLibraryWindow()) return OLE_ERROR_MEMORY;
  l.server = server;
  l.className = className;
  l.serverRegistered = true;
  l.serverRevoking = false;
  l.limit = OleWireDefaultLimit();
  l.conn.client.lpvtbl = &g_clientVtbl;
  int fd = TakeContainerSocket();
  if (fd >= 0) {
    auto k = std::make_shared<Link>();
    k->fd = fd;
    if (pipe2(k->wake, O_CLOEXEC | O_NONBLOCK) != 0) return OLE_ERROR_MEMORY;
    k->sendLimit = LowerFromEnv("ZELWAVE_OLE_SEND_LIMIT", l.sendLimit);
    k->stallMs = (int)LowerFromEnv("ZELWAVE_OLE_STALL_MS", (uint64_t)l.stallMs);
    uint32_t gen = l.nextGen++;
    Reader r;
    r.link = k;
    try {
      r.thread = std::thread(ConnectionThread, k, l.limit, gen);
    } catch (...) {
      return OLE_ERROR_MEMORY;
    }
    l.readers.push_back(std::move(r));
    UserAddThreadStop(EndAllReaders);
    l.conn.link = k;
    l.conn.open = true;
    l.conn.gen = gen;
  }
  *out = kServerHandle;
  return OLE_OK;
}

OLESTATUS OleRevokeServer(LHSERVER server) {
  Library& l = L();
  if (server != kServerHandle || !l.serverRegistered) return OLE_ERROR_HANDLE;
  if (l.serverRevoking) return OLE_WAIT_FOR_RELEASE;
  l.serverRevoking = true;
  SendNotice(OLEMSG_SRV_REVOKED);
  Item item;
  item.kind = ITEM_SERVER_RELEASE;
  Enqueue(std::move(item));
  return OLE_WAIT_FOR_RELEASE;
}

OLESTATUS OleUnblockServer(LHSERVER, BOOL* more) {
  ProcessOne();
  if (more) {
    std::lock_guard<std::mutex> g(L().lock);
    *more = !L().queue.empty();
  }
  return OLE_OK;
}

OLESTATUS OleRegisterServerDoc(LHSERVER server, LPCSTR docName, LPOLESERVERDOC doc,
                               LHSERVERDOC* out) {
  Library& l = L();
  if (server != kServerHandle || !l.serverRegistered || !doc || !out) return OLE_ERROR_HANDLE;
  LHSERVERDOC h = l.nextDoc++;
  l.docs[h].doc = doc;
  l.docs[h].name = docName ? docName : "";
  *out = h;
  SendNotice(OLEMSG_DOC_REGISTERED, l.docs[h].name);
  return OLE_OK;
}

OLESTATUS OleRevokeServerDoc(LHSERVERDOC doc) {
  Library& l = L();
  auto it = l.docs.find(doc);
  if (it == l.docs.end()) return OLE_ERROR_HANDLE;
  if (it->second.revoking) return OLE_WAIT_FOR_RELEASE;
  it->second.revoking = true;
  if (l.conn.doc == doc) {
    SendNotice(OLEMSG_DOC_REVOKED);
    l.conn.doc = 0;
    l.conn.object = nullptr;
  }
  Item item;
  item.kind = ITEM_DOC_RELEASE;
  item.doc = doc;
  Enqueue(std::move(item));
  return OLE_WAIT_FOR_RELEASE;
}

OLESTATUS OleRenameServerDoc(LHSERVERDOC doc, LPCSTR newName) {
  Library& l = L();
  auto it = l.docs.find(doc);
  if (it == l.docs.end()) return OLE_ERROR_HANDLE;
  it->second.name = newName ? newName : "";
  if (l.conn.doc == doc) {
    OleMsg m;
    m.kind = OLEMSG_NOTIFY;
    m.a = OLE_RENAMED;
    m.s1 = it->second.name;
    Send(m);
  }
  return OLE_OK;
}

OLESTATUS OleSavedServerDoc(LHSERVERDOC doc) {
  Library& l = L();
  if (l.docs.find(doc) == l.docs.end()) return OLE_ERROR_HANDLE;
  if (l.conn.doc != doc || !l.conn.open) return OLE_OK;
  if (l.conn.updateOnClose) return OLE_ERROR_CANT_UPDATE_CLIENT;
  NotifyWithData(OLE_SAVED, l.conn.object);
  return OLE_OK;
}

bool OleServerConnected() { return L().conn.open; }

bool OleServerSoundUndelivered() { return L().soundLost; }

bool OleServerWaitQueued(int timeoutMs) {
  Library& l = L();
  std::unique_lock<std::mutex> g(l.lock);
  return l.arrived.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return !l.queue.empty(); });
}

void OleServerSetSendLimitsForTests(uint64_t bytes, int stallMs) {
  L().sendLimit = bytes ? bytes : kSendLimit;
  L().stallMs = stallMs > 0 ? stallMs : kStallMs;
}

uint64_t OleServerWaitingBytes() {
  std::shared_ptr<Link> k = L().conn.link;
  if (!k) return 0;
  std::lock_guard<std::mutex> g(k->mu);
  uint64_t n = 0;
  for (const auto& m : k->out) n += m.size();
  return n - k->headSent;
}

void OleServerResetForTests() {
  Library& l = L();
  // Every connection's thread ends first, so nothing it queues or
  // posts outlives the reset.
  EndReaders(false);
  {
    std::lock_guard<std::mutex> g(l.lock);
    l.queue.clear();
    l.pumpPosted = false;
    l.window = 0;
  }
  HangUp(l.conn);
  l.conn = Connection();
  l.conn.client.lpvtbl = &g_clientVtbl;
  l.server = nullptr;
  l.serverRegistered = false;
  l.serverRevoking = false;
  l.docs.clear();
  l.soundLost = false;
  l.sendLimit = kSendLimit;
  l.stallMs = kStallMs;
}
