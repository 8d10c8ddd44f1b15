// Descriptors handed over by environment variable are out of the
// environment before main runs (no thread can be reading it then), and
// each is taken once.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/kernel/kernel.h"

namespace {

// Runs in a copy of this program started by the test below.
TEST(HandoffChild, SeesTheValuesOnlyThroughTheTake) {
  if (!getenv("ZEL_HANDOFF_CHILD")) GTEST_SKIP() << "runs in the started copy only";
  EXPECT_EQ(getenv("ZELWAVE_OLE_FD"), nullptr);
  EXPECT_EQ(getenv("ZELWAVE_TEST_PROBE"), nullptr);
  const char* fd = TakeHandoffVariable("ZELWAVE_OLE_FD");
  ASSERT_NE(fd, nullptr);
  EXPECT_STREQ(fd, "17");
  EXPECT_EQ(TakeHandoffVariable("ZELWAVE_OLE_FD"), nullptr) << "taken once";
  const char* probe = TakeHandoffVariable("ZELWAVE_TEST_PROBE");
  ASSERT_NE(probe, nullptr);
  EXPECT_STREQ(probe, "") << "a value too long for a descriptor is kept empty";
}

TEST(Handoff, VariablesLeaveTheEnvironmentBeforeMain) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("ZEL_HANDOFF_CHILD", "1", 1);
    setenv("ZELWAVE_OLE_FD", "17", 1);
    setenv("ZELWAVE_TEST_PROBE", std::string(64, '9').c_str(), 1);
    execl("/proc/self/exe", "handoff", "--gtest_filter=HandoffChild.*", (char*)nullptr);
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the started copy's checks failed";
}

TEST(Handoff, AValueSetSinceTheStartIsTakenAndCleared) {
  setenv("ZELWAVE_OLE_FD", "23", 1);
  const char* v = TakeHandoffVariable("ZELWAVE_OLE_FD");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "23");
  EXPECT_EQ(getenv("ZELWAVE_OLE_FD"), nullptr);
  EXPECT_EQ(TakeHandoffVariable("ZELWAVE_OLE_FD"), nullptr);
}

}  // namespace
