// The File and Edit items and the five transport buttons enabled from the
// flags, and the two Options items that name the state they switch to.
// Nothing is remembered here: each call sets everything it owns afresh.
// Items are found by command in the whole menu bar, never by place.
#include "core/EditState.h"
#include "core/Messages.h"
#include "panel/BistateButton.h"
#include "panel/EditPanel.h"
#include "platform/user/user.h"
#include "resources/ResourceIds.h"
#include "shell/Shell.h"

// ---- When the menu offers an item (the rule column of commands.def) --------

static bool WhenDirty() { return DocumentDirty != 0; }
static bool WhenData() { return EditState.dataLength != 0; }
static bool WhenUndoOffered() { return !UndoDisabled && (EditFlags & EF_UNDO); }
// The selection does not count: Cut, Copy and Delete of an empty one act
// on what the edit operations say.
static bool WhenEditable() { return (EditFlags & EF_EDITING) && EditState.dataLength != 0; }
static bool WhenPasteOffered() { return (EditFlags & EF_EDITING) && (EditFlags & EF_CLIPBOARD); }
// Never grayed: UpdateMenuState leaves the item as it is.
static bool (*const Always)() = nullptr;

struct ItemRule {
  UINT id;
  bool (*enabled)();
};
#define ITEM(name, id, text, keys, rule, run) {id, rule},
static const ItemRule kRules[] = {
#include "resources/commands.def"
};

void UpdateMenuState() {
  HMENU bar = MainWindow ? GetMenu(MainWindow) : 0;
  if (!bar) return;
  for (const ItemRule& r : kRules)
    if (r.enabled) EnableMenuItem(bar, r.id, MF_BYCOMMAND | (r.enabled() ? MF_ENABLED : MF_GRAYED));
}

HMENU PopupHolding(HMENU bar, UINT command) {
  if (!bar) return 0;
  for (int i = 0, n = GetMenuItemCount(bar); i < n; i++) {
    HMENU sub = GetSubMenu(bar, i);
    if (!sub) continue;
    if (GetMenuState(sub, command, MF_BYCOMMAND) == (UINT)-1) continue;
    // The item may sit deeper still; the innermost pop-up holds it.
    HMENU inner = PopupHolding(sub, command);
    return inner ? inner : sub;
  }
  return 0;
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
  if (!bar) return;
  ModifyMenu(bar, command, MF_BYCOMMAND | MF_STRING, command,
             FetchString(flag ? idWhenSet : idWhenClear, NULL));
}
