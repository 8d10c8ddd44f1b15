// The message trace: with ZELWAVE_TRACE=msg every message a window
// procedure receives is one line in the trace file (sends inside a send
// indented), written out when the loop goes idle; without it, nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/user/windowcore.h"
#include "recorder.h"
#include "support/harness.h"
#include "support/scratch_dir.h"

namespace {

class TraceTest : public zt::UiTest {
 protected:
  ScratchDir scratch;
  std::string file;
  void SetUp() override {
    zt::UiTest::SetUp();
    ASSERT_FALSE(scratch.path.empty());
    file = scratch.path + "/trace.txt";
    RegisterRecClass(0);
  }
  void TearDown() override {
    unsetenv("ZELWAVE_TRACE");
    unsetenv("ZELWAVE_TRACE_FILE");
    TraceReload();
    ResetRec();
    zt::UiTest::TearDown();
  }
  std::string Read() {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(TraceTest, EachMessageAWindowReceivesIsALineWhenAsked) {
  setenv("ZELWAVE_TRACE_FILE", file.c_str(), 1);
  // Off, or asked for something else: nothing is written, whatever happens.
  HWND top = MakeTop("Top", 10, 10, 200, 100);
  for (const char* value : {(const char*)nullptr, "", "messages", "all"}) {
    if (value)
      setenv("ZELWAVE_TRACE", value, 1);
    else
      unsetenv("ZELWAVE_TRACE");
    TraceReload();
    zt::Click(top, POINT{20, 30});
    EXPECT_EQ(Read(), "") << "ZELWAVE_TRACE=" << (value ? value : "(unset)");
  }

  setenv("ZELWAVE_TRACE", "other,msg", 1);
  TraceReload();
  zt::Click(top, POINT{20, 30});
  SendMessage(top, WM_USER + 7, 0x12, 0x34);
  zt::RunUntilIdle();
  std::string t = Read();
  std::string h = std::to_string((unsigned)top);
  EXPECT_NE(t.find(" msg WM_LBUTTONDOWN hwnd " + h + " (ZtRec) wp 0x1 lp 0x1E0014\n"), std::string::npos) << t;
  EXPECT_NE(t.find(" msg WM_LBUTTONUP hwnd " + h), std::string::npos) << t;
  EXPECT_NE(t.find(" msg WM_USER+7 hwnd " + h + " (ZtRec) wp 0x12 lp 0x34\n"), std::string::npos) << t;
  // The click's messages come in order, each line stamped with a time.
  EXPECT_LT(t.find("WM_LBUTTONDOWN"), t.find("WM_LBUTTONUP"));
  EXPECT_GT(atof(t.c_str()), 0.0);

  // Off again: the file stays as it was.
  unsetenv("ZELWAVE_TRACE");
  TraceReload();
  zt::Click(top, POINT{20, 30});
  EXPECT_EQ(Read(), t);
}

// A message sent while another is handled shows one step in.
TEST_F(TraceTest, NestedSendsAreIndented) {
  setenv("ZELWAVE_TRACE_FILE", file.c_str(), 1);
  setenv("ZELWAVE_TRACE", "msg", 1);
  TraceReload();
  HWND top = MakeTop("Top", 10, 10, 200, 100);
  zt::RunUntilIdle();
  SetRecHook([](HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m == WM_USER + 1) SendMessage(h, WM_USER + 2, 0, 0);
    if (m == WM_USER + 2) SendMessage(h, WM_USER + 3, 0, 0);
    *r = 0;
    return m > WM_USER;
  });
  SendMessage(top, WM_USER + 1, 0, 0);
  zt::RunUntilIdle();
  std::string t = Read();
  std::string h = std::to_string((unsigned)top);
  EXPECT_NE(t.find(" msg WM_USER+1 hwnd " + h), std::string::npos) << t;
  EXPECT_NE(t.find(" msg   WM_USER+2 hwnd " + h), std::string::npos) << t;
  EXPECT_NE(t.find(" msg     WM_USER+3 hwnd " + h), std::string::npos) << t;
}

}  // namespace
