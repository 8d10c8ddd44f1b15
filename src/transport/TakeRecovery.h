// A take that survives the program's end: while recording, the take's
// format lies beside the record file ("~%06d~.RCF") and the samples reach
// the file four times a second; at the next start the take of an
// instance that no longer runs can be found, read and offered back.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/mmsystem/mmsystem.h"
#include "platform/wintypes.h"

// ---- The take being recorded (the recording calls these) ----------------

// How often the timer writes what the device has recorded, at most (ms).
#define TAKE_FLUSH_MS 250

// A recording has started in this format: the format goes beside the
// record file, made whole before it takes its name.  A format that cannot
// be written costs the recording nothing but its recovery.
void BeginTake(const BYTE* format, DWORD formatSize);
// The timer's turn, with the device's position p (bytes recorded since it
// opened): writes the bytes [written so far, p) of the two buffers, the
// one due back first before the other, when TAKE_FLUSH_MS have passed.  A
// failed write says "Disk full" (PN_ERROR) as a buffer's does; a take that
// reached the most a WAVE file holds ends as the record limit does.
void FlushTakeInProgress(DWORD position);
// A buffer came back holding n bytes of the take: writes those the timer
// has not written yet.  FALSE when the file took them not (once: nothing
// more is then written in this take, so the file stays one stretch of
// sound).
BOOL WriteTakeBuffer(const WAVEHDR* header, DWORD n);
// The recording has ended (its sound is the document now, or lost with
// a message): the format file goes, the record file stays as before.
void EndTake();

// ---- Takes that crashed instances left -------------------------------------

struct LeftoverTake {
  int number = -1;       // the instance's number in the names
  int lockFd = -1;       // its lock, held while the take is offered
  HGLOBAL hFormat = 0;   // the format record (0 when damaged)
  DWORD formatSize = 0;
  DWORD length = 0;      // bytes of whole blocks a document can take
  time_t changed = 0;    // when the record file was last written
  BOOL damaged = FALSE;  // its format file cannot be read
};

// The next take, after number `after`, of an instance that no longer runs
// (its lock file is free), in the temporary folder; its number is then
// held.  Takes without sound are removed on the way.  FALSE when none is
// left.
BOOL FindLeftoverTake(int after, LeftoverTake* take);
// Reads the take's whole blocks into a new moveable block.  0, or
// ERR_NO_MEMORY, ERR_LOCK or ERR_TEMP_FILE; the files stay either way.
WORD LoadLeftoverTake(const LeftoverTake* take, HGLOBAL* data, DWORD* length);
// Removes the take's record and format files and lets its number go.
void DiscardLeftoverTake(LeftoverTake* take);
// Lets the number go and frees the format, keeping the files (a take that
// could not be read now may be offered at a later start).
void KeepLeftoverTake(LeftoverTake* take);
