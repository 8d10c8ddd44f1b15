// Names and removal of the document's temporary files.  Each instance
// holds a number for the directory it works in, kept by an exclusive lock
// on a small lock file, so instances sharing a current directory (the
// embedding server starts one per object) never touch each other's files.
#include "document/TempFiles.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "document/DocumentInternal.h"
#include "platform/kernel/kernel.h"

const char* const RecordFilePattern = "~%06d~.REC";
const char* const UndoFilePattern = "~%06d~.UND";
const char* const AudioClipboardFilePattern = "~%06d~.CLP";
const char* const ScratchFilePattern = "~%06d~.TMP";
static const char* const LockFilePattern = "~%06d~.LCK";

#define TEMP_NUMBER_LIMIT 1000000  // six digits

static const char* const* PatternOf(TempFileKind kind) {
  static const char* const* const patterns[] = {&RecordFilePattern, &UndoFilePattern,
                                                &AudioClipboardFilePattern, &ScratchFilePattern};
  return patterns[kind];
}

// The held number, its lock file and the directory it was claimed in.
static int heldNumber = -1;
static int heldLockFd = -1;
static dev_t heldDev;
static ino_t heldIno;

static bool CurrentDirectory(dev_t* dev, ino_t* ino) {
  struct stat st;
  if (stat(".", &st) != 0) return false;
  *dev = st.st_dev;
  *ino = st.st_ino;
  return true;
}

// Takes number n when no running instance holds it.  The lock file may be
// removed by its last holder between our open and our lock; the lock then
// sits on a dead inode, so it counts only while the name still leads to
// the very file we locked.  Returns the locked file, -1 when the number
// is taken (or something foreign sits at its name), -2 when no lock file
// can be made in this directory at all.
static int TryClaim(int n) {
  char name[TEMP_NAME_SIZE];
  wsprintfn(name, sizeof name, LockFilePattern, n);
  for (int attempt = 0; attempt < 8; attempt++) {
    int fd = open(name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return (errno == ELOOP || errno == EISDIR || errno == ENXIO) ? -1 : -2;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      return -1;
    }
    struct stat mine, named;
    if (fstat(fd, &mine) == 0 && lstat(name, &named) == 0 && S_ISREG(named.st_mode) &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
      return fd;
    close(fd);
  }
  return -1;
}

void ReleaseTempFileNumber() {
  if (heldLockFd < 0) return;
  // Removed while still locked, so nobody can take the number between the
  // unlink and the close without seeing a fresh file.
  char name[TEMP_NAME_SIZE];
  wsprintfn(name, sizeof name, LockFilePattern, heldNumber);
  struct stat mine, named;
  if (fstat(heldLockFd, &mine) == 0 && lstat(name, &named) == 0 && mine.st_dev == named.st_dev &&
      mine.st_ino == named.st_ino)
    unlink(name);
  close(heldLockFd);
  heldLockFd = -1;
  heldNumber = -1;
}

// Whether `name` (in the current folder) is a crashed instance's file
// that may go: a plain file of this user's, never a link, and not open
// for writing by a running writer (whose temporaries stay locked).
static bool IsLeftover(const char* name) {
  struct stat st;
  if (lstat(name, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
  int fd = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat now;
  bool same = fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
  bool idle = same && flock(fd, LOCK_EX | LOCK_NB) == 0;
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

// What a crashed instance that held number n left in the current folder:
// its four temporary files and the writer's half-written temporaries.
// Removed when the number is claimed, so that nobody else can be using
// them; a writer's temporary of a running save is locked and stays.
static void RemoveLeftovers(int n) {
  // Its edit journal first becomes the document it rebuilds, for the offer.
  RebuildJournalOf(n);
  for (int kind = TEMP_RECORD; kind <= TEMP_SCRATCH; kind++) {
    char name[TEMP_NAME_SIZE];
    wsprintfn(name, sizeof name, *PatternOf((TempFileKind)kind), n);
    if (IsLeftover(name)) unlink(name);
  }
  DIR* dir = opendir(".");
  if (!dir) return;
  while (struct dirent* e = readdir(dir))
    if (IsWriterTemporary(e->d_name) && IsLeftover(e->d_name)) unlink(e->d_name);
  closedir(dir);
}

int TempFileNumber() {
  dev_t dev;
  ino_t ino;
  if (!CurrentDirectory(&dev, &ino)) return heldNumber;
  if (heldLockFd >= 0) {
    if (dev == heldDev && ino == heldIno) return heldNumber;
    // The names are looked up in the current directory of each use; a
    // new directory needs a number of its own there.
    ReleaseTempFileNumber();
  }
  for (int n = 0; n < TEMP_NUMBER_LIMIT; n++) {
    int fd = TryClaim(n);
    if (fd == -2) return -1;
    if (fd >= 0) {
      heldLockFd = fd;
      heldNumber = n;
      heldDev = dev;
      heldIno = ino;
      RemoveLeftovers(n);
      return n;
    }
  }
  return -1;
}

LPSTR TempFileName(TempFileKind kind, LPSTR out, size_t size) {
  int n = TempFileNumber();
  // Without a number (an unwritable directory) every use fails anyway;
  // 0 keeps the name well formed.
  wsprintfn(out, size, *PatternOf(kind), n < 0 ? 0 : n);
  return out;
}

std::string TempFileFolder() { return ""; }  // the names carry no folder: the current one

BOOL TempNameIsUsable(LPCSTR name) {
  struct stat st;
  if (lstat(name, &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

void DeleteTempFiles() {
  ForgetUndo();
  EndJournal();
  static const TempFileKind order[] = {TEMP_SCRATCH, TEMP_RECORD, TEMP_UNDO, TEMP_CLIPBOARD};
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
  struct stat st;
  return lstat(name, &st) == 0 && S_ISREG(st.st_mode);
}
