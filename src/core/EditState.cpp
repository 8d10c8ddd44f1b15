// The program-wide edit state, flags and error slot.
#include "core/EditState.h"

// Holds the program's shared state as it stands before start-up: editing allowed, no undo image or
// clipboard audio, and 96 pixels per inch until the screen is read.
WaveEditState EditState;
BYTE EditFlags = EF_EDITING;
BYTE TransportFlags = 0;
WORD DocumentDirty = 0;
WORD UndoDisabled = 0;
WORD LastError = 0;
HWND MainWindow = 0;
HINSTANCE ProgramInstance = 0;
WORD ScreenDpiX = 96, ScreenDpiY = 96;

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
