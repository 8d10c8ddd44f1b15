// Accelerator tables: loaded from the resource tables, and matched
// against key messages: virtual keys with their Shift, Ctrl and Alt state,
// or characters (Ctrl+letter arrives as the control characters 1 to 26).
#include <vector>

#include "platform/kernel/resource.h"
#include "platform/user/user.h"

namespace {

// Tables live for the whole run, as loaded resources do; handle = index.
std::vector<std::vector<ResAccel>> g_tables(1);

std::vector<ResAccel>* Table(HACCEL h) {
  return h > 0 && h < g_tables.size() ? &g_tables[h] : nullptr;
}

bool Down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// A command is held back while its menu item is grayed.
bool Grayed(HWND hwnd, WORD cmd) {
  HMENU menu = GetMenu(hwnd);
  if (!menu) return false;
  UINT st = GetMenuState(menu, cmd, MF_BYCOMMAND);
  return st != (UINT)-1 && (st & (MF_GRAYED | MF_DISABLED));
}

}  // namespace

HACCEL LoadAccelerators(HINSTANCE inst, UINT id) {
  const ResAccelTable* t = FindResAccel(id);
  if (!t) return 0;
  // The same table loaded twice gives the same handle.
  static std::vector<const ResAccelTable*> loaded(1, nullptr);
  for (size_t i = 1; i < loaded.size(); i++)
    if (loaded[i] == t && Table((HACCEL)i)) return (HACCEL)i;
  if (g_tables.size() >= 0xFFFF) return 0;
  g_tables.emplace_back(t->items, t->items + t->count);
  loaded.resize(g_tables.size(), nullptr);
  loaded[g_tables.size() - 1] = t;
  return (HACCEL)(g_tables.size() - 1);
}

int TranslateAccelerator(HWND hwnd, HACCEL accel, MSG* msg) {
  std::vector<ResAccel>* t = Table(accel);
  if (!t || !msg || !IsWindow(hwnd)) return 0;
  UINT m = msg->message;
  bool key = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
  bool chr = m == WM_CHAR || m == WM_SYSCHAR;
  if (!key && !chr) return 0;
  bool shift = Down(VK_SHIFT), ctrl = Down(VK_CONTROL);
  bool alt = Down(VK_MENU) || m == WM_SYSKEYDOWN || m == WM_SYSCHAR;
  for (const ResAccel& a : *t) {
    bool virt = (a.fVirt & FVIRTKEY) != 0;
    if (virt != key) continue;
    if (virt) {
      if (a.key != (WORD)msg->wParam) continue;
      if (((a.fVirt & FSHIFT) != 0) != shift) continue;
      if (((a.fVirt & FCONTROL) != 0) != ctrl) continue;
    } else {
      if (a.key != (WORD)(msg->wParam & 0xFF)) continue;
    }
    if (((a.fVirt & FALT) != 0) != alt) continue;
    if (!IsWindowEnabled(hwnd)) return 0;
    if (!Grayed(hwnd, a.cmd)) SendMessage(hwnd, WM_COMMAND, a.cmd, MAKELPARAM(0, 1));
    return 1;
  }
  return 0;
}
