// The handles the library gives the program, in-process: a handle passed
// to SetData or SetTargetDevice is the program's to free, whatever the
// answer (a block freed in another process cannot be seen from here).
#include <gtest/gtest.h>

#include "oleserver/OleServer.h"
#include "platform/kernel/kernel.h"

namespace {

TEST(ObjectHandles, SetDataOfAForeignFormatFreesTheBlockAndAnswersFormat) {
  struct Case {
    UINT format;
  } cases[] = {{CF_BITMAP}, {CF_METAFILEPICT}, {CF_TEXT}};
  for (const Case& c : cases) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 64);
    ASSERT_TRUE(h);
    EXPECT_EQ(ObjSetData(&ObjectRecord.object, c.format, h), OLE_ERROR_FORMAT) << c.format;
    EXPECT_EQ(GlobalSize(h), 0u) << "format " << c.format << ": the block is freed";
  }
  HGLOBAL device = GlobalAlloc(GMEM_MOVEABLE, 16);
  EXPECT_EQ(ObjSetTargetDevice(&ObjectRecord.object, device), OLE_OK);
  EXPECT_EQ(GlobalSize(device), 0u) << "the target device block is the program's to free";
  EXPECT_EQ(ObjSetTargetDevice(&ObjectRecord.object, 0), OLE_OK);
}

}  // namespace
