// The write fault of the file layer: the chosen write fails with the
// chosen errno and moves nothing, the writes before and after it work,
// and the flush to the disk counts as a write.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/kernel/kernel.h"
#include "support/scratch_dir.h"

namespace {

TEST(WriteFault, TheChosenWriteFailsAndNoOther) {
  ScratchDir dir;
  std::string path = dir / "f.bin";
  HFILE f = _lcreat(path.c_str(), 0);
  ASSERT_NE(f, HFILE_ERROR);
  KernelFailWrite(3, ENOSPC);
  EXPECT_EQ(_lwrite(f, "ab", 2), 2u);      // 1st
  EXPECT_EQ(KernelSyncFile(f), 0);          // 2nd: a flush counts
  errno = 0;
  EXPECT_EQ(_lwrite(f, "cd", 2), (UINT)-1);  // 3rd
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(_lwrite(f, "ef", 2), 2u);       // and only that one
  KernelFailWrite(1, EIO);
  EXPECT_EQ(KernelSyncFile(f), -1);
  EXPECT_EQ(errno, EIO);
  KernelFailWrite(1, EIO);
  KernelFailWrite(0, 0);                    // turned off
  EXPECT_EQ(_lwrite(f, "gh", 2), 2u);
  _lclose(f);
  char buf[16] = "";
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read(fd, buf, sizeof buf), 6);
  close(fd);
  EXPECT_EQ(std::string(buf, 6), "abefgh");
}

}  // namespace
