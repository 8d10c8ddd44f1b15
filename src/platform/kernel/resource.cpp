// The registry of resource tables and the lookups over it: the most
// recently registered table answers first, so a test's own table can
// stand in front of the program's.
#include "platform/kernel/resource.h"

#include <string.h>

#include <mutex>
#include <vector>

#include "platform/kernel/kernel.h"

namespace {

std::vector<const ResourceTable*> g_tables;
std::mutex g_tablesLock;

// The tables, newest first, copied so a lookup never holds the lock while
// a caller registers another.
std::vector<const ResourceTable*> Tables() {
  std::lock_guard<std::mutex> guard(g_tablesLock);
  return std::vector<const ResourceTable*>(g_tables.rbegin(), g_tables.rend());
}

}  // namespace

void RegisterResourceTable(const ResourceTable* table) {
  if (!table) return;
  std::lock_guard<std::mutex> guard(g_tablesLock);
  for (auto it = g_tables.begin(); it != g_tables.end(); ++it)
    if (*it == table) {
      g_tables.erase(it);
      break;
    }
  g_tables.push_back(table);
}

void UnregisterResourceTable(const ResourceTable* table) {
  std::lock_guard<std::mutex> guard(g_tablesLock);
  for (auto it = g_tables.begin(); it != g_tables.end(); ++it)
    if (*it == table) {
      g_tables.erase(it);
      return;
    }
}

const char* FindResString(UINT id) {
  for (const ResourceTable* t : Tables())
    for (int i = 0; i < t->stringCount; i++)
      if (t->strings[i].id == id) return t->strings[i].text;
  return nullptr;
}

const ResMenu* FindResMenu(UINT id) {
  for (const ResourceTable* t : Tables())
    for (int i = 0; i < t->menuCount; i++)
      if (t->menus[i].id == id) return &t->menus[i];
  return nullptr;
}

const ResAccelTable* FindResAccel(UINT id) {
  for (const ResourceTable* t : Tables())
    for (int i = 0; i < t->accelCount; i++)
      if (t->accels[i].id == id) return &t->accels[i];
  return nullptr;
}

const ResDialog* FindResDialog(UINT id) {
  for (const ResourceTable* t : Tables())
    for (int i = 0; i < t->dialogCount; i++)
      if (t->dialogs[i].id == id) return &t->dialogs[i];
  return nullptr;
}

const ResImage* FindResImage(WORD type, UINT id) {
  for (const ResourceTable* t : Tables())
    for (int i = 0; i < t->imageCount; i++)
      if (t->images[i].type == type && t->images[i].id == id) return &t->images[i];
  return nullptr;
}

int LoadString(HINSTANCE inst, UINT id, LPSTR out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  const char* text = FindResString(id);
  if (!text) return 0;
  lstrcpyn(out, text, size);
  return lstrlen(out);
}
