// The busy cursor: on saves the cursor shown and shows the hourglass,
// calls do not nest, off restores once.
#include <gtest/gtest.h>

#include "core/Messages.h"
#include "platform/user/user.h"
#include "support/harness.h"

namespace {

struct BusyCursorTest : zt::UiTest {};

TEST_F(BusyCursorTest, OnTwiceOffOnceRestoresAndASecondOffChangesNothing) {
  HCURSOR before = LoadCursor(0, IDC_CROSS);
  SetCursor(before);
  SetBusyCursor(TRUE);
  EXPECT_EQ(GetCursor(), LoadCursor(0, IDC_WAIT));
  SetBusyCursor(TRUE);
  SetBusyCursor(FALSE);
  EXPECT_EQ(GetCursor(), before);
  HCURSOR later = LoadCursor(0, IDC_IBEAM);
  SetCursor(later);
  SetBusyCursor(FALSE);
  EXPECT_EQ(GetCursor(), later);
}

}  // namespace
