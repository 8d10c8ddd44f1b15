// The panel at the ends of the transport and of its own life: destroying
// it stops a device that plays or records before anybody frees the sound
// block, and removes the temporary files in their order; the read-outs
// keep what an input device that cannot say its position did not tell, and
// lose a selection that stop-and-rewind cleared.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "document/TempFiles.h"
#include "panel/panel_fixture.h"
#include "platform/backend/wave_virtual.h"
#include "transport/Transport.h"

namespace paneltest {
namespace {

std::string TempName(TempFileKind kind) {
  char name[TEMP_NAME_SIZE];
  return TempFileName(kind, name, sizeof name);
}

HWND ViewWindowOf(HWND panel) {
  for (HWND c = GetWindow(panel, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char cls[32] = "";
    GetClassName(c, cls, sizeof cls);
    if (std::string(cls) == WAVEFORM_CLASS) return c;
  }
  return 0;
}

TEST_F(PanelTest, DestroyingThePanelStopsAPlayingOrRecordingDevice) {
  struct Case {
    const char* what;
    bool record;
  };
  for (const Case& c : {Case{"playing", false}, Case{"recording", true}}) {
    SCOPED_TRACE(c.what);
    if (!panelMade) {
      ASSERT_EQ(CreateEditPanel(main, 0), 1);
      panelMade = true;
      panel = EditState.hwndPanel;
    }
    SetDocument(PcmFormat(1, 8000, 8), Tone(16000, 8000));
    WaveEditState& ws = EditState;
    WaveCall close = c.record ? WC_IN_CLOSE : WC_OUT_CLOSE;
    int closes = VirtualWaveCallCount(close);
    ASSERT_EQ(c.record ? StartRecording() : StartPlayback(), 0) << LastError;
    zt::AdvanceMs(200);
    ASSERT_NE(c.record ? ws.hWaveIn : ws.hWaveOut, 0) << "the device is not running";
    DestroyEditPanel();
    panelMade = false;
    // The device is closed by the time the panel is gone, so the block the
    // main window frees next is no longer read or written.
    EXPECT_EQ(ws.hWaveOut, 0);
    EXPECT_EQ(ws.hWaveIn, 0);
    EXPECT_EQ(VirtualWaveCallCount(close), closes + 1);
    size_t played = VirtualWavePlayedBytes().size();
    zt::AdvanceMs(1000);
    EXPECT_EQ(VirtualWavePlayedBytes().size(), played) << "the output went on playing";
    FreeDocument();
  }
}

TEST_F(PanelTest, TheTemporaryFilesGoInTheirOrder) {
  const std::vector<std::string> order = {TempName(TEMP_SCRATCH), TempName(TEMP_RECORD),
                                          TempName(TEMP_UNDO), TempName(TEMP_CLIPBOARD)};
  // Made in another order, so that no order of making shows through.
  for (int i = 3; i >= 0; i--) std::ofstream(order[i]) << "x";
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_GE(inotify_add_watch(fd, ".", IN_DELETE), 0);
  DestroyEditPanel();
  panelMade = false;
  std::vector<std::string> deleted;
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
    for (char* p = buf; p < buf + n;) {
      auto* e = (inotify_event*)p;
      std::string name = e->len ? e->name : "";
      if (std::find(order.begin(), order.end(), name) != order.end()) deleted.push_back(name);
      p += sizeof(inotify_event) + e->len;
    }
  close(fd);
  EXPECT_EQ(deleted, order);
}

TEST_F(PanelTest, AnInputThatCannotSayItsPositionLeavesTheLengthAsItWas) {
  SetDocument(PcmFormat(1, 8000, 8), Tone(4000, 8000));
  WaveEditState& ws = EditState;
  ASSERT_EQ(StartRecording(), 0) << LastError;
  zt::AdvanceMs(300);
  SendMessage(panel, WM_COMMAND, 0, MAKELPARAM(WVN_DATACHANGE, 0));
  SendMessage(panel, WM_COMMAND, 0, MAKELPARAM(WVN_POSCHANGE, 0));
  std::string length = zt::ControlText(panel, IDC_LENGTH_TEXT);
  char other[32];
  ASSERT_NE(length, "00:00.00");
  ASSERT_NE(length, FormatPosition(ws, other, ws.dataLength));
  ASSERT_NE(zt::ControlText(panel, IDC_POSITION_TEXT), "00:00.00");
  // The length keeps what it showed; the position shows 0.
  VirtualWaveFailNext(WC_IN_GETPOSITION, MMSYSERR_ERROR);
  SendMessage(panel, WM_COMMAND, 0, MAKELPARAM(WVN_DATACHANGE, 0));
  EXPECT_EQ(zt::ControlText(panel, IDC_LENGTH_TEXT), length);
  VirtualWaveFailNext(WC_IN_GETPOSITION, MMSYSERR_ERROR);
  SendMessage(panel, WM_COMMAND, 0, MAKELPARAM(WVN_POSCHANGE, 0));
  EXPECT_EQ(zt::ControlText(panel, IDC_POSITION_TEXT), "00:00.00");
  EXPECT_EQ(zt::ControlText(panel, IDC_LENGTH_TEXT), length);
  StopTransport();
  zt::RunUntilIdle();
}

TEST_F(PanelTest, StopAndRewindClearsTheSelectionReadouts) {
  SetDocument(PcmFormat(1, 8000, 8), Tone(16000, 8000));
  HWND view = ViewWindowOf(panel);
  ASSERT_NE(view, 0);
  zt::Drag(view, POINT{40, 20}, POINT{120, 20});
  ASSERT_NE(zt::ControlText(panel, IDC_SEL_START_TEXT), "00:00.00");
  ASSERT_NE(zt::ControlText(panel, IDC_SEL_END_TEXT), "00:00.00");
  // What the rewind button does to the view.
  ClearViewSelection(EditState.hView);
  SetViewPosition(EditState.hView, 0);
  EXPECT_EQ(zt::ControlText(panel, IDC_SEL_START_TEXT), "00:00.00");
  EXPECT_EQ(zt::ControlText(panel, IDC_SEL_END_TEXT), "00:00.00");
  EXPECT_EQ(zt::ControlText(panel, IDC_POSITION_TEXT), "00:00.00");
}

}  // namespace
}  // namespace paneltest
