// The end of the desktop session as Linux announces it.  A session
// manager's log-out, `kill`, a closed terminal and Ctrl+C send SIGTERM,
// SIGHUP or SIGINT; once installed, these reach the program as the
// platform's session end: WM_QUERYENDSESSION to every top-level window
// (a window answers 0 to keep the session), then WM_ENDSESSION with
// wParam TRUE when all agreed, FALSE when one refused.  A further signal
// while the question is still open ends the session without waiting for
// the answer: every modal loop then ends at once (a dialog or message box
// answers IDCANCEL), and WM_ENDSESSION TRUE follows whatever was answered,
// so that nobody who asks a program to end is kept waiting for ever.
#pragma once

// Installs the handlers for SIGTERM, SIGHUP and SIGINT; false when the
// wake-up pipe or its watcher cannot be made (the signals then keep their
// old effect).  Installing twice is harmless.
bool SessionEndSignalsInstall();
// Gives the three signals their earlier handlers back and stops the
// watcher; what was still pending is forgotten.
void SessionEndSignalsRemove();
// True from the signal that ended the session without waiting on: the
// program is ending and no modal loop may hold it.
bool SessionEndForced();
