// The one edit state that the document, transport, view and panel share,
// and the flag words and error slot beside it.  One instance of each for
// the whole program.
#pragma once

#include "platform/kernel/kernel.h"
#include "platform/mmsystem/mmsystem.h"
#include "platform/wintypes.h"

// The waveform view's handle (view/WaveformView.h declares the view).
typedef HLOCAL ViewHandle;

// A record buffer: its header and the block behind it.
struct RecordBufferSlot {
  WAVEHDR header;
  HGLOBAL hBuffer;
};

struct WaveEditState {
  HWND hwndPanel;          // the edit panel
  HWND hwndParent;         // receives the panel's notifications: the main window
  WORD panelId;            // always 0; numbers the temporary files
  ViewHandle hView;        // the waveform view inside the panel
  HGLOBAL hData;           // the sample bytes; 0 when the document has none
  DWORD dataLength;        // bytes of sample data
  HGLOBAL hFormat;         // the wave format record
  BYTE* lpFormat;          // the record, locked while it belongs to the document
  DWORD formatSize;        // bytes in the format record
  HWAVEOUT hWaveOut;       // open output device, 0 when none
  HWAVEIN hWaveIn;         // open input device, 0 when none
  WAVEHDR playHeader;      // the one playback header
  RecordBufferSlot recordBuffers[2];
  DWORD bytesRecorded;     // bytes appended to the record file in this recording
  HFILE hRecordFile;       // the open record file
  OFSTRUCT recordFileInfo; // its open-file record
  BYTE TransportState;     // TS_* bits
  WORD queuedCount;        // headers handed to the open device and not yet back
  DWORD playStart;         // byte offset where the current playback began
};

// The single instance.
extern WaveEditState EditState;

// TransportState bits.
#define TS_PAUSED 0x01
#define TS_STOPPING 0x02
#define TS_PLAYING 0x04
#define TS_RECORDING 0x08
#define TS_POSDRAG 0x10

// EditFlags: one byte.
#define EF_EDITING 0x20    // the view accepts selection; edit commands may run
#define EF_CLIPBOARD 0x40  // the audio clipboard file holds audio
#define EF_UNDO 0x80       // the undo file holds the waveform before the last edit
extern BYTE EditFlags;

// TransportFlags: one byte, read when the transport buttons are enabled.
#define TF_BUSY 0x04        // a device is playing or recording
#define TF_PLAYABLE 0x08    // play and rewind may be offered
#define TF_RECORDABLE 0x10  // record may be offered
extern BYTE TransportFlags;

extern WORD DocumentDirty;  // 1 when changed since last saved or handed to the client
extern WORD UndoDisabled;   // 1 when no undo information is kept

// The only writers of the flags above, so that a search for them finds
// every place that changes one; reads use the variables.
void SetDocumentDirty(bool dirty);
void SetEditFlags(BYTE bits, bool on);       // turns these EF_* bits on or off
void SetTransportFlags(BYTE bits, bool on);  // turns these TF_* bits on or off
void ReplaceEditFlags(BYTE flags);           // the whole word
void ReplaceTransportFlags(BYTE flags);
extern WORD LastError;      // the last error code, 0 for none

// Puts the edit state, its flags, the error slot, the main window's
// handle and the document's name and launch mode back as a new process
// has them, freeing the document's data and format blocks.  Call with
// no device open.  The program instance and the screen's resolution
// stay: they belong to the process, not to the document.  The document
// layer's ResetDocumentState calls this.
void ResetEditState();

// Returns LastError and empties it.
WORD TakeLastError();

// Stores a nonzero code in LastError and returns it (0 leaves LastError).
WORD SetLastErrorCode(WORD code);

// The main window, owner of every message box.  Set by start-up.
extern HWND MainWindow;
HWND MainWindowHandle();
// The program's instance, and the screen's pixels per inch (read when the
// main window is made).  Set by start-up.
extern HINSTANCE ProgramInstance;
extern WORD ScreenDpiX, ScreenDpiY;
// Room for the program file's path (the shell's ModulePath).
#define MODULE_PATH_SIZE 1024

// Panel notifications: WM_COMMAND to hwndParent, wParam = panelId,
// lParam = hwndPanel | code << 16.
#define PN_DONE 0
#define PN_RECORD_LIMIT 1
#define PN_ERROR 2
