// The end of a recording with the 1st, 2nd, ... allocation, or the 1st,
// 2nd, ... write of the record file, failing until the recording asks for
// fewer: each run ends idle with the whole recording, or with what reached
// the file in order, or with the old document, and says so whenever
// anything was lost.
#include "transport_fixture.h"

using namespace transporttest;

namespace {

struct RecordingSweep : TransportTest {
  // Keeps enough OK answers queued for the messages a run may show.
  void Answers(size_t n) {
    while (zt::PendingReplies() < n) zt::ReplyButton(IDOK);
  }
  void Drain() {
    while (zt::PendingReplies()) ShowMessage(1400, MB_OK);
  }
};

struct Fault {
  const char* what;
  int (*fail)(int);
  bool atTheEnd;   // set as the recording ends, not before it starts
  DWORD seconds;   // of recording: each ten seconds fill a buffer
};

TEST_F(RecordingSweep, EachAllocationOrWriteFailing) {
  const Fault faults[] = {
      {"allocation at the end", KernelFailAllocation, true, 3},
      {"write", [](int n) { return KernelFailWrite(n); }, false, 25},
  };
  std::vector<BYTE> old = Pattern(5000, 3);
  for (const Fault& f : faults) {
    for (int nth = 1;; nth++) {
      std::string where = std::string(f.what) + " " + std::to_string(nth);
      // The timer writes the take four times a second: some 110 writes in 25 s.
      ASSERT_LT(nth, 200) << where << ": the sweep does not end";
      SetDoc(old);
      Seen().notifications.clear();
      Answers(3);
      size_t modals = zt::ModalHistory().size();
      if (!f.atTheEnd) f.fail(nth);
      ASSERT_EQ(StartRecording(), 0) << where;
      DWORD total = f.seconds * AvgBytes();
      // Until the device has taken all the seconds (an error may stop it
      // sooner), then the stop.
      for (DWORD ms = 0; ms < f.seconds * 1000 && !Idle(); ms += 100) zt::AdvanceMs(100);
      if (f.atTheEnd) f.fail(nth);
      ASSERT_EQ(StopTransport(), 0) << where;
      ASSERT_TRUE(RunUntil([&] { return Idle(); }, 20000)) << where;
      bool fired = f.fail(0) == 0;
      bool said = zt::ModalHistory().size() > modals;

      EXPECT_EQ(ws.recordBuffers[0].hBuffer, 0) << where;
      EXPECT_EQ(ws.recordBuffers[1].hBuffer, 0) << where;
      EXPECT_EQ(ws.hRecordFile, HFILE_ERROR) << where;
      char rcf[TEMP_NAME_SIZE];
      EXPECT_FALSE(Exists(TempFileName(TEMP_TAKE_FORMAT, rcf, sizeof rcf)))
          << where << ": an ended recording left a take to offer";
      EXPECT_TRUE(EditFlags & EF_EDITING) << where;
      EXPECT_FALSE(TransportFlags & TF_BUSY) << where;
      std::vector<BYTE> data = Data();
      if (data == Pattern(total)) {
        // Whole; a warning on the way is allowed (memory was short once).
      } else if (data == old) {
        EXPECT_TRUE(said) << where << ": the recording is lost without a word";
      } else {
        // Nothing that reached the file must not cost the old document.
        EXPECT_TRUE(!data.empty() && data.size() < total && data == Pattern((DWORD)data.size()))
            << where << ": " << data.size() << " bytes that are not the start of the recording";
        EXPECT_TRUE(said) << where << ": part of the recording is lost without a word";
      }
      if (!fired) {
        EXPECT_EQ(data, Pattern(total)) << where << ": without a fault all of it";
        EXPECT_FALSE(said) << where;
        break;
      }
    }
  }
  Drain();
}

}  // namespace
