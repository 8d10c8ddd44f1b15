// The program's error codes, the form of LastError and of the view's
// ViewError.  Each has its message (IDS_ERR_*, see ErrorTables.cpp); a
// multimedia call's error n is kept as ERR_MULTIMEDIA | n.  The WAVE
// reader and writer have status codes of their own (WF_*, WaveFile.h).
#pragma once

enum ProgramError {
  ERR_NONE = 0,
  ERR_LOCK = 1,              // memory failed to lock
  ERR_NO_MEMORY = 2,
  ERR_BAD_WINDOW = 3,        // a handle that does not belong to its window
  ERR_BAD_POSITION = 4,      // an edit position outside the data
  ERR_CLASS = 5,             // registering or unregistering a window class
  ERR_CREATE_WINDOW = 6,
  ERR_NO_SELECTION = 7,
  ERR_BUSY = 8,
  ERR_TEMP_FILE = 9,         // a temporary file could not be made, written or read
  ERR_NO_INFORMATION = 10,
  ERR_NO_WAVEFORM = 11,
  ERR_INCOMPATIBLE = 12,     // the clipboard's format does not fit the document's
  ERR_CLIPBOARD_EMPTY = 13,
  ERR_DISK_FULL = 14,
  ERR_BAD_FORMAT = 15,       // the device does not take this format
  ERR_TEMP_FOLDER = 16,      // no folder can hold the temporary files
  ERR_NO_INPUT_SOUND = 17,   // a recording's input delivered nothing for too long
  ERR_TAKE_CUT_SHORT = 18,   // a stop gave up waiting for the input: the take ends early
  ERR_MULTIMEDIA = 0x100,
};
