// The program-wide edit state, flags and error slot.
#include "core/EditState.h"

#include <string.h>

#include "core/Title.h"

// Flag setters switch single bits or replace the whole byte, and SetLastErrorCode holds one code,
// the newest, until TakeLastError reads and clears it. ResetEditState frees the blocks the state
// owns before it wipes the handles to them.
WaveEditState EditState;
BYTE EditFlags = EF_EDITING;
BYTE TransportFlags = 0;
WORD DocumentDirty = 0;
WORD UndoDisabled = 0;
WORD LastError = 0;
HWND MainWindow = 0;
HINSTANCE ProgramInstance = 0;
WORD ScreenDpiX = 96, ScreenDpiY = 96;

void SetDocumentDirty(bool dirty) { DocumentDirty = dirty ? 1 : 0; }

void SetEditFlags(BYTE bits, bool on) {
  EditFlags = (BYTE)(on ? EditFlags | bits : EditFlags & ~bits);
}

void SetTransportFlags(BYTE bits, bool on) {
  TransportFlags = (BYTE)(on ? TransportFlags | bits : TransportFlags & ~bits);
}

void ReplaceEditFlags(BYTE flags) { EditFlags = flags; }
void ReplaceTransportFlags(BYTE flags) { TransportFlags = flags; }

void ResetEditState() {
  WaveEditState& ws = EditState;
  if (ws.hData) GlobalFree(ws.hData);
  if (ws.hFormat) {
    // lpFormat keeps the record locked, so the lock is given back before the block is freed.
    GlobalUnlock(ws.hFormat);
    GlobalFree(ws.hFormat);
  }
  // With the handles zeroed, a second reset finds nothing to free.
  memset(&ws, 0, sizeof ws);
  EditFlags = EF_EDITING;
  TransportFlags = 0;
  DocumentDirty = 0;
  UndoDisabled = 0;
  LastError = 0;
  MainWindow = 0;
  LaunchMode = LAUNCH_UNTITLED;
  // A global atom outlives the process unless it is deleted.
  if (DocumentNameAtom) GlobalDeleteAtom(DocumentNameAtom);
  DocumentNameAtom = 0;
}

WORD TakeLastError() {
  WORD code = LastError;
  LastError = 0;
  return code;
}

WORD SetLastErrorCode(WORD code) {
  if (code) LastError = code;
  return code;
}

HWND MainWindowHandle() { return MainWindow; }
