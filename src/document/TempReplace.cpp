// Whole replacement of a temporary file through a pending file beside it.
#include "document/TempReplace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/kernel/kernel.h"

BOOL MakePendingTempFile(TempFileKind kind, LPSTR pending, size_t size, int* fd) {
  if (fd) *fd = -1;
  if (!pending || size < TEMP_PENDING_NAME_SIZE) return FALSE;
  pending[0] = 0;
  char name[TEMP_NAME_SIZE];
  TempFileName(kind, name, sizeof name);
  if (!TempNameIsUsable(name)) return FALSE;
  char t[TEMP_PENDING_NAME_SIZE];
  wsprintfn(t, sizeof t, "%s.~zwXXXXXX", name);
  // mkstemp makes the file 0600 and never follows a link at the new name.
  int made = mkostemp(t, O_CLOEXEC);
  if (made < 0) return FALSE;
  if (fd) {
    // Written through this descriptor: a file reopened with truncation
    // would be pushed to the disk when it closes.  Locked while open, as
    // the writer's own temporaries are.
    flock(made, LOCK_EX | LOCK_NB);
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
      return TRUE;
    }
    // No old file to swap with, or a file system that cannot swap.
    if ((errno == ENOENT || errno == EINVAL || errno == ENOSYS) && rename(pending, name) == 0)
      return TRUE;
  }
  unlink(pending);
  return FALSE;
}

void DropPendingTempFile(LPCSTR pending) {
  if (pending && pending[0]) unlink(pending);
}
