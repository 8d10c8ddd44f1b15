// Messages the list box answers for the combo box that holds it (and for
// the file dialog): item data, exact search, and the drop-down mode in
// which it reports a release of the mouse instead of taking the focus.
#pragma once

#include "platform/user/user.h"

#define LB_FINDSTRINGEXACT_ (WM_USER + 35)
#define LB_GETITEMDATA_ (WM_USER + 26)
#define LB_SETITEMDATA_ (WM_USER + 27)
#define LB_GETTOPINDEX_ (WM_USER + 15)
// wParam 1 and lParam the combo box: the list is that combo's drop-down
// part, a pop-up window that reports to the combo.
#define LB_SETCOMBOMODE_ (WM_USER + 0x300)
// Notifications of a list in drop-down mode: the mouse went up over an
// item, or outside the list.
#define LBN_COMBOPICK 0x7001
#define LBN_COMBOMISS 0x7002
