// The four temporary files of the document (record, undo, audio clipboard,
// scratch): their names in the current directory, the number in those
// names that keeps two instances in one directory apart, and their removal.
#pragma once

#include "platform/wintypes.h"

#include <string>

enum TempFileKind {
  TEMP_RECORD = 0,     // "~%06d~.REC": raw samples of the current recording
  TEMP_UNDO = 1,       // "~%06d~.UND": the document before the last edit
  TEMP_CLIPBOARD = 2,  // "~%06d~.CLP": the audio clipboard
  TEMP_SCRATCH = 3,    // "~%06d~.TMP": the document's tail during a paste
};

extern const char* const RecordFilePattern;
extern const char* const UndoFilePattern;
extern const char* const AudioClipboardFilePattern;
extern const char* const ScratchFilePattern;

// Longest name a pattern gives ("~999999~.REC" and its terminator).
#define TEMP_NAME_SIZE 16

// Builds the name of a temporary file (no directory: it lives in the
// current directory) into `out`, which holds at least TEMP_NAME_SIZE bytes.
// The first call in a directory claims this instance's number there.
LPSTR TempFileName(TempFileKind kind, LPSTR out, size_t size);

// The number this instance writes into its names: the first instance in a
// directory gets 0, a further one the lowest number no running instance
// holds.  Held by a lock on "~%06d~.LCK" for as long as the process lives
// (or until ReleaseTempFileNumber), so a crashed instance's number comes
// free by itself.  Claims it when not yet held; -1 when none can be had.
// Claiming a number removes what a crashed holder of it left in the
// current folder: its four temporary files and the WAVE writer's
// half-written temporaries ("name.~zw" and six letters) that no running
// writer holds; only plain files of this user's, never a link.
int TempFileNumber();
void ReleaseTempFileNumber();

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

// Removes the temporary files in the order .TMP, .REC, .UND, .CLP, then
// gives the number up.  A missing file is no error.  The edit panel calls
// this when it is destroyed.
void DeleteTempFiles();
