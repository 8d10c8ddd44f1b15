// Plain files as the program sees them: a file is a descriptor, the
// classic calls read and write whole counts (retrying short transfers),
// and files the program creates never follow a symbolic link at their
// final name and are the user's alone (0600).  Also temporary names and
// the module file name.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/kernel/kernel.h"

namespace {

const int kCreateFlags = O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;

int AccessFlags(int mode) {
  switch (mode & 3) {
    case WRITE: return O_WRONLY;
    case READ_WRITE: return O_RDWR;
    default: return O_RDONLY;
  }
}

// Reads or writes until `count` bytes moved, the end of the file, or an
// error.  Returns the bytes moved, or -1 when an error came before any.
ssize_t Transfer(int fd, void* buf, size_t count, bool writing) {
  size_t done = 0;
  while (done < count) {
    size_t part = count - done;
    if (part > 0x40000000) part = 0x40000000;
    ssize_t n;
    if (writing ? KernelWriteFails() : KernelReadFails()) n = -1;
    else n = writing ? write(fd, (const char*)buf + done, part) : read(fd, (char*)buf + done, part);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? (ssize_t)done : -1;
    }
    if (n == 0) break;
    done += (size_t)n;
  }
  return (ssize_t)done;
}

// The DOS error number OpenFile reports for an errno.
WORD DosError(int e) {
  switch (e) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EROFS: case ELOOP: case EISDIR: return 5;
    case EEXIST: return 80;
    default: return 31;
  }
}

void FullPath(LPCSTR path, char* out, size_t size) {
  std::string full;
  if (path[0] == '/') {
    full = path;
  } else {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) {
      full = cwd;
      if (full.empty() || full.back() != '/') full += '/';
    }
    full += path;
  }
  lstrcpyn(out, full.c_str(), (int)size);
}

std::string g_moduleOverride;
bool g_moduleOverridden = false;

std::atomic<int> g_writeCountdown{0};
std::atomic<int> g_readCountdown{0};
int g_writeError = 0;

}  // namespace

int KernelFailWrite(int nth, int error) {
  g_writeError = error;
  return g_writeCountdown.exchange(nth > 0 ? nth : 0);
}

bool KernelWriteFails() {
  int left = g_writeCountdown.load();
  while (left > 0 && !g_writeCountdown.compare_exchange_weak(left, left - 1)) {
  }
  if (left != 1) return false;
  errno = g_writeError;
  return true;
}

int KernelFailRead(int nth) { return g_readCountdown.exchange(nth > 0 ? nth : 0); }

bool KernelReadFails() {
  int left = g_readCountdown.load();
  while (left > 0 && !g_readCountdown.compare_exchange_weak(left, left - 1)) {
  }
  if (left != 1) return false;
  errno = EIO;
  return true;
}

int KernelSyncFile(int fd) {
  if (KernelWriteFails()) return -1;
  return fsync(fd);
}

HFILE _lcreat(LPCSTR path, int attribute) {
  if (!path) return HFILE_ERROR;
  // Attribute 1 is read-only, which for a new file means no write bits.
  mode_t mode = (attribute & 1) ? 0400 : 0600;
  int fd = open(path, O_RDWR | kCreateFlags, mode);
  return fd < 0 ? HFILE_ERROR : fd;
}

HFILE _lopen(LPCSTR path, int mode) {
  if (!path) return HFILE_ERROR;
  int fd = open(path, AccessFlags(mode) | O_CLOEXEC);
  return fd < 0 ? HFILE_ERROR : fd;
}

UINT _lread(HFILE f, void* buf, UINT count) {
  ssize_t n = Transfer(f, buf, count, false);
  return n < 0 ? (UINT)-1 : (UINT)n;
}

UINT _lwrite(HFILE f, const void* buf, UINT count) {
  ssize_t n = Transfer(f, (void*)buf, count, true);
  return n < 0 ? (UINT)-1 : (UINT)n;
}

size_t _hread(HFILE f, void* buf, size_t count) {
  ssize_t n = Transfer(f, buf, count, false);
  return n < 0 ? (size_t)-1 : (size_t)n;
}

size_t _hwrite(HFILE f, const void* buf, size_t count) {
  ssize_t n = Transfer(f, (void*)buf, count, true);
  return n < 0 ? (size_t)-1 : (size_t)n;
}

int64_t _llseek64(HFILE f, int64_t offset, int origin) {
  int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  off_t r = lseek(f, (off_t)offset, whence);
  return r < 0 ? -1 : (int64_t)r;
}

// A position past 2 GB cannot be told in a LONG; that is an error here
// rather than a wrong number (_llseek64 gives it).
LONG _llseek(HFILE f, LONG offset, int origin) {
  int64_t r = _llseek64(f, offset, origin);
  return (r < 0 || r > INT32_MAX) ? -1 : (LONG)r;
}

HFILE _lclose(HFILE f) { return close(f) == 0 ? 0 : HFILE_ERROR; }

HFILE OpenFile(LPCSTR path, OFSTRUCT* of, UINT style) {
  OFSTRUCT local;
  if (!of) of = &local;
  if ((style & OF_REOPEN) && path != of->szPathName) path = of->szPathName;
  if (!path) return HFILE_ERROR;
  char full[OFS_MAXPATHNAME];
  FullPath(path, full, sizeof full);
  of->cBytes = (BYTE)(sizeof(OFSTRUCT) > 255 ? 255 : sizeof(OFSTRUCT));
  of->fFixedDisk = 1;
  of->nErrCode = 0;
  lstrcpy(of->szPathName, full);
  if (style & OF_PARSE) return 0;

  if (style & OF_DELETE) {
    // unlink removes a link itself, never what it points at.
    if (unlink(path) != 0) {
      of->nErrCode = DosError(errno);
      return HFILE_ERROR;
    }
    return 1;
  }

  int fd;
  if (style & OF_CREATE) {
    int access = (style & 3) == OF_READ ? O_RDWR : AccessFlags(style);
    fd = open(path, access | kCreateFlags, 0600);
  } else {
    fd = open(path, AccessFlags(style) | O_CLOEXEC);
  }
  if (fd < 0) {
    of->nErrCode = DosError(errno);
    return HFILE_ERROR;
  }
  if (style & OF_EXIST) {
    close(fd);
    return 1;
  }
  return fd;
}

// The directory for temporary files: $TMPDIR when it is a directory, else /tmp.
static std::string TempDirectory() {
  const char* env = getenv("TMPDIR");
  struct stat st;
  if (env && env[0] && stat(env, &st) == 0 && S_ISDIR(st.st_mode)) {
    std::string d = env;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
  }
  return "/tmp";
}

namespace {

// Creates the next free "<dir>/<prefix><n>.TMP" exclusively; its number
// and, in *fd, the open file (0 and -1 when none could be made).
int CreateTempFile(LPCSTR prefix, LPSTR out, size_t size, int* fd);

}  // namespace

HFILE OpenTempFile(LPCSTR prefix, LPSTR out, size_t size) {
  int fd = -1;
  if (!out || size == 0 || !CreateTempFile(prefix, out, size, &fd)) return HFILE_ERROR;
  return fd;
}

int GetTempFileNameN(BYTE drive, LPCSTR prefix, UINT unique, LPSTR out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  std::string dir = TempDirectory();
  std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string();
  char name[32];
  if (unique != 0) {
    // A caller-chosen number: the name only, as asked; nothing is created.
    wsprintfn(name, sizeof name, "%X", unique & 0xFFFF);
    std::string full = dir + "/" + pre + name + ".TMP";
    if (full.size() + 1 > size) return 0;
    lstrcpy(out, full.c_str());
    return (int)(unique & 0xFFFF);
  }
  int fd = -1;
  int n = CreateTempFile(prefix, out, size, &fd);
  if (n) close(fd);
  return n;
}

namespace {

int CreateTempFile(LPCSTR prefix, LPSTR out, size_t size, int* made) {
  out[0] = 0;
  *made = -1;
  std::string dir = TempDirectory();
  std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string();
  char name[32];
  // Start somewhere unlikely to be taken and walk the 65535 numbers.
  unsigned start = ((unsigned)getpid() * 2654435761u ^ (unsigned)time(nullptr) ^
                    (unsigned)clock()) % 65535;
  for (unsigned i = 0; i < 65535; i++) {
    unsigned n = (start + i) % 65535 + 1;
    wsprintfn(name, sizeof name, "%X", n);
    std::string full = dir + "/" + pre + name + ".TMP";
    if (full.size() + 1 > size) return 0;
    int fd = open(full.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      *made = fd;
      lstrcpy(out, full.c_str());
      return (int)n;
    }
    if (errno != EEXIST) return 0;
  }
  return 0;
}

}  // namespace

int GetTempFileName(BYTE drive, LPCSTR prefix, UINT unique, LPSTR out) {
  return GetTempFileNameN(drive, prefix, unique, out, TEMPFILENAME_SIZE);
}

void SetModuleFileNameForTests(LPCSTR path) {
  g_moduleOverridden = path != nullptr;
  g_moduleOverride = path ? path : "";
}

int GetModuleFileName(HINSTANCE inst, LPSTR out, int size) {
  if (!out || size <= 0) return 0;
  std::string path;
  if (g_moduleOverridden) {
    path = g_moduleOverride;
  } else {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
      out[0] = 0;
      return 0;
    }
    path.assign(buf, (size_t)n);
  }
  lstrcpyn(out, path.c_str(), size);
  return lstrlen(out);
}
