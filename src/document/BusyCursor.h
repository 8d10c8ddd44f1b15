// The hourglass shown around long operations.
#pragma once

#include "platform/wintypes.h"

// On: saves the cursor shown now and shows the hourglass, unless one is
// already saved.  Off: puts the saved cursor back and forgets it.  Calls do
// not nest: the first off ends the hourglass.
void SetBusyCursor(BOOL on);
