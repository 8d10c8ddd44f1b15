// The session ending under a real embedding server: SIGTERM to the built
// program while it edits a changed object for a container.  The update
// question comes first; Yes sends the edited sound with the closed
// notice, then the server is revoked and the program ends; a second
// SIGTERM while the question is open ends it the same way without the
// update.  The container hears the revocation either way, and no
// temporary file stays.
#include <signal.h>

#include "oleserver/server_process.h"
#include "platform/user/user.h"

namespace {

using namespace embedtest;

const char kClass[] = "ZELWV";

class ServerSessionEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch.Make()); }
  void TearDown() override {
    if (srv) OleCliRelease(srv, kGuardMs);
    srv = nullptr;
  }

  // A container that takes updates only on close embeds `samples`; the
  // user deletes a stretch of them.
  void EditAndChange(const std::vector<uint8_t>& samples) {
    std::string err;
    srv = LaunchServer(scratch, probe, OLECLI_UPDATE_ON_CLOSE, &err);
    ASSERT_TRUE(srv) << err;
    EmbedSound(srv, Wave(samples));
    if (HasFatalFailure()) return;
    ASSERT_EQ(OleCliDoVerb(srv, 1, true, true), OLE_OK);
    ASSERT_EQ(probe.Ask("drag 40 120"), "ok");
    ASSERT_EQ(probe.Ask("key 46"), "ok");  // Del
    ASSERT_EQ(probe.Ask("dirty"), "1");
  }

  // What the container heard until the server was revoked.
  struct Heard {
    int closed = 0;
    std::vector<uint8_t> native;
    bool revoked = false;
  };
  Heard Listen() {
    Heard h;
    OleCliNotice n;
    while (OleCliNextNotice(srv, &n, kGuardMs)) {
      if (n.kind == OLEMSG_NOTIFY && n.code == OLE_CLOSED) {
        h.closed++;
        if (n.hasNative) h.native = ParseWave(n.native).data;
      }
      if (n.kind == OLEMSG_SRV_REVOKED) {
        h.revoked = true;
        break;
      }
    }
    return h;
  }

  Scratch scratch;
  Probe probe;
  OleCliServer* srv = nullptr;
};

TEST_F(ServerSessionEnd, YesToTheUpdateQuestionSendsTheSoundThenTheServerEnds) {
  std::vector<uint8_t> samples = Ramp(8000);
  EditAndChange(samples);
  ASSERT_EQ(kill(OleCliProcess(srv), SIGTERM), 0);
  std::string question = probe.WaitEvent("modal ");
  EXPECT_NE(question.find("Update MEMO.WRI before closing the object?"), std::string::npos)
      << question;
  ASSERT_EQ(probe.ClickControl(IDYES), "ok");
  Heard h = Listen();
  EXPECT_EQ(h.closed, 1);
  EXPECT_GT(h.native.size(), 0u);
  EXPECT_LT(h.native.size(), samples.size()) << "the deleted stretch reached the container";
  EXPECT_TRUE(h.revoked);
  int rc = OleCliRelease(srv, kGuardMs);
  srv = nullptr;
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(LeftFiles(scratch.Dir()), std::vector<std::string>{});
}

TEST_F(ServerSessionEnd, ASecondTermWhileTheQuestionIsOpenEndsWithoutTheUpdate) {
  EditAndChange(Ramp(8000));
  int pid = OleCliProcess(srv);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_NE(probe.WaitEvent("modal "), "");
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  Heard h = Listen();
  EXPECT_EQ(h.closed, 0) << "the change was sent although nobody said Yes";
  EXPECT_TRUE(h.revoked);
  int rc = OleCliRelease(srv, kGuardMs);
  srv = nullptr;
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(LeftFiles(scratch.Dir()), std::vector<std::string>{});
}

}  // namespace
