// The headless display: windows live only in memory, input is injected
// (InputMouse, InputKey), and the loop waits on the core's own condition,
// so a post from another thread still wakes it.
#include "platform/backend/backend.h"
#include "platform/user/windowcore.h"

namespace {
// Every entry is the platform's default (UserSetDisplayDriver): nothing
// to show, and the loop sleeps on the queue's own condition.
const DisplayDriver kHeadless = {.name = "headless"};

bool Init() {
  UserSetDisplayDriver(&kHeadless);
  return true;
}
void Shutdown() { UserSetDisplayDriver(nullptr); }
}  // namespace

const DisplayBootstrap g_headlessDisplay = {"headless", "windows in memory, for tests and screenshots",
                                            Init, Shutdown};
