// The caption of the main window: the product name, the document's name
// and the change mark '*' that follows DocumentDirty.
#pragma once

#include "platform/wintypes.h"

// Set by the embedding server (the launch mode and the atom with the
// document's name); kept here, below every layer, for the caption that
// every editing operation refreshes.  The main window is the edit
// state's MainWindow.
extern WORD LaunchMode;        // one of LAUNCH_*
extern ATOM DocumentNameAtom;  // the document's name, 0 before the first

#define LAUNCH_UNTITLED 0
#define LAUNCH_FILE 1
#define LAUNCH_EMBEDDED 2

// Room for a document's name: a full path as long as the system allows
// (the atom holds that much too), with its terminator.
#define DOCUMENT_NAME_SIZE 4096

// Replaces DocumentNameAtom when a non-empty name is given, then sets the
// caption: "Zelwave - NAME*" for a file, "Zelwave - WAVE File* in NAME"
// for an embedded object (a space instead of '*' when unchanged).
void SetTitle(LPCSTR name, BOOL embedded);

// The caption's refresh after DocumentDirty changed: the name stays, the
// form follows LaunchMode.
void RefreshTitle();

// The tail of a path after its last separator; the whole path when it has
// none; an empty path gives an empty text.  Points into `path`.
LPCSTR FileNamePart(LPCSTR path);
