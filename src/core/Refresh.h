// The refreshes of the menu and of the transport buttons, which the layers
// below the shell ask for after they change the flags.  The shell owns
// them (UpdateMenuState, UpdateTransportButtons) and registers them here
// at start-up, so a transport or server step can ask without linking to
// the shell.  Before they are registered a request does nothing.
#pragma once

void SetStateRefreshes(void (*menu)(), void (*buttons)());
void RefreshMenuState();
void RefreshTransportButtons();
