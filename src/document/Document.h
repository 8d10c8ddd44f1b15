// The wave document: one format record and one moveable block of sample
// bytes in the edit state, and the operations that replace, save and edit
// it as a whole or by the view's selection, with one level of undo.
#pragma once

#include <time.h>

#include "core/EditState.h"
#include "document/TempFiles.h"
#include "resources/ErrorCodes.h"
#include "platform/wintypes.h"

#include <vector>

// Edits, undo and a new document stop the transport first.  The transport,
// a layer above, registers its StopTransport here each time it opens a
// device; before that nothing can be playing, so there is nothing to stop.
void SetTransportStopper(WORD (*stop)());

// Puts the document back as a new process has it: its temporary files,
// undo record and journal gone, the view destroyed, no extra chunks, the
// built-in recording format, no transport's stop, and the edit state
// reset (ResetEditState).  Call with no device open.  The transport's
// ResetTransportState calls this.
void ResetDocumentState();

// ---- New, load and save ------------------------------------------------

// Replaces the whole document; the old blocks are freed (after the
// transport let go of them).  With tellView the view shows the new data.
void SetDocumentData(WaveEditState& ws, HGLOBAL hFormat, DWORD formatSize, HGLOBAL hData,
                     DWORD dataLength, BOOL tellView);
// An empty document in DefaultRecordingFormat.  0, or ERR_CLASS /
// ERR_CREATE_WINDOW when its format block cannot be allocated / locked
// (the old document then stays).
WORD NewDocument(WaveEditState& ws, BOOL repaint);
// 0, the reader's status, or the view's error; the document is unchanged
// on failure.  A file cut short gives what it holds (LastWaveReadCut).
WORD LoadDocument(WaveEditState& ws, LPCSTR path);
// 0, 1 when there are no data, or the writer's status (WF_*).  Asks before it
// overwrites an existing file.
WORD SaveDocument(WaveEditState& ws, LPCSTR path);
// The view's selection in bytes (start == end: nothing selected); returns
// the view's pending error.
WORD GetSelectionBytes(WaveEditState& ws, DWORD* start, DWORD* end);

// ---- Cut, copy, delete and paste ---------------------------------------

#define EDIT_COPY 0
#define EDIT_CUT 1
#define EDIT_DELETE 2

// 0, ERR_NO_WAVEFORM without a waveform, ERR_LOCK when the samples cannot
// be locked, ERR_TEMP_FILE when the clipboard (copy, cut) or the undo
// image cannot be put in place, or the view's error (also in LastError).
// On failure the document, the flags, the undo file and the clipboard
// are as they were.
WORD EditSelection(WaveEditState& ws, WORD mode);
// Replaces the selection (or inserts at the position) with the audio
// clipboard.  0 or the view's error; ERR_CLIPBOARD_EMPTY when there is no
// clipboard, ERR_INCOMPATIBLE when its format does not fit the document's,
// ERR_NO_MEMORY when memory runs out, ERR_TEMP_FILE when the clipboard or
// the undo image cannot be read or written; the document, the flags, the
// undo file and the view are then as they were.
WORD PasteAudio(WaveEditState& ws);

// ---- The chunks besides the samples ------------------------------------

struct WaveChunkList;
// What the document's file held besides its format and samples, in
// order (wavefile/Chunks.h): set by a load, emptied by a new document,
// a recording's LIST/INFO after a recording; a save writes it back.
const WaveChunkList& DocumentChunks();
void SetDocumentChunks(WaveChunkList&& list);
void ClearDocumentChunks();
// After an edit of the samples, which has already changed dataLength:
// `removed` bytes at `pos` gave way to `inserted` bytes.  Markers and
// loops move with their sound; those in what was removed go.
void ChunksOnReplace(const WaveEditState& ws, DWORD pos, DWORD removed, DWORD inserted);
void ChunksOnRemove(const WaveEditState& ws, DWORD pos, DWORD len);
void ChunksOnInsert(const WaveEditState& ws, DWORD pos, DWORD len);
// The chunks of a fresh recording: a LIST/INFO with its date and our name.
void ChunksForRecording();
// Undo keeps a copy of them with each record it writes and puts it back
// with the sound.

// ---- Undo -----------------------------------------------------------------

// Writes the whole document as the next undo image (unless undo is
// disabled or there are no data).  0, or the writer's status.  The image
// takes the undo file's place only through KeepUndo, once the edit it was
// saved for has been done; an edit that fails calls DropUndo, and the
// undo file keeps the image of the edit before.
WORD SaveUndo(WaveEditState& ws);
// Puts the image of the last SaveUndo in place.  FALSE when it could not
// be (the undo file then holds what it held); TRUE when there was none.
BOOL KeepUndo();
// Forgets the image of the last SaveUndo.
void DropUndo();
// Reads the undo file back as the document.  0 or the view's error; the
// reader's status when the undo file could not be read (Undo is then no
// longer offered; the caller says "There is nothing to undo !");
// ERR_NO_MEMORY (or ERR_LOCK) when memory for it could not be had (or
// locked): Undo stays offered and the caller shows that error.  On those
// failures the document stays as it was.  ERR_TEMP_FILE when the samples
// stopped reading after the file was found sound: the document then holds
// part of the undo image and counts as changed, and Undo stays offered.
WORD RestoreUndo(WaveEditState& ws);

// ---- Recovery images ------------------------------------------------------
// A changed document the program could not keep (the display went, the
// program is ending where it stands) is written beside the temporary
// files as "~NNNNNN~.RCV", a whole WAVE file under this instance's number,
// with "~NNNNNN~.RCI" beside it: lines of key=value, "kind=document" or
// "kind=recording" and "name=" the document's file name (empty when
// untitled).  Each is complete before it gets its name (written under a
// pending name, pushed to the disk, renamed).  The next start offers the
// images of instances that no longer run.

#define RECOVERY_IMAGE_PATTERN "~%06d~.RCV"
#define RECOVERY_INFO_PATTERN "~%06d~.RCI"
#define RECOVERY_NAME_SIZE 4096

struct RecoveryInfo {
  int number;                     // the instance that wrote it
  char kind[16];                  // "document" or "recording"
  char name[RECOVERY_NAME_SIZE];  // the document's file name, "" if untitled
  char image[TEMP_NAME_SIZE];     // the .RCV file
  time_t changed;                 // the image's last change (its mtime)
  DWORD formatSize;               // of its format record, 0 if unreadable
  DWORD dataLength;               // bytes of sound it holds
  BYTE format[16];                // the first 16 bytes of its format record (read
                                  // with FormatRecordWord/Dword), 0s where shorter
};

// Writes the whole document as this instance's recovery image.  `kind` is
// "document" or "recording", `name` the document's file name (NULL or ""
// when untitled).  Needs nothing but memory for a page and the files: no
// window, no message, no dialog, so it can run when the display is gone.
// 0, or the writer's status (ERR_TEMP_FILE when no file can be made).
WORD WriteRecoveryImage(const WaveEditState& ws, LPCSTR kind, LPCSTR name);
// Reads what the .RCI and the .RCV of instance `number` say.  FALSE when
// there is no .RCV (or it is not a plain file of this user's).
BOOL ReadRecoveryInfo(int number, RecoveryInfo* out);
// The numbers of the recovery images in the temporary folder whose
// instances no longer run (at most `max`, lowest first; never this
// instance's own); how many.
int FindLeftoverRecoveryImages(int* numbers, int max);
// Removes the .RCV and .RCI of instance `number` (never a live one's
// other than this instance's own).
void RemoveRecoveryImage(int number);

// Extra document state that follows the edits (kept chunks such as cue
// points): `capture` is asked for a snapshot when an edit saves its undo
// information, and `restore` is handed it back when Undo brings the
// document back.  The snapshot lives in memory beside the undo record.
void SetUndoExtraState(std::vector<BYTE> (*capture)(), void (*restore)(const std::vector<BYTE>&));
// Writes the whole document that Undo would bring back to `path`, as a
// plain WAVE file.  FALSE when there is none (or it cannot be written).
BOOL WriteUndoImage(WaveEditState& ws, LPCSTR path);
// For tests: called with the undo file's name after its header was
// checked and before its samples are read.
void SetUndoReadSeam(void (*seam)(LPCSTR name));

// ---- Recovery of a changed document ------------------------------------

// Turns every edit journal in the temporary files' folder that a dead
// instance left (its lock free) into "~N~.RCV", the document after its
// last completed edit, and "~N~.RCI" ("kind=document", "name=..."), for
// the start-up offer; the journal then goes.  A live instance's files are
// never touched.  (A claimed number's own leftover is rebuilt as it is
// claimed.)
void RebuildLeftoverJournals();
// Keeps (the default) or stops keeping this instance's edit journal.
void EnableEditJournal(bool on);
// A document the start-up offer brought back is changed and held only in
// memory: the journal takes it as its base, so that a kill before it is
// saved offers it again.  `image`, a WAVE file in the temporary folder
// that holds exactly the document, is linked rather than copied; without
// one the document is written out once.
void JournalRecoveredDocument(WaveEditState& ws, LPCSTR image);
