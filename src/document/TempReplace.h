// Replacing a temporary file whole: its next contents are written to a
// private file beside it and renamed over it only once complete, so what
// the file held stays until then (a failed clipboard write keeps the old
// clipboard, a failed edit keeps the undo information of the one before).
#pragma once

#include <stddef.h>

#include "document/TempFiles.h"
#include "platform/wintypes.h"

// Room for a pending name: the temporary name, ".~zw" and six characters.
#define TEMP_PENDING_NAME_SIZE (TEMP_NAME_SIZE + 16)

// Creates an empty file (mode 0600) with a fresh name beside the
// temporary file of `kind`, in the writer's sibling form
// "<name>.~zwXXXXXX", and puts its name in `pending`.  FALSE when none can
// be made, or when something other than an ordinary file sits at the
// temporary name (which is then never replaced).  With `fd` the file
// stays open for writing and its descriptor is returned there (the
// caller closes it before the commit); without, it is closed.
BOOL MakePendingTempFile(TempFileKind kind, LPSTR pending, size_t size, int* fd = nullptr);
// Renames the finished pending file over the temporary file of `kind`.
// FALSE when that fails; the pending file is then removed.
BOOL CommitPendingTempFile(TempFileKind kind, LPCSTR pending);
// Removes a pending file that will not be used.  An empty name is none.
void DropPendingTempFile(LPCSTR pending);
