// The hourglass around long operations: one saved cursor, no nesting.
#include "core/Messages.h"

#include "platform/user/user.h"

namespace {
bool CursorSaved = false;
HCURSOR SavedCursor = 0;  // may be 0: no cursor was shown
}  // namespace

void SetBusyCursor(BOOL on) {
  if (on) {
    if (CursorSaved) return;
    SavedCursor = SetCursor(LoadCursor(0, IDC_WAIT));
    CursorSaved = true;
  } else if (CursorSaved) {
    SetCursor(SavedCursor);
    SavedCursor = 0;
    CursorSaved = false;
  }
}
