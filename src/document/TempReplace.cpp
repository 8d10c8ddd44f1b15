// Whole replacement of a temporary file through a pending file beside it.
#include "document/TempReplace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string.h>

#include "platform/kernel/kernel.h"

// Every pending file stays locked from its making until it is put in place
// or dropped, through a descriptor of its own kept here: the caller's may
// close long before (the undo image waits for the edit to be done), and
// another instance's sweep of leftovers passes over locked files.
struct PendingLock {
  char name[TEMP_PENDING_NAME_SIZE];
  int fd;
};
static PendingLock pendingLocks[8];

static void HoldLock(const char* name, int fd) {
  int held = dup(fd);
  if (held < 0) return;
  fcntl(held, F_SETFD, FD_CLOEXEC);
  TempFileLock(held, LOCK_EX | LOCK_NB);
  for (PendingLock& p : pendingLocks)
    if (!p.name[0]) {
      lstrcpyn(p.name, name, sizeof p.name);
      p.fd = held;
      return;
    }
  close(held);  // more pending at once than ever happens: unlocked, as before
}

// Called once the name no longer leads to the pending file.
static void LetGo(const char* name) {
  for (PendingLock& p : pendingLocks)
    if (p.name[0] && strcmp(p.name, name) == 0) {
      close(p.fd);
      p.name[0] = 0;
      p.fd = -1;
    }
}

BOOL MakePendingTempFile(TempFileKind kind, LPSTR pending, size_t size, int* fd) {
  if (fd) *fd = -1;
  if (!pending || size < TEMP_PENDING_NAME_SIZE) return FALSE;
  pending[0] = 0;
  if (TempFileNumber() < 0) return FALSE;  // no folder holds our files
  char name[TEMP_NAME_SIZE];
  TempFileName(kind, name, sizeof name);
  if (!TempNameIsUsable(name)) return FALSE;
  char t[TEMP_PENDING_NAME_SIZE];
  wsprintfn(t, sizeof t, "%s.~zwXXXXXX", name);
  // mkstemp makes the file 0600 and never follows a link at the new name.
  int made = mkostemp(t, O_CLOEXEC);
  if (made < 0) return FALSE;
  HoldLock(t, made);
  if (fd) {
    // Written through this descriptor: a file reopened with truncation
    // would be pushed to the disk when it closes.
    *fd = made;
  } else {
    close(made);
  }
  lstrcpyn(pending, t, (int)size);
  return TRUE;
}

BOOL CommitPendingTempFile(TempFileKind kind, LPCSTR pending) {
  if (!pending || !pending[0]) return FALSE;
  char name[TEMP_NAME_SIZE];
  TempFileName(kind, name, sizeof name);
  // Checked again: the name may have been taken by something foreign
  // since the pending file was made.
  // The two names are swapped and the old file removed after, rather than
  // renamed over: a rename over a file makes the file system push the new
  // one to the disk first (a quarter of a second for the undo image of a
  // large sound), which a scratch file needs no more than it needs the
  // old one kept should the swap fail.
  if (TempNameIsUsable(name)) {
    if (renameat2(AT_FDCWD, pending, AT_FDCWD, name, RENAME_EXCHANGE) == 0) {
      unlink(pending);
      LetGo(pending);
      return TRUE;
    }
    // No old file to swap with, or a file system that cannot swap.
    if ((errno == ENOENT || errno == EINVAL || errno == ENOSYS) && rename(pending, name) == 0) {
      LetGo(pending);
      return TRUE;
    }
  }
  unlink(pending);
  LetGo(pending);
  return FALSE;
}

void DropPendingTempFile(LPCSTR pending) {
  if (pending && pending[0]) {
    unlink(pending);
    LetGo(pending);
  }
}
