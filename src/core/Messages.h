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
void ShowStatus(UINT id);
void SetBusyCursor(BOOL on);
