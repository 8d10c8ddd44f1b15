// The headless display: windows live only in memory, input is injected
// (InputMouse, InputKey), and the loop waits on the core's own condition,
// so a post from another thread still wakes it.
#include "platform/backend/backend.h"
#include "platform/user/windowcore.h"

namespace {
const DisplayDriver kHeadless = {
    "headless", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr,    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

bool Init() {
  UserSetDisplayDriver(&kHeadless);
  return true;
}
void Shutdown() { UserSetDisplayDriver(nullptr); }
}  // namespace

const DisplayBootstrap g_headlessDisplay = {"headless", "windows in memory, for tests and screenshots",
                                            Init, Shutdown};
