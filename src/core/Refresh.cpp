// The registered refreshes of the menu and the transport buttons.
#include "core/Refresh.h"

static void (*MenuRefresh)() = nullptr;
static void (*ButtonRefresh)() = nullptr;

void SetStateRefreshes(void (*menu)(), void (*buttons)()) {
  MenuRefresh = menu;
  ButtonRefresh = buttons;
}

void RefreshMenuState() {
  if (MenuRefresh) MenuRefresh();
}

void RefreshTransportButtons() {
  if (ButtonRefresh) ButtonRefresh();
}
