// The message box of the program: its text and caption come from the
// string table, its owner is the main window.
#include "core/Messages.h"

#include "core/EditState.h"
#include "core/ErrorTables.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

int ShowMessage(UINT id, UINT style) {
  char text[128];  // per call: a nested box must not overwrite an open one's text
  char caption[128];
  LoadString(ZEL_HINSTANCE, id, text, sizeof text);
  LoadString(ZEL_HINSTANCE, IDS_PRODUCT_NAME, caption, sizeof caption);
  return MessageBox(MainWindowHandle(), text, caption, style);
}
