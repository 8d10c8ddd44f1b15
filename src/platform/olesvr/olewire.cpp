// Encoding and decoding of the container/server messages.  One layout
// for every kind keeps the decoder small enough to check by eye and by
// fuzzing; see olewire.h.
#include "platform/olesvr/olewire.h"

#include <errno.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// Converts OleMsg values to length-prefixed bytes and back, and moves them over descriptors.
// OleWireEncode builds a whole message in memory and OleWriteMsg sends it. Incoming bytes go
// through OleWireFeed, which keeps its progress in an OleWireParser, gathers the prefix and then
// the body in pieces, and hands a complete body to DecodeChunks; OleWireRead is a blocking loop
// around the same parser. DecodeHead serves both body decoders, so its field order must stay in
// step with OleWireEncode.
void PutU32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}
void PutU64(std::vector<uint8_t>& b, uint64_t v) {
  for (int i = 0; i < 8; i++) b.push_back((uint8_t)(v >> (8 * i)));
}
void PutStr(std::vector<uint8_t>& b, const std::string& s) {
  PutU32(b, (uint32_t)s.size());
  b.insert(b.end(), s.begin(), s.end());
}

// A failed read may already have consumed part of a field, such as the length of a string, so a
// caller must give up after the first false.
struct Cursor {
  const uint8_t* p;
  size_t left;
  bool U8(uint8_t* v) {
    if (left < 1) return false;
    *v = *p++;
    left--;
    return true;
  }
  bool U32(uint32_t* v) {
    if (left < 4) return false;
    *v = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    p += 4;
    left -= 4;
    return true;
  }
  bool U64(uint64_t* v) {
    uint32_t lo, hi;
    if (!U32(&lo) || !U32(&hi)) return false;
    *v = (uint64_t)lo | ((uint64_t)hi << 32);
    return true;
  }
  bool Str(std::string* s) {
    uint32_t n;
    // The length is checked against the bytes left before anything is allocated, so a false length
    // costs no memory.
    if (!U32(&n) || n > OLEWIRE_MAX_STRING || n > left) return false;
    if (memchr(p, 0, n) != nullptr) return false;
    s->assign((const char*)p, n);
    p += n;
    left -= n;
    return true;
  }
};

// Sets *cleanEof only at end of stream, true when not one byte was read. On a read error it is
// left alone, so the caller must initialise it to false.
bool ReadFull(int fd, void* buf, size_t n, bool* cleanEof) {
  uint8_t* p = (uint8_t*)buf;
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, p + got, n - got);
    if (r == 0) {
      if (cleanEof) *cleanEof = (got == 0);
      return false;
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += (size_t)r;
  }
  return true;
}

}  // namespace

// DecodeHead refuses a kind that is not listed here, so a new message kind must be added to this
// switch as well as to the enum. OleWireEncode does not check.
bool OleWireKnownKind(uint8_t k) {
  switch (k) {
    case OLEMSG_HELLO: case OLEMSG_SRV_OPEN: case OLEMSG_SRV_CREATE:
    case OLEMSG_SRV_CREATE_FROM_TEMPLATE: case OLEMSG_SRV_EDIT: case OLEMSG_SRV_EXIT:
    case OLEMSG_SRV_EXECUTE: case OLEMSG_DOC_SAVE: case OLEMSG_DOC_CLOSE:
    case OLEMSG_DOC_SETHOSTNAMES: case OLEMSG_DOC_SETDOCDIMENSIONS: case OLEMSG_DOC_GETOBJECT:
    case OLEMSG_DOC_SETCOLORSCHEME: case OLEMSG_DOC_EXECUTE: case OLEMSG_OBJ_QUERYPROTOCOL:
    case OLEMSG_OBJ_RELEASE: case OLEMSG_OBJ_SHOW: case OLEMSG_OBJ_DOVERB:
    case OLEMSG_OBJ_GETDATA: case OLEMSG_OBJ_SETDATA: case OLEMSG_OBJ_SETTARGETDEVICE:
    case OLEMSG_OBJ_SETBOUNDS: case OLEMSG_OBJ_ENUMFORMATS: case OLEMSG_OBJ_SETCOLORSCHEME:
    case OLEMSG_BYE: case OLEMSG_REPLY: case OLEMSG_NOTIFY: case OLEMSG_DOC_REGISTERED:
    case OLEMSG_DOC_REVOKED: case OLEMSG_SRV_REVOKED:
      return true;
    default:
      return false;
  }
}

std::vector<uint8_t> OleWireEncode(const OleMsg& m) {
  std::vector<uint8_t> b;
  // The 8 is the prefix and 64 covers the 57 fixed bytes of the body, so the pushes below do not
  // reallocate.
  b.reserve(8 + 64 + m.s1.size() + m.s2.size() + m.s3.size() + m.data.size());
  PutU64(b, 0);  // body length, filled in below
  b.push_back(m.kind);
  PutU32(b, m.seq);
  PutU32(b, (uint32_t)m.status);
  PutU32(b, m.a);
  PutU32(b, m.b);
  PutU32(b, m.c);
  for (int i = 0; i < 4; i++) PutU32(b, (uint32_t)m.rect[i]);
  PutStr(b, m.s1);
  PutStr(b, m.s2);
  PutStr(b, m.s3);
  PutU64(b, m.data.size());
  b.insert(b.end(), m.data.begin(), m.data.end());
  // The prefix does not count itself: a message with empty strings and no data is 65 bytes long
  // and carries the length 57.
  uint64_t body = b.size() - 8;
  for (int i = 0; i < 8; i++) b[i] = (uint8_t)(body >> (8 * i));
  return b;
}

namespace {

// The part of a body before its data: the numbers, the rectangle, the
// three strings and the data length.  False when malformed or when
// `size` bytes do not hold it all.
bool DecodeHead(const uint8_t* body, size_t size, OleMsg* m, uint64_t* dataLen, size_t* headLen) {
  Cursor c{body, size};
  uint32_t st;
  if (!c.U8(&m->kind) || !OleWireKnownKind(m->kind)) return false;
  if (!c.U32(&m->seq) || !c.U32(&st) || !c.U32(&m->a) || !c.U32(&m->b) || !c.U32(&m->c))
    return false;
  m->status = (int32_t)st;
  for (int i = 0; i < 4; i++) {
    uint32_t v;
    if (!c.U32(&v)) return false;
    m->rect[i] = (int32_t)v;
  }
  if (!c.Str(&m->s1) || !c.Str(&m->s2) || !c.Str(&m->s3)) return false;
  // This is only the length the sender claims; both callers must compare it with the bytes that
  // follow the head.
  if (!c.U64(dataLen)) return false;
  *headLen = size - c.left;
  return true;
}

}  // namespace

bool OleWireDecodeBody(const uint8_t* body, size_t size, OleMsg* out) {
  OleMsg m;
  uint64_t n;
  size_t head;
  // Equality refuses missing data and trailing bytes alike. Decoding into a local leaves *out
  // untouched on failure.
  if (!DecodeHead(body, size, &m, &n, &head) || n != size - head) return false;
  m.data.assign(body + head, body + size);
  *out = std::move(m);
  return true;
}

uint64_t OleWireDefaultLimit() { return OLEWIRE_MAX_BODY; }

uint64_t OleWireMemoryAvailable() {
  FILE* f = fopen("/proc/meminfo", "r");
  if (!f) return UINT64_MAX;
  char line[256];
  uint64_t kb = UINT64_MAX;
  while (fgets(line, sizeof line, f)) {
    unsigned long long v;
    if (sscanf(line, "MemAvailable: %llu kB", &v) == 1) {
      kb = v;
      break;
    }
  }
  fclose(f);
  // The "unknown" value is returned as it is, because multiplying it would wrap and look like a
  // real amount.
  return kb == UINT64_MAX ? kb : kb * 1024;
}

namespace {

const size_t kChunk = 1u << 20;

// Takes the whole body apart, freeing its pieces as the data is copied
// out, so the peak stays near one copy of the message.
bool DecodeChunks(OleWireParser* p, OleMsg* out) {
  // The head lies in the first bytes; gather at most its largest size.
  std::vector<uint8_t> first;
  // 57 + 3 * 4100 = 12357 bytes, enough for the longest valid head.
  size_t headMax = OLEWIRE_FIXED_BODY + 3 * (4 + OLEWIRE_MAX_STRING);
  for (const std::vector<uint8_t>& c : p->chunks) {
    size_t take = std::min(c.size(), headMax - first.size());
    first.insert(first.end(), c.begin(), c.begin() + take);
    if (first.size() == headMax) break;
  }
  OleMsg m;
  uint64_t n;
  size_t head;
  if (!DecodeHead(first.data(), first.size(), &m, &n, &head) || n != p->have - head) return false;
  first = std::vector<uint8_t>();
  try {
    // Reserving once keeps the inserts below from growing the vector, which would briefly hold two
    // copies of the data.
    m.data.reserve((size_t)n);
  } catch (const std::exception&) {
    return false;
  }
  size_t skip = head;
  for (std::vector<uint8_t>& c : p->chunks) {
    size_t from = std::min(skip, c.size());
    skip -= from;
    m.data.insert(m.data.end(), c.begin() + from, c.end());
    // Assigning a new vector gives the memory back at once; clear() would keep the capacity.
    c = std::vector<uint8_t>();
  }
  *out = std::move(m);
  return true;
}

}  // namespace

size_t OleWireParser::Held() const {
  size_t n = 0;
  // Counts capacity, so a piece weighs its full reserved size before it is filled.
  for (const std::vector<uint8_t>& c : chunks) n += c.capacity();
  return n;
}

// Completes at most one message per call, and the caller resumes at bytes + *used. State between
// calls lives only in the parser.
int OleWireFeed(OleWireParser* p, const uint8_t* bytes, size_t n, size_t* used, OleMsg* out) {
  size_t at = 0;
  while (p->lenHave < 8 && at < n) p->len[p->lenHave++] = bytes[at++];
  if (p->lenHave < 8) {
    *used = at;
    return OLEWIRE_MORE;
  }
  // Zero means the prefix has not been interpreted yet, which works because a zero length is
  // refused below.
  if (p->need == 0) {
    uint64_t len = 0;
    for (int i = 0; i < 8; i++) len |= (uint64_t)p->len[i] << (8 * i);
    if (len < 1 || len > p->limit || len > SIZE_MAX) {
      *used = at;
      return OLEWIRE_BAD;
    }
    p->need = len;
  }
  // The body goes into pieces of at most 1 MB, each taken only when bytes
  // arrive for it and, now and then, only while the system has memory.
  while (at < n && p->have < p->need) {
    if (p->chunks.empty() || p->chunks.back().size() == p->chunks.back().capacity()) {
      // A body of 2.5 MB gets pieces of 1, 1 and 0.5 MB.
      size_t size = (size_t)std::min<uint64_t>(p->need - p->have, kChunk);
      // Asking the system means reading a file, so it is done only before the 16th, 32nd and later
      // such pieces, and wants room for 16 more.
      if (p->chunks.size() % 16 == 15 && OleWireMemoryAvailable() < 16 * kChunk) {
        *used = at;
        return OLEWIRE_NO_MEMORY;
      }
      try {
        p->chunks.emplace_back();
        p->chunks.back().reserve(size);
      } catch (const std::exception&) {
        *used = at;
        return OLEWIRE_NO_MEMORY;
      }
    }
    std::vector<uint8_t>& c = p->chunks.back();
    // The last bound keeps bytes of the next message out of this body, even if the vector reserved
    // more than was asked.
    size_t take = std::min({n - at, c.capacity() - c.size(), (size_t)(p->need - p->have)});
    c.insert(c.end(), bytes + at, bytes + at + take);
    at += take;
    p->have += take;
  }
  *used = at;
  if (p->have < p->need) return OLEWIRE_MORE;
  bool ok = DecodeChunks(p, out);
  // Resets the parser so the next call starts on a new prefix.
  p->chunks.clear();
  p->have = 0;
  p->lenHave = 0;
  p->need = 0;
  return ok ? OLEWIRE_MESSAGE : OLEWIRE_BAD;
}

int OleWireRead(int fd, OleMsg* out, uint64_t limit) {
  uint8_t lenBytes[8];
  bool cleanEof = false;
  // Only the prefix is read first: the parser dies with this call, so bytes read past the message
  // would be lost.
  if (!ReadFull(fd, lenBytes, 8, &cleanEof)) return cleanEof ? 0 : -1;
  OleWireParser p;
  p.limit = limit;
  size_t used = 0;
  int rc = OleWireFeed(&p, lenBytes, 8, &used, out);
  // Reads in steps, so the body grows with what arrives.
  std::vector<uint8_t> buf(1 << 16);
  while (rc == OLEWIRE_MORE) {
    size_t want = (size_t)std::min<uint64_t>(buf.size(), p.need - p.have);
    if (!ReadFull(fd, buf.data(), want, nullptr)) return -1;
    rc = OleWireFeed(&p, buf.data(), want, &used, out);
  }
  return rc == OLEWIRE_MESSAGE ? 1 : -1;
}

bool OleWriteMsg(int fd, const OleMsg& m) {
  std::vector<uint8_t> b = OleWireEncode(m);
  size_t sent = 0;
  while (sent < b.size()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would end
    // the process.
    ssize_t r = send(fd, b.data() + sent, b.size() - sent, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += (size_t)r;
  }
  return true;
}
