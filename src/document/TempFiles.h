// The temporary files of the document (record, undo, audio clipboard,
// scratch, and the format of a take being recorded): their names in the
// folder that holds them, the number in those names that keeps two
// instances in one folder apart, and their removal.
#pragma once

#include "platform/wintypes.h"

#include <string>

enum TempFileKind {
  TEMP_RECORD = 0,     // "~%06d~.REC": raw samples of the current recording
  TEMP_UNDO = 1,       // "~%06d~.UND": the document before the last edit
  TEMP_CLIPBOARD = 2,  // "~%06d~.CLP": the audio clipboard
  TEMP_SCRATCH = 3,    // "~%06d~.TMP": the document's tail during a paste
  TEMP_TAKE_FORMAT = 4,  // "~%06d~.RCF": the format of the take being recorded
};

extern const char* const RecordFilePattern;
extern const char* const UndoFilePattern;
extern const char* const AudioClipboardFilePattern;
extern const char* const ScratchFilePattern;
extern const char* const TakeFormatFilePattern;

// Longest private folder the files may go to, and the longest name a
// pattern gives in it ("~999999~.REC" and its terminator after it).
#define TEMP_FOLDER_SIZE 1024
#define TEMP_NAME_SIZE (TEMP_FOLDER_SIZE + 16)

// Builds the name of a temporary file into `out`, which holds at least
// TEMP_NAME_SIZE bytes.  In the current folder the name carries no folder
// (it is looked up in the current folder of each use); in a private folder
// it is that folder's full path.  The first call claims this instance's
// number.
LPSTR TempFileName(TempFileKind kind, LPSTR out, size_t size);
// The same for any other file the program keeps under its number beside
// the temporary files (`pattern` holds one %06d): recovery images, lock
// files.  Claims the number when not yet held; FALSE without one.
BOOL TempFileNameFor(LPCSTR pattern, int number, LPSTR out, size_t size);
// The folder that holds the temporary files, for listing it: "." (the
// current folder) or the private folder's full path.  Claims the number
// when not yet held; NULL when no folder can hold the files.
LPCSTR TempFolder();
// Whether the files could find no folder at all: neither the current one
// nor a private one can hold them.  Messages then say so instead of
// blaming memory or an internal error.
BOOL TempFolderUnusable();
// The lock file of instance `number` in the temporary folder is still held
// by a running instance (this one included).  A number whose lock nobody
// holds belongs to an instance that is gone.
BOOL TempNumberLive(int number);

// The number this instance writes into its names: the first instance in a
// folder gets 0, a further one the lowest number no running instance
// holds.  Held by a lock on "~%06d~.LCK" for as long as the process lives
// (or until ReleaseTempFileNumber), so a crashed instance's number comes
// free by itself.  Claims it when not yet held; -1 when none can be had.
//
// The folder is chosen at the claim: the current folder when it can hold
// the files (a file can be made there and locked), otherwise a private
// folder of the user's, mode 0700: $XDG_RUNTIME_DIR/zelwave, else
// $XDG_CACHE_HOME/zelwave (~/.cache/zelwave).  A claim that cannot lock
// leaves no lock file behind.  Files in the current folder follow the
// current folder of each use; a private folder, once chosen, is kept
// until the number is given up.
//
// A number with a recovery image ("~%06d~.RCV") beside it is passed over
// until that image has been offered and removed, and so is one whose take
// a crashed instance left ("~%06d~.RCF") and that was not yet offered back:
// the take would be lost under the new holder's recording.
//
// Claiming a number removes what a crashed holder of it left in that
// folder: its four temporary files and the WAVE writer's half-written
// temporaries ("name.~zw" and six letters) that no running writer holds
// (a pending file stays locked while it is written and until it is put in
// place or dropped); only plain files of this user's, never a link.
int TempFileNumber();
void ReleaseTempFileNumber();

// For tests: the call that locks files (flock by default), so that a
// folder refusing locks (ENOLCK, EOPNOTSUPP) can be played.  NULL restores
// flock.
void SetTempFileLockCall(int (*lock)(int fd, int operation));
// The lock call in use; every lock on the temporary files goes through it.
int TempFileLock(int fd, int operation);

// Takes the lock of number n for a while, as a claim does, without making
// it this instance's number: for the leftovers of a crashed holder, which
// nobody can then claim or offer twice.  The locked file, or -1 when a
// running instance holds n (or its lock file cannot be had).
int HoldTempNumber(int n);
// Gives a held number up again: its lock file goes, then the lock.
void FreeTempNumber(int n, int fd);

// The folder the temporary files live in, as a prefix for their names
// ("" for the current folder, else ending in '/'), without claiming a
// number there.
std::string TempFileFolder();

// True when nothing but an ordinary file, or nothing at all, sits at the
// temporary name: a symbolic link (or anything else) planted there is
// never read, written or removed.
BOOL TempNameIsUsable(LPCSTR name);

// Builds the name of a temporary file about to be written afresh and
// removes the old one (a fresh file is much cheaper to write than a
// truncated one).  FALSE when something other than an ordinary file sits
// at the name: it is then neither written nor removed.
BOOL PrepareTempFileForWrite(TempFileKind kind, LPSTR name, size_t size);
// Builds the name of a temporary file about to be read.  FALSE when what
// sits at the name is not an ordinary file (or nothing at all).
BOOL PrepareTempFileForRead(TempFileKind kind, LPSTR name, size_t size);

// Removes the temporary files in the order .RCF, .TMP, .REC, .UND, .CLP,
// then gives the number up.  A missing file is no error; without a number
// held there is nothing to remove.  The edit panel calls this when it is
// destroyed.
void DeleteTempFiles();
