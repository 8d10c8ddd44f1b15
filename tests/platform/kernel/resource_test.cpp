// The resource registry: the newest table answers first, unregistering
// uncovers the older one, and LoadString cuts to the buffer.
#include <gtest/gtest.h>

#include "platform/kernel/kernel.h"
#include "platform/kernel/resource.h"

namespace {

// Registers an older and a newer resource table and asks the lookups which one answers. The two
// overlap on string 1400 alone; every other entry sits in the older table, so finding it proves
// that the search goes on past the newest one. Lookups name no table, so both are unregistered at
// the end, leaving neither behind for a later test.
const ResString kOldStrings[] = {{1400, "Old"}, {900, "Stereo"}};
const ResMenuItem kItems[] = {{0, RMF_POPUP, 0, "&File"}, {1, 0, 102, "E&xit"}};
const ResMenu kMenus[] = {{701, 2, kItems}};
const ResAccel kAccels[] = {{0, 'X', 112}};
const ResAccelTable kAccelTables[] = {{700, 1, kAccels}};
const DWORD kPixels[] = {0xFF000000};
const ResImage kImages[] = {{RES_BITMAP, 5, 1, 1, 4, 0, 0, kPixels}};
const ResDialog kDialogs[] = {{300, 0, 0, 0, 10, 10, "About", nullptr, nullptr, 8, 0, nullptr}};
const ResourceTable kOld = {kOldStrings, 2, kMenus, 1, kAccelTables, 1, kDialogs, 1, kImages, 1};
const ResString kNewStrings[] = {{1400, "Zelwave"}};
const ResourceTable kNew = {kNewStrings, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0};

TEST(Resources, NewestTableFirst) {
  RegisterResourceTable(&kOld);
  RegisterResourceTable(&kNew);
  char buf[16];
  EXPECT_EQ(LoadString(ZEL_HINSTANCE, 1400, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "Zelwave");
  EXPECT_EQ(LoadString(ZEL_HINSTANCE, 900, buf, 4), 3);  // found in the older table, cut
  EXPECT_STREQ(buf, "Ste");
  EXPECT_EQ(LoadString(ZEL_HINSTANCE, 12345, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(FindResMenu(701), &kMenus[0]);
  EXPECT_EQ(FindResAccel(700)->items[0].cmd, 112);
  EXPECT_EQ(FindResDialog(300), &kDialogs[0]);
  EXPECT_EQ(FindResImage(RES_BITMAP, 5), &kImages[0]);
  // Type and number together are the key: number 5 is registered as a bitmap, so icon 5 is not
  // found.
  EXPECT_EQ(FindResImage(RES_ICON, 5), nullptr);
  UnregisterResourceTable(&kNew);
  EXPECT_STREQ(FindResString(1400), "Old");
  // Registering again moves a table to the front.
  RegisterResourceTable(&kNew);
  RegisterResourceTable(&kOld);
  EXPECT_STREQ(FindResString(1400), "Old");
  // kOld was registered twice, yet one call removes it: the menu lookup below finds nothing, so
  // the second registration moved the entry and added none.
  UnregisterResourceTable(&kOld);
  UnregisterResourceTable(&kNew);
  EXPECT_EQ(FindResMenu(701), nullptr);
}

}  // namespace
