// Names and removal of the document's temporary files.  Each instance
// holds a number for the folder it keeps them in, kept by an exclusive
// lock on a small lock file, so instances sharing a folder (the embedding
// server starts one per object) never touch each other's files.  The
// folder is the current one when it can hold them, else a private one.
#include "document/TempFiles.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "document/DocumentInternal.h"
#include "platform/kernel/kernel.h"

const char* const RecordFilePattern = "~%06d~.REC";
const char* const UndoFilePattern = "~%06d~.UND";
const char* const AudioClipboardFilePattern = "~%06d~.CLP";
const char* const ScratchFilePattern = "~%06d~.TMP";
const char* const TakeFormatFilePattern = "~%06d~.RCF";
static const char* const LockFilePattern = "~%06d~.LCK";

#define TEMP_NUMBER_LIMIT 1000000  // six digits

static const char* const* PatternOf(TempFileKind kind) {
  static const char* const* const patterns[] = {&RecordFilePattern, &UndoFilePattern,
                                                &AudioClipboardFilePattern, &ScratchFilePattern,
                                                &TakeFormatFilePattern};
  return patterns[kind];
}

// The held number, its lock file and the folder it was claimed in.  An
// empty `heldFolder` is the current folder (the names carry no folder);
// otherwise it is a private folder's path with its closing '/'.
static int heldNumber = -1;
static int heldLockFd = -1;
static dev_t heldDev;
static ino_t heldIno;
static char heldFolder[TEMP_FOLDER_SIZE] = "";
static bool folderUnusable = false;  // the last claim found no folder at all

static int (*lockCall)(int, int) = nullptr;

void SetTempFileLockCall(int (*lock)(int fd, int operation)) { lockCall = lock; }
int TempFileLock(int fd, int operation) { return lockCall ? lockCall(fd, operation) : flock(fd, operation); }

static bool FolderOf(const char* folder, dev_t* dev, ino_t* ino) {
  struct stat st;
  if (stat(folder[0] ? folder : ".", &st) != 0) return false;
  *dev = st.st_dev;
  *ino = st.st_ino;
  return true;
}

static void NameIn(const char* folder, const char* pattern, int n, char* out, size_t size) {
  char leaf[TEMP_NAME_SIZE];
  wsprintfn(leaf, sizeof leaf, pattern, n);
  wsprintfn(out, size, "%s%s", folder, leaf);
}

// Takes number n in `folder` when no running instance holds it.  The lock
// file may be removed by its last holder between our open and our lock;
// the lock then sits on a dead inode, so it counts only while the name
// still leads to the very file we locked.  Returns the locked file, -1
// when the number is taken (or something foreign sits at its name), -2
// when the folder cannot hold the files: no file can be made there, or
// the file system will not lock one (the file made for it is removed
// again, so a folder without locks never fills with lock files).
static int TryClaim(const char* folder, int n, bool* made) {
  char name[TEMP_NAME_SIZE];
  NameIn(folder, LockFilePattern, n, name, sizeof name);
  for (int attempt = 0; attempt < 8; attempt++) {
    *made = true;
    int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
      *made = false;
      fd = open(name, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        if (errno == ENOENT) continue;  // its holder gave it up meanwhile
        // A link, a folder, another user's file: not ours to take.
        return -1;
      }
    }
    if (fd < 0) return -2;
    if (TempFileLock(fd, LOCK_EX | LOCK_NB) != 0) {
      int why = errno;
      // Another instance that opened the file we made may hold it now:
      // the name stays its.
      if (why == EWOULDBLOCK || why == EINTR) {
        close(fd);
        return -1;
      }
      // ENOLCK, EOPNOTSUPP, EINVAL...: no locks here, and no file of
      // ours is left for want of one.
      if (*made) unlink(name);
      close(fd);
      return -2;
    }
    struct stat mine, named;
    if (fstat(fd, &mine) == 0 && lstat(name, &named) == 0 && S_ISREG(named.st_mode) &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
      return fd;
    close(fd);
  }
  return -1;
}

void FreeTempNumber(int n, int fd) {
  if (fd < 0) return;
  // Removed while still locked, so nobody can take the number between the
  // unlink and the close without seeing a fresh file.
  char name[TEMP_NAME_SIZE];
  NameIn(heldFolder, LockFilePattern, n, name, sizeof name);
  struct stat mine, named;
  if (fstat(fd, &mine) == 0 && lstat(name, &named) == 0 && mine.st_dev == named.st_dev &&
      mine.st_ino == named.st_ino)
    unlink(name);
  close(fd);
}

void ReleaseTempFileNumber() {
  if (heldLockFd < 0) return;
  FreeTempNumber(heldNumber, heldLockFd);
  heldLockFd = -1;
  heldNumber = -1;
  heldFolder[0] = 0;
}

int HoldTempNumber(int n) {
  if (n < 0 || n >= TEMP_NUMBER_LIMIT || TempFileNumber() < 0) return -1;
  bool made = false;
  int fd = TryClaim(heldFolder, n, &made);
  return fd < 0 ? -1 : fd;
}

// Whether `name` is a crashed instance's file that may go: a plain file
// of this user's, never a link, and not locked by a running writer (whose
// temporaries stay locked while they are pending).
static bool IsLeftover(const char* name) {
  struct stat st;
  if (lstat(name, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
  int fd = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat now;
  bool same = fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
  bool idle = same && TempFileLock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return idle;
}

// A writer's sibling temporary: "name.~zw" and six letters or digits.
static bool IsWriterTemporary(const char* name) {
  size_t n = strlen(name);
  if (n < 11 || strncmp(name + n - 10, ".~zw", 4) != 0) return false;
  for (size_t i = n - 6; i < n; i++)
    if (!isalnum((unsigned char)name[i])) return false;
  return true;
}

// The number in a temporary file's own name ("~000042~.UND..." gives 42),
// -1 for any other name.
static int NumberInName(const char* name) {
  if (name[0] != '~' || strlen(name) < 9 || name[7] != '~' || name[8] != '.') return -1;
  int n = 0;
  for (int i = 1; i < 7; i++) {
    if (!isdigit((unsigned char)name[i])) return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

// What a crashed instance that held number n left in `folder`: its four
// temporary files and the writer's half-written temporaries.  Removed when
// the number is claimed, so that nobody else can be using them.  Pending
// files of other numbers belong to their own instances, alive or not, and
// are left to whoever claims those; a writer's temporary of a user's
// document is locked while its save runs and stays.
static void RemoveLeftovers(const char* folder, int n) {
  // Its edit journal first becomes the document it rebuilds, for the offer.
  RebuildJournalOf(n);
  for (int kind = TEMP_RECORD; kind <= TEMP_SCRATCH; kind++) {
    char name[TEMP_NAME_SIZE];
    NameIn(folder, *PatternOf((TempFileKind)kind), n, name, sizeof name);
    if (IsLeftover(name)) unlink(name);
  }
  DIR* dir = opendir(folder[0] ? folder : ".");
  if (!dir) return;
  while (struct dirent* e = readdir(dir)) {
    if (!IsWriterTemporary(e->d_name)) continue;
    int owner = NumberInName(e->d_name);
    if (owner >= 0 && owner != n) continue;
    char name[TEMP_NAME_SIZE];
    wsprintfn(name, sizeof name, "%s%s", folder, e->d_name);
    if (strlen(folder) + strlen(e->d_name) < sizeof name - 1 && IsLeftover(name)) unlink(name);
  }
  closedir(dir);
}

// Whether a file can be made in `folder` beside the lock file of n (a lock
// file that was already there proves nothing).
static bool CanMakeFiles(const char* folder, int n) {
  char probe[TEMP_NAME_SIZE + 16];
  char lock[TEMP_NAME_SIZE];
  NameIn(folder, LockFilePattern, n, lock, sizeof lock);
  wsprintfn(probe, sizeof probe, "%s.~zwXXXXXX", lock);
  int fd = mkostemp(probe, O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  unlink(probe);
  return true;
}

// Claims the lowest free number in `folder`; -1 when the folder cannot
// hold the files.
static int ClaimIn(const char* folder) {
  dev_t dev;
  ino_t ino;
  if (!FolderOf(folder, &dev, &ino)) return -1;
  for (int n = 0; n < TEMP_NUMBER_LIMIT; n++) {
    // A number whose instance left a recovery image is not taken until
    // the image has been offered and opened or removed: nothing of ours
    // may overwrite it.
    char image[TEMP_NAME_SIZE];
    struct stat st;
    NameIn(folder, "~%06d~.RCV", n, image, sizeof image);
    if (lstat(image, &st) == 0) continue;
    // Nor one whose take waits to be offered back: the new holder's
    // recording would go over it.
    NameIn(folder, TakeFormatFilePattern, n, image, sizeof image);
    if (lstat(image, &st) == 0) continue;
    bool made = false;
    int fd = TryClaim(folder, n, &made);
    if (fd == -2) return -1;
    if (fd < 0) continue;
    heldLockFd = fd;
    heldNumber = n;
    heldDev = dev;
    heldIno = ino;
    lstrcpyn(heldFolder, folder, sizeof heldFolder);
    if (!made && !CanMakeFiles(folder, n)) {
      ReleaseTempFileNumber();
      return -1;
    }
    RemoveLeftovers(folder, n);
    // A journal its dead holder left has just become a recovery image
    // under n: that number waits for the offer, as above.
    NameIn(folder, "~%06d~.RCV", n, image, sizeof image);
    if (lstat(image, &st) == 0) {
      ReleaseTempFileNumber();
      continue;
    }
    return n;
  }
  return -1;
}

// Makes (or takes) the private folder `path` for the files: a folder of
// this user's, reached without a link, mode 0700.  Its path, with a
// closing '/', goes into `out`.
static bool PrivateFolder(const std::string& path, char* out, size_t size) {
  if (path.empty() || path[0] != '/' || path.size() + 2 > size) return false;
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  if ((st.st_mode & 0777) != 0700 && chmod(path.c_str(), 0700) != 0) return false;
  wsprintfn(out, size, "%s/", path.c_str());
  return true;
}

static std::string EnvPath(const char* name) {
  const char* v = getenv(name);
  return v && v[0] == '/' ? std::string(v) : std::string();
}

// The private folders, in the order they are tried.
static int PrivateFolders(char out[][TEMP_FOLDER_SIZE]) {
  int count = 0;
  std::string runtime = EnvPath("XDG_RUNTIME_DIR");
  if (!runtime.empty() && PrivateFolder(runtime + "/zelwave", out[count], TEMP_FOLDER_SIZE)) count++;
  std::string cache = EnvPath("XDG_CACHE_HOME");
  if (cache.empty()) {
    std::string home = EnvPath("HOME");
    if (!home.empty()) {
      cache = home + "/.cache";
      mkdir(cache.c_str(), 0700);
    }
  }
  if (!cache.empty() && PrivateFolder(cache + "/zelwave", out[count], TEMP_FOLDER_SIZE)) count++;
  return count;
}

int TempFileNumber() {
  if (heldLockFd >= 0) {
    // A private folder stays; the current folder is that of each use, and
    // a new one needs a number of its own there.
    if (heldFolder[0]) return heldNumber;
    dev_t dev;
    ino_t ino;
    if (!FolderOf("", &dev, &ino)) return heldNumber;
    if (dev == heldDev && ino == heldIno) return heldNumber;
    ReleaseTempFileNumber();
  }
  int n = ClaimIn("");
  if (n < 0) {
    static char folders[2][TEMP_FOLDER_SIZE];
    int count = PrivateFolders(folders);
    for (int i = 0; i < count && n < 0; i++) n = ClaimIn(folders[i]);
  }
  folderUnusable = n < 0;
  return n;
}

BOOL TempFolderUnusable() {
  if (heldLockFd < 0) TempFileNumber();
  return folderUnusable;
}

LPCSTR TempFolder() {
  if (TempFileNumber() < 0) return NULL;
  if (!heldFolder[0]) return ".";
  static char path[TEMP_FOLDER_SIZE];
  lstrcpyn(path, heldFolder, sizeof path);
  size_t len = strlen(path);
  if (len > 1) path[len - 1] = 0;  // without its closing '/'
  return path;
}

BOOL TempFileNameFor(LPCSTR pattern, int number, LPSTR out, size_t size) {
  if (out && size) out[0] = 0;
  if (!out || TempFileNumber() < 0) return FALSE;
  NameIn(heldFolder, pattern, number, out, size);
  return TRUE;
}

BOOL TempNumberLive(int number) {
  char name[TEMP_NAME_SIZE];
  if (number < 0 || !TempFileNameFor(LockFilePattern, number, name, sizeof name)) return FALSE;
  if (number == heldNumber) return TRUE;
  int fd = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FALSE;  // no lock file: nobody holds the number
  bool free = TempFileLock(fd, LOCK_SH | LOCK_NB) == 0;
  close(fd);
  return !free;
}

LPSTR TempFileName(TempFileKind kind, LPSTR out, size_t size) {
  int n = TempFileNumber();
  // Without a number (no folder can hold the files) every use fails
  // anyway; 0 keeps the name well formed.
  NameIn(heldFolder, *PatternOf(kind), n < 0 ? 0 : n, out, size);
  return out;
}

std::string TempFileFolder() {
  // A private folder once claimed; otherwise the names carry no folder:
  // the current one.
  return heldLockFd >= 0 ? std::string(heldFolder) : std::string();
}

BOOL TempNameIsUsable(LPCSTR name) {
  struct stat st;
  if (lstat(name, &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

void DeleteTempFiles() {
  // Our own undo record and journal go first, whether or not a number
  // is held.
  ForgetUndo();
  EndJournal();
  if (heldLockFd < 0) return;  // no number held: no file of ours anywhere
  // The take's format first: a record file without it is no take to offer.
  static const TempFileKind order[] = {TEMP_TAKE_FORMAT, TEMP_SCRATCH, TEMP_RECORD, TEMP_UNDO,
                                       TEMP_CLIPBOARD};
  for (TempFileKind kind : order) {
    char name[TEMP_NAME_SIZE];
    TempFileName(kind, name, sizeof name);
    struct stat st;
    if (lstat(name, &st) != 0 || !S_ISREG(st.st_mode)) continue;  // missing, or not ours
    OFSTRUCT of;
    OpenFile(name, &of, OF_DELETE);
  }
  ReleaseTempFileNumber();
}

BOOL PrepareTempFileForWrite(TempFileKind kind, LPSTR name, size_t size) {
  TempFileName(kind, name, size);
  if (heldLockFd < 0) return FALSE;  // no folder holds our files
  struct stat st;
  if (lstat(name, &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return FALSE;
  // Truncating a large file and writing it again makes the file system
  // flush it on close; a new file under the same name does not.
  unlink(name);
  return TRUE;
}

BOOL PrepareTempFileForRead(TempFileKind kind, LPSTR name, size_t size) {
  TempFileName(kind, name, size);
  if (heldLockFd < 0) return FALSE;
  struct stat st;
  return lstat(name, &st) == 0 && S_ISREG(st.st_mode);
}
