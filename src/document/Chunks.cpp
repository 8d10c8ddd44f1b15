// The document's chunks besides its samples (titles, markers, loops, the
// chunks of other programs): what the opened file held, kept for its
// save, moved along by the edits, and brought back by Undo from a copy
// taken before each edit.  The audio clipboard carries none.
#include <time.h>

#include <new>
#include <utility>

#include "document/Document.h"
#include "wavefile/Chunks.h"
#include "wavefile/WaveFile.h"

#ifndef ZELWAVE_VERSION
#define ZELWAVE_VERSION "0.1.0"
#endif

namespace {

WaveChunkList g_current;

}  // namespace

const WaveChunkList& DocumentChunks() { return g_current; }

void SetDocumentChunks(WaveChunkList&& list) {
  g_current = std::move(list);
}

void ClearDocumentChunks() { g_current = WaveChunkList(); }

void ChunksOnReplace(const WaveEditState& ws, DWORD pos, DWORD removed, DWORD inserted) {
  const BYTE* fmt = ws.hFormat ? ws.lpFormat : NULL;
  DWORD length = ws.dataLength - inserted + removed;  // before the edit
  ChunkListRemove(&g_current, fmt, ws.formatSize, length, pos, removed);
  ChunkListInsert(&g_current, fmt, ws.formatSize, length - removed, pos, inserted);
}

void ChunksOnRemove(const WaveEditState& ws, DWORD pos, DWORD len) {
  ChunksOnReplace(ws, pos, len, 0);
}

void ChunksOnInsert(const WaveEditState& ws, DWORD pos, DWORD len) {
  ChunksOnReplace(ws, pos, 0, len);
}

void ChunksForRecording() {
  char date[16];
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(date, sizeof date, "%Y-%m-%d", &local);
  WaveChunkList list;
  ChunkListAddRecordingInfo(&list, date, "Zelwave " ZELWAVE_VERSION);
  g_current = std::move(list);
}

