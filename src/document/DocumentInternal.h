// What the document's own operations share and nobody else needs: the
// document's format fields and the refresh of the view.
#pragma once

#include <string>

#include "core/EditState.h"
#include "core/ErrorTables.h"
#include "document/TempFiles.h"
#include "platform/wintypes.h"
#include "wavefile/WaveFile.h"

// A 16-bit field of the document's format record (WFR_*); 0 when the
// record is too short to hold it.
inline WORD FormatField(const WaveEditState& ws, UINT offset) {
  return FormatRecordWord(ws.hFormat ? ws.lpFormat : NULL, ws.formatSize, offset);
}
// Hands the view the document's data, all of it drawn.
WORD TellViewData(WaveEditState& ws);

// Copies `count` bytes of the document from `at` into a new block, so an
// edit that fails part-way can put them back.  HOLD_NO_MEMORY or
// HOLD_CANNOT_LOCK on failure, with nothing held and nothing changed.
enum HoldResult { HOLD_DONE, HOLD_NO_MEMORY, HOLD_CANNOT_LOCK };
HoldResult HoldBytes(const WaveEditState& ws, DWORD at, DWORD count, HGLOBAL* held);

// A byte offset inside the data, on the start of its sample block.
DWORD PositionInBlocks(const WaveEditState& ws, DWORD position);
// The view's selection in bytes, inside the data and on whole sample
// blocks (start == end: nothing selected).
void SelectionInBlocks(WaveEditState& ws, DWORD* start, DWORD* end);

// Stops whatever plays or records, as an edit, an undo or a new document
// must first: the stopper the transport registered (SetTransportStopper),
// nothing when none is.
WORD StopTransportFirst();

// Undo information of an edit, as a pending record that KeepUndo puts in
// place: the bytes [at, end) that the edit replaces with `inserted` bytes
// (a cut or delete inserts none), or for a copy only a mark.  0 or the
// writer's status; nothing is written with undo disabled or no data.
WORD SaveUndoDelta(WaveEditState& ws, DWORD at, DWORD end, DWORD inserted);
WORD SaveUndoMark(WaveEditState& ws);
// Whether the edit under way has a pending record.
bool HasPendingUndo();
// The pending undo record's file (written, not yet in place), NULL when none.
LPCSTR PendingUndoImage();
// Reads bytes [from, from + count) of what the pending record removed.
BOOL ReadPendingUndo(DWORD from, DWORD count, BYTE* to);
// Before the document changes without fresh undo information (undo off,
// or going on without it): the undo file becomes the whole image it
// stands for.  0, or the writer's status (the edit must then not go on).
WORD CoverUnrecordedChange(WaveEditState& ws);
// The same before the document is replaced (New, Open, a recording); when
// it cannot be done, Undo is no longer offered.
void UndoBeforeReplace(WaveEditState& ws);
// Forgets the undo record (the temporary files are going).
void ForgetUndo();

// ---- The edit journal (Journal.cpp) ---------------------------------------
// A base: the document as it now is, from which the entries that follow
// rebuild it.  An empty document, a file as opened or saved, one of our
// own WAVE files (linked, not copied), or the whole document written out.
void JournalBaseEmpty(WaveEditState& ws);
void JournalBaseFile(WaveEditState& ws, LPCSTR path);
void JournalBaseOwn(WaveEditState& ws, LPCSTR file, WORD dirty);
void JournalBaseImage(WaveEditState& ws, WORD dirty);
// SetDocumentData's: a replacement is a new base when its caller said so
// (JournalExpectBase, then writes one of its own), or when it is a
// recording (`recorded`: the document's own format block kept), whose
// record file becomes the base; anything else ends the journal.
void JournalExpectBase();
void JournalReplaced(WaveEditState& ws, bool recorded);
// A completed edit: `count` bytes taken out at `at`; or `replaced` bytes
// at `at` replaced by the `count` samples at `offset` of the own file
// `from` (a clip, an undo record).
void JournalCut(DWORD at, DWORD count);
// The clip file `clip` was just written with `count` bytes at `at` of the
// document as it is (before a cut takes them out).
void JournalClip(DWORD at, DWORD count, LPCSTR clip);
void JournalSplice(DWORD at, DWORD replaced, LPCSTR from, int64_t offset, DWORD count);
// Removes this instance's journal (the program ends in order).
void EndJournal();
// For tests: lets go of the journal as a killed instance would, its files
// left where they are.
void AbandonJournalForTest();
// Turns the journal of the dead holder of `number` into a recovery pair.
void RebuildJournalOf(int number);
// For tests: each call of the journal's that decides what reaches the
// disk and in which order, told once it succeeded.  `path` is the file
// written, synced, linked to (`from` the file linked) or renamed to
// (`from` the old name); a folder for a folder sync.  An entry's write
// carries the number of the link it names (0 for none), and whether it
// is a note that only the entries after it need (pushed with them).
enum JournalCallKind { JC_WRITE, JC_SYNC_DATA, JC_SYNC_FOLDER, JC_LINK, JC_RENAME };
struct JournalCall {
  JournalCallKind kind;
  std::string path, from;
  unsigned link;
  bool note;
};
extern void (*journalCallSeen)(const JournalCall&);
// The link number `k` of the journal `journal` as a file name.
std::string JournalLinkName(const std::string& journal, unsigned k);
