// Global atoms: names matched without regard to case, counted so that each
// add needs its delete.  Names may be as long as a path (ATOM_NAME_MAX),
// not only 255 characters: the document's name is a full path.  "#n" names the integer atom n (below 0xC000).
#include <stdlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"

namespace {

const ATOM kFirstStringAtom = 0xC000;

struct Atom {
  std::string name;  // empty when the slot is free
  int refs = 0;
};

std::vector<Atom> g_atoms;  // atom kFirstStringAtom + i is g_atoms[i]
std::mutex g_atomLock;

// The integer an "#n" name stands for, 0 when it is not one.
ATOM IntegerAtom(LPCSTR name) {
  if (name[0] != '#' || name[1] == 0) return 0;
  unsigned long v = 0;
  for (const char* p = name + 1; *p; p++) {
    if (*p < '0' || *p > '9') return 0;
    v = v * 10 + (unsigned long)(*p - '0');
    if (v >= kFirstStringAtom) return 0;
  }
  return (ATOM)v;
}

int FindName(LPCSTR name) {
  for (size_t i = 0; i < g_atoms.size(); i++)
    if (g_atoms[i].refs > 0 && lstrcmpi(g_atoms[i].name.c_str(), name) == 0) return (int)i;
  return -1;
}

}  // namespace

ATOM GlobalAddAtom(LPCSTR name) {
  if (!name || !name[0] || lstrlen(name) > ATOM_NAME_MAX) return 0;
  if (ATOM a = IntegerAtom(name)) return a;
  std::lock_guard<std::mutex> guard(g_atomLock);
  int i = FindName(name);
  if (i >= 0) {
    g_atoms[(size_t)i].refs++;
    return (ATOM)(kFirstStringAtom + i);
  }
  for (size_t j = 0; j < g_atoms.size(); j++) {
    if (g_atoms[j].refs == 0) {
      g_atoms[j].name = name;
      g_atoms[j].refs = 1;
      return (ATOM)(kFirstStringAtom + j);
    }
  }
  if (g_atoms.size() >= 0x10000 - kFirstStringAtom) return 0;
  g_atoms.push_back(Atom{name, 1});
  return (ATOM)(kFirstStringAtom + g_atoms.size() - 1);
}

ATOM GlobalFindAtom(LPCSTR name) {
  if (!name || !name[0]) return 0;
  if (ATOM a = IntegerAtom(name)) return a;
  std::lock_guard<std::mutex> guard(g_atomLock);
  int i = FindName(name);
  return i < 0 ? 0 : (ATOM)(kFirstStringAtom + i);
}

ATOM GlobalDeleteAtom(ATOM a) {
  if (a < kFirstStringAtom) return 0;  // integer atoms are never stored
  std::lock_guard<std::mutex> guard(g_atomLock);
  size_t i = (size_t)(a - kFirstStringAtom);
  if (i >= g_atoms.size() || g_atoms[i].refs == 0) return a;
  if (--g_atoms[i].refs == 0) g_atoms[i].name.clear();
  return 0;
}

UINT GlobalGetAtomName(ATOM a, LPSTR out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  if (a == 0) return 0;
  if (a < kFirstStringAtom) return (UINT)wsprintfn(out, (size_t)size, "#%u", (unsigned)a);
  std::lock_guard<std::mutex> guard(g_atomLock);
  size_t i = (size_t)(a - kFirstStringAtom);
  if (i >= g_atoms.size() || g_atoms[i].refs == 0) return 0;
  lstrcpyn(out, g_atoms[i].name.c_str(), size);
  return (UINT)lstrlen(out);
}
