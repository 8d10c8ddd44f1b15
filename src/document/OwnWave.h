// The program's own WAVE files (undo records, the clipboard) read and
// written through one descriptor each: the header is checked and the
// samples read from the very file that was checked, and a file is written
// from the pieces it is made of (stretches of the document's block, a
// stretch of another own file) without a second copy of any of them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "platform/wintypes.h"

// The record an undo file carries beside its format and samples, in a
// private "zwud" chunk between "fmt " and "data" (readers skip it).
#define UNDO_WHOLE 1  // the samples are the whole document before the edit
#define UNDO_DELTA 2  // the samples are the bytes the edit removed at `at`
#define UNDO_MARK 3   // no samples: the document as it is now
struct UndoChunk {
  DWORD kind = 0;
  DWORD at = 0;           // DELTA: where the removed bytes were
  DWORD inserted = 0;     // DELTA: bytes the edit put there
  DWORD lengthAfter = 0;  // DELTA, MARK: the document's length after the edit
  uint64_t nonce = 0;     // tells this record from any other file at the name
};

// What a header check found: the format record, the undo chunk when
// there is one, and where the samples are.
struct OwnWaveHeader {
  std::vector<BYTE> format;
  bool hasUndo = false;
  UndoChunk undo;
  int64_t dataOffset = 0;
  DWORD dataSize = 0;
};

// Opens an own file for reading (never through a link) and checks its
// header: RIFF "WAVE", "fmt " of at least 16 bytes, "data" that the file
// holds whole.  The descriptor, or -1: *status is then the reader's (1 the
// file cannot be opened, 2 damaged, 4 cut short, 5 no memory).
int OpenOwnWave(LPCSTR name, OwnWaveHeader* header, WORD* status);

// Reads `count` bytes at `offset` of the file; every transfer goes through
// the kernel's read fault.  The count read (less when the file ended or
// failed part-way).
int64_t ReadOwn(int fd, BYTE* to, int64_t count, int64_t offset);
// Whether a read since the last OpenOwnWave failed (rather than found the
// file's end).
bool OwnReadFailed();

// A piece of a file being written: bytes in memory, or a stretch of
// another open file.
struct OwnPiece {
  const BYTE* bytes = nullptr;
  int fromFd = -1;
  int64_t fromOffset = 0;
  DWORD count = 0;
};

// Writes a whole WAVE file from its start through `fd` (a pending file of
// the program's own): the format, the undo chunk when given, and the
// samples made of the pieces.  0, or the writer's status (3 a chunk, 6 the
// samples not written whole, 7 larger than a WAVE file can hold).
WORD WriteOwnWave(int fd, const BYTE* format, DWORD formatSize, const UndoChunk* undo,
                  const OwnPiece* pieces, size_t count);
