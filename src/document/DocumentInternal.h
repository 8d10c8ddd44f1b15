// What the document's own operations share and nobody else needs: the
// document's format fields and the refresh of the view.
#pragma once

#include "document/EditState.h"
#include "document/ErrorTables.h"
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

// A byte offset inside the data, on the start of its sample block.
DWORD PositionInBlocks(const WaveEditState& ws, DWORD position);
// The view's selection in bytes, inside the data and on whole sample
// blocks (start == end: nothing selected).
void SelectionInBlocks(WaveEditState& ws, DWORD* start, DWORD* end);

// The undo image SaveUndo wrote for the edit under way (the whole
// document as it was), before KeepUndo puts it in place; NULL when none.
LPCSTR PendingUndoImage();
