// Descriptors handed to the process at its start by environment variable
// (a container's socket, a test probe's).  The variables are taken out of
// the environment before main runs: clearing them later, once SDL's audio
// threads read the environment, would race with those reads and can crash.
#include "platform/kernel/kernel.h"

#include <stdlib.h>
#include <string.h>

namespace {

struct Handoff {
  const char* name;
  char value[32];
  bool present;
};

Handoff g_handoffs[] = {{"ZELWAVE_OLE_FD", {}, false}, {"ZELWAVE_TEST_PROBE", {}, false}};

__attribute__((constructor)) void CaptureHandoffs() {
  for (Handoff& h : g_handoffs) {
    const char* v = getenv(h.name);
    if (!v) continue;
    // A value too long for a descriptor number is kept empty: it is refused.
    if (strlen(v) < sizeof h.value) strcpy(h.value, v);
    h.present = true;
    unsetenv(h.name);
  }
}

char g_late[32];

}  // namespace

const char* TakeHandoffVariable(const char* name) {
  for (Handoff& h : g_handoffs) {
    if (strcmp(h.name, name) == 0 && h.present) {
      h.present = false;
      return h.value;
    }
  }
  // Set after the start (by a program that embeds the library itself).
  const char* v = getenv(name);
  if (!v) return nullptr;
  g_late[0] = 0;
  if (strlen(v) < sizeof g_late) strcpy(g_late, v);
  unsetenv(name);
  return g_late;
}
