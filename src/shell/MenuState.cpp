// The File and Edit items and the five transport buttons enabled from the
// flags, and the two Options items that name the state they switch to.
// Nothing is remembered here: each call sets everything it owns afresh.
#include "core/EditState.h"
#include "core/Messages.h"
#include "panel/BistateButton.h"
#include "panel/EditPanel.h"
#include "platform/user/user.h"
#include "resources/ResourceIds.h"
#include "shell/Shell.h"

// Derives the enabled state of menu items and panel buttons from the document, edit and transport
// flags. The menus are found by position in the bar (File 0, Edit 1, Options 2), so a reordered
// bar would change the wrong items. Nothing here watches the flags, so code that changes one has
// to call again.
static void Enable(HMENU menu, UINT cmd, bool on) {
  EnableMenuItem(menu, cmd, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

void UpdateMenuState() {
  HMENU bar = MainWindow ? GetMenu(MainWindow) : 0;
  if (!bar) return;
  HMENU file = GetSubMenu(bar, 0);
  HMENU edit = GetSubMenu(bar, 1);
  WaveEditState& ws = EditState;
  bool data = ws.dataLength != 0;
  bool editing = (EditFlags & EF_EDITING) != 0;
  if (file) {
    Enable(file, IDM_SAVE, DocumentDirty != 0);
    Enable(file, IDM_SAVEAS, data);
    Enable(file, IDM_NEW, data);
  }
  if (edit) {
    Enable(edit, IDM_UNDO, !UndoDisabled && (EditFlags & EF_UNDO));
    Enable(edit, IDM_CUT, editing && data);
    Enable(edit, IDM_COPY, editing && data);
    Enable(edit, IDM_DELETE, editing && data);
    // Paste does not ask for data, so an empty document can still receive the clipboard.
    Enable(edit, IDM_PASTE, editing && (EditFlags & EF_CLIPBOARD));
  }
}

static void EnableButton(int id, WPARAM on) {
  HWND panel = EditState.hwndPanel;
  if (!panel) return;
  if (HWND b = GetDlgItem(panel, id)) SendMessage(b, BIM_ENABLE, on, 0);
}

void UpdateTransportButtons() {
  BYTE f = TransportFlags;
  bool idle = !(f & TF_BUSY);
  EnableButton(IDC_BUTTON_PLAY, idle && (f & TF_PLAYABLE) ? 1 : 0);
  // Rewind ignores the busy flag, so it stays usable during a transport operation; the raw masked
  // bit is passed, not 1.
  EnableButton(IDC_BUTTON_REWIND, f & TF_PLAYABLE);
  EnableButton(IDC_BUTTON_RECORD, idle && (f & TF_RECORDABLE) ? 1 : 0);
  EnableButton(IDC_BUTTON_PAUSE, f & TF_BUSY);
  EnableButton(IDC_BUTTON_STOP, f & TF_BUSY);
}

void SetToggleText(WORD flag, UINT command, UINT idWhenSet, UINT idWhenClear) {
  HMENU bar = MainWindow ? GetMenu(MainWindow) : 0;
  HMENU options = bar ? GetSubMenu(bar, 2) : 0;
  if (!options) return;
  // The command is given twice, to find the item and as its new id, so the next call finds it
  // again.
  ModifyMenu(options, command, MF_BYCOMMAND | MF_STRING, command,
             FetchString(flag ? idWhenSet : idWhenClear, NULL));
}
