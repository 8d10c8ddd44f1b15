// Global and local memory as handles: moveable blocks with a lock count.
// Small blocks come from the C heap; large ones are their own anonymous
// mappings, so they can grow in place with mremap and are faulted in with
// large pages where the machine offers them.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <mutex>

#include "platform/kernel/kernel.h"

namespace {

// From this size on a block is a mapping of its own.
const size_t kMapThreshold = 256 * 1024;
const size_t kHugePage = 2 * 1024 * 1024;

struct Block {
  void* ptr;
  size_t size;      // what the caller asked for
  size_t capacity;  // what is really there (a mapping's length, a heap block's size)
  UINT flags;
  int locks;
  bool used;
  bool mapped;
};

// One table per kind (global, local); handle n is slot n, 0 is never used.
struct Heap {
  Block slots[65536];
  unsigned next = 1;  // where the search for a free slot starts, so freed handles rest a while
};

Heap g_global;
Heap g_local;
std::mutex g_lock;
int g_failCountdown = 0;

size_t PageSize() {
  static size_t page = (size_t)sysconf(_SC_PAGESIZE);
  return page;
}

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// Fault injection: true when this allocation is the one that must fail.
bool InjectedFailure() {
  if (g_failCountdown <= 0) return false;
  return --g_failCountdown == 0;
}

// A fresh mapping of at least `bytes`; anonymous memory reads as zeros.
void* MapBlock(size_t bytes, size_t* capacity) {
  size_t len = RoundUp(bytes, PageSize());
  void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (len >= kHugePage) madvise(p, len, MADV_HUGEPAGE);
  *capacity = len;
  return p;
}

// Gives the block memory for `bytes` (never none: a block of 0 bytes still
// locks to a valid pointer, so an empty waveform is an ordinary block).
bool Provide(Block& b, size_t bytes, bool zero) {
  size_t want = bytes ? bytes : 1;
  if (want >= kMapThreshold) {
    b.ptr = MapBlock(want, &b.capacity);
    b.mapped = true;
  } else {
    b.ptr = zero ? calloc(1, want) : malloc(want);
    b.capacity = want;
    b.mapped = false;
  }
  return b.ptr != nullptr;
}

void Release(Block& b) {
  if (!b.ptr) return;
  if (b.mapped)
    munmap(b.ptr, b.capacity);
  else
    free(b.ptr);
  b.ptr = nullptr;
}

HANDLE Alloc(Heap& heap, UINT flags, size_t bytes) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (InjectedFailure()) return 0;
  for (unsigned i = 0; i < 65535; i++) {
    unsigned h = (heap.next + i - 1) % 65535 + 1;
    Block& b = heap.slots[h];
    if (b.used) continue;
    b = Block{};
    if (!Provide(b, bytes, (flags & GMEM_ZEROINIT) != 0)) {
      b = Block{};
      return 0;
    }
    b.size = bytes;
    b.flags = flags;
    b.used = true;
    heap.next = h % 65535 + 1;
    return (HANDLE)h;
  }
  return 0;
}

Block* Find(Heap& heap, HANDLE h) {
  if (h == 0) return nullptr;
  Block& b = heap.slots[h];
  return b.used ? &b : nullptr;
}

// Resizing.  A locked block keeps its address: it shrinks in place, or
// grows only within what it already has or where its mapping can be
// extended without moving.
HANDLE ReAlloc(Heap& heap, HANDLE h, size_t bytes, UINT flags) {
  std::lock_guard<std::mutex> guard(g_lock);
  Block* b = Find(heap, h);
  if (!b) return 0;
  if (flags & GMEM_MODIFY) {
    b->flags = (b->flags & ~GMEM_DISCARDABLE) | (flags & GMEM_DISCARDABLE);
    return h;
  }
  if (InjectedFailure()) return 0;
  size_t old = b->size;
  size_t oldCapacity = b->capacity;
  bool wasMapped = b->mapped;
  size_t want = bytes ? bytes : 1;
  bool zero = (flags & GMEM_ZEROINIT) != 0;
  if (want <= b->capacity) {
    // Fits what is there.  A mapping much larger than needed gives the
    // rest back (in place; the start never moves).
    if (b->mapped) {
      size_t len = RoundUp(want, PageSize());
      if (len < b->capacity && b->capacity - len >= kMapThreshold) {
        if (mremap(b->ptr, b->capacity, len, 0) != MAP_FAILED) b->capacity = len;
      }
    }
  } else if (b->mapped) {
    size_t len = RoundUp(want, PageSize());
    void* p = mremap(b->ptr, b->capacity, len, b->locks ? 0 : MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return 0;
    if (len >= kHugePage) madvise(p, len, MADV_HUGEPAGE);
    b->ptr = p;
    b->capacity = len;
  } else {
    if (b->locks) return 0;
    Block nb = *b;
    if (!Provide(nb, want, false)) return 0;
    memcpy(nb.ptr, b->ptr, old < want ? old : want);
    Release(*b);
    *b = nb;
  }
  if (zero && bytes > old) {
    // Pages a mapping gained are fresh zeros already; only the old tail needs clearing.
    size_t clearEnd = (b->mapped && wasMapped && bytes > oldCapacity) ? oldCapacity : bytes;
    if (clearEnd > old) memset((char*)b->ptr + old, 0, clearEnd - old);
  }
  b->size = bytes;
  return h;
}

void* Lock(Heap& heap, HANDLE h) {
  std::lock_guard<std::mutex> guard(g_lock);
  Block* b = Find(heap, h);
  if (!b) return nullptr;
  b->locks++;
  return b->ptr;
}

BOOL Unlock(Heap& heap, HANDLE h) {
  std::lock_guard<std::mutex> guard(g_lock);
  Block* b = Find(heap, h);
  if (!b || b->locks == 0) return FALSE;
  b->locks--;
  return b->locks > 0;
}

size_t Size(Heap& heap, HANDLE h) {
  std::lock_guard<std::mutex> guard(g_lock);
  Block* b = Find(heap, h);
  return b ? b->size : 0;
}

HANDLE Free(Heap& heap, HANDLE h) {
  std::lock_guard<std::mutex> guard(g_lock);
  Block* b = Find(heap, h);
  if (!b) return h;
  Release(*b);
  *b = Block{};
  return 0;
}

// One number from /proc/meminfo in bytes, or (size_t)-1 when absent.
size_t MemInfo(const char* key) {
  FILE* f = fopen("/proc/meminfo", "re");
  if (!f) return (size_t)-1;
  char line[256];
  size_t result = (size_t)-1;
  size_t keyLen = strlen(key);
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, key, keyLen) == 0 && line[keyLen] == ':') {
      result = (size_t)strtoull(line + keyLen + 1, nullptr, 10) * 1024;
      break;
    }
  }
  fclose(f);
  return result;
}

// A number in a control-group file ("max" is no limit), or (size_t)-1.
size_t CgroupValue(const char* path) {
  FILE* f = fopen(path, "re");
  if (!f) return (size_t)-1;
  char text[64] = {0};
  size_t result = (size_t)-1;
  if (fgets(text, sizeof text, f) && text[0] >= '0' && text[0] <= '9')
    result = (size_t)strtoull(text, nullptr, 10);
  fclose(f);
  return result;
}

// How much more address space this process may take under `resource`.
size_t RlimitRoom(int resource, size_t used) {
  struct rlimit rl;
  if (getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return (size_t)-1;
  return (size_t)rl.rlim_cur > used ? (size_t)rl.rlim_cur - used : 0;
}

// The process's virtual size and its private data, from /proc/self/status.
void ProcessSizes(size_t* vm, size_t* data) {
  *vm = *data = 0;
  FILE* f = fopen("/proc/self/status", "re");
  if (!f) return;
  char line[256];
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, "VmSize:", 7) == 0) *vm = (size_t)strtoull(line + 7, nullptr, 10) * 1024;
    if (strncmp(line, "VmData:", 7) == 0) *data = (size_t)strtoull(line + 7, nullptr, 10) * 1024;
  }
  fclose(f);
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) { return Alloc(g_global, flags, bytes); }
HGLOBAL GlobalReAlloc(HGLOBAL h, size_t bytes, UINT flags) {
  return ReAlloc(g_global, h, bytes, flags);
}
void* GlobalLock(HGLOBAL h) { return Lock(g_global, h); }
BOOL GlobalUnlock(HGLOBAL h) { return Unlock(g_global, h); }
size_t GlobalSize(HGLOBAL h) { return Size(g_global, h); }
HGLOBAL GlobalFree(HGLOBAL h) { return Free(g_global, h); }

UINT GlobalFlags(HGLOBAL h) {
  std::lock_guard<std::mutex> guard(g_lock);
  Block* b = Find(g_global, h);
  if (!b) return 0;
  return (UINT)(b->locks > 255 ? 255 : b->locks) | (b->flags & GMEM_DISCARDABLE);
}

HGLOBAL GlobalHandle(const void* p) {
  if (!p) return 0;
  std::lock_guard<std::mutex> guard(g_lock);
  for (unsigned h = 1; h < 65536; h++) {
    const Block& b = g_global.slots[h];
    if (b.used && b.ptr == p) return (HGLOBAL)h;
  }
  return 0;
}

// What a new block could really get: the memory the machine has free (or
// its control group allows), bounded by this process's address-space and
// data limits.  `wanted` changes nothing: nothing here is compacted.
size_t GlobalCompact(size_t wanted) {
  size_t room = MemInfo("MemAvailable");
  if (room == (size_t)-1) room = MemInfo("MemFree");
  if (room == (size_t)-1) room = 0;
  size_t cgMax = CgroupValue("/sys/fs/cgroup/memory.max");
  size_t cgCur = CgroupValue("/sys/fs/cgroup/memory.current");
  if (cgMax != (size_t)-1 && cgCur != (size_t)-1) {
    size_t cgRoom = cgMax > cgCur ? cgMax - cgCur : 0;
    if (cgRoom < room) room = cgRoom;
  }
  size_t vm, data;
  ProcessSizes(&vm, &data);
  size_t as = RlimitRoom(RLIMIT_AS, vm);
  if (as < room) room = as;
  size_t ds = RlimitRoom(RLIMIT_DATA, data);
  if (ds < room) room = ds;
  return room;
}

HLOCAL LocalAlloc(UINT flags, size_t bytes) { return Alloc(g_local, flags, bytes); }
HLOCAL LocalReAlloc(HLOCAL h, size_t bytes, UINT flags) { return ReAlloc(g_local, h, bytes, flags); }
void* LocalLock(HLOCAL h) { return Lock(g_local, h); }
BOOL LocalUnlock(HLOCAL h) { return Unlock(g_local, h); }
size_t LocalSize(HLOCAL h) { return Size(g_local, h); }
HLOCAL LocalFree(HLOCAL h) { return Free(g_local, h); }

int KernelFailAllocation(int nth) {
  std::lock_guard<std::mutex> guard(g_lock);
  int left = g_failCountdown;
  g_failCountdown = nth > 0 ? nth : 0;
  return left;
}
