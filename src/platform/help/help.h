// The help engine: WinHelp opens a help window on a help file of our own
// plain-text format (docs/help-format.md), at its contents or at a topic
// by context number.  The window runs beside the program, as the help
// application always has; HELP_QUIT closes it.
#pragma once

#include "platform/wintypes.h"

#define HELP_CONTEXT 0x0001
#define HELP_QUIT 0x0002
#define HELP_INDEX 0x0003
#define HELP_CONTENTS 0x0003
#define HELP_HELPONHELP 0x0004
#define HELP_SETINDEX 0x0005
#define HELP_SETCONTENTS 0x0005

// TRUE when the window shows what was asked for (HELP_QUIT: always TRUE).
// A file that cannot be read gives a message box and FALSE; an unknown
// context shows the contents and gives FALSE.
BOOL WinHelp(HWND hwnd, LPCSTR file, UINT command, DWORD data);

// For tests: the help window (0 when none), the context number of the
// topic it shows (0 for the contents), and the title of that topic.
HWND HelpWindow();
DWORD HelpShownContext();
const char* HelpShownTitle();

// Control ids in the help window.
#define HELP_ID_CONTENTS 10
#define HELP_ID_BACK 11
#define HELP_ID_TOPICS 12
#define HELP_ID_TEXT 13
