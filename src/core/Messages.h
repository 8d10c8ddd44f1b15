// Message boxes, status texts and the busy cursor that every operation
// uses to talk to the user.
#pragma once

#include "platform/wintypes.h"

// Message box owned by the main window: text = string `id` (at most 127
// characters), caption = the product name (string 1400).  Returns the
// button pressed.
int ShowMessage(UINT id, UINT style);

// Declared for the operations that come with the windowing work.
LPSTR FetchString(UINT id, LPSTR buffer);
int ShowMessageArg(UINT id, LPARAM arg, UINT style);
void ShowError(WORD code);
int ShowUndoMessage(WORD kind);
// Sets the edit panel's status line (control 210) to string `id`, at most
// 80 characters, shortened at words to fit the line.
void ShowStatus(UINT id);
// The status line of the idle program: the document's format described
// ("PCM, 8000Hz, 8 bit, Mono", see FormatDescription), or a single space
// without a format block.  Every operation calls it when it ends.
void ShowIdleStatus();
void SetBusyCursor(BOOL on);
