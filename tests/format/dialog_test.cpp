// The Default Recording Format dialog on the virtual driver: what it lists
// and selects, its read-outs, every reaction, the help request, the
// record rebuilt on OK and Cancel, devices that take only part of the
// table or none of it, the queries a fill makes, and its look.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/Format.h"
#include "platform/backend/wave_virtual.h"
#include "platform/kernel/resource.h"
#include "platform/mmsystem/wavedrv.h"
#include "platform/user/user.h"
#include "support/harness.h"
#include "wavefile/WaveFile.h"

namespace {

// One WM_COMMAND as the owner window got it. OwnerProc unpacks the message into this form, and the
// help test compares the parts with the dialog's handle, the notify code and the command number
// the caller chose.
struct Command {
  WPARAM id;
  HWND control;
  WORD code;
};
// Filled by OwnerProc and emptied in SetUp, so counts start at zero for each test. A test that
// runs the dialog twice has to clear it in between, as the help test does.
std::vector<Command> g_ownerCommands;

// Stands in for the application's main window. WM_COMMAND is recorded and ends here with 0;
// everything else gets default handling, so the window still paints, moves and closes normally.
LRESULT OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) {
    // The control's handle travels in the low word of lParam and the notification code in the high
    // word, the same packing MAKELPARAM builds in Choose. The handle therefore has to fit in 16
    // bits to compare equal later.
    g_ownerCommands.push_back({wParam, (HWND)LOWORD(lParam), HIWORD(lParam)});
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Builds a record in one expression. The derived fields default to 0, so a test that leaves them
// out and later finds 8000 or 4 there knows the dialog computed them; tests that pass odd values
// such as 12345 can tell whether they were overwritten.
WaveFormatRecord Record(WORD tag, WORD channels, DWORD rate, WORD bits, DWORD avg = 0,
                        WORD align = 0, WORD cbSize = 0, WORD extra = 0) {
  WaveFormatRecord r;
  r.wFormatTag = tag;
  r.nChannels = channels;
  r.nSamplesPerSec = rate;
  r.nAvgBytesPerSec = avg;
  r.nBlockAlign = align;
  r.wBitsPerSample = bits;
  r.cbSize = cbSize;
  r.extraData = extra;
  return r;
}

// Compares the whole record as raw bytes, cbSize and extraData included, so a rewrite of a field
// no test names individually still shows up.
bool SameBytes(const WaveFormatRecord& a, const WaveFormatRecord& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Returns the texts in list order, so comparing with an expected vector checks the order and the
// absence of extra rows as well as the names.
std::vector<std::string> Items(HWND d, int id) {
  std::vector<std::string> out;
  LRESULT n = SendDlgItemMessage(d, id, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; i++) {
    char buf[128] = "";
    // CB_GETLBTEXT takes no buffer length, so an item's text must stay under the 128 bytes
    // reserved here.
    SendDlgItemMessage(d, id, CB_GETLBTEXT, (WPARAM)i, (LPARAM)buf);
    out.push_back(buf);
  }
  return out;
}

// Gives the text of the current item, or "(none)" when nothing is selected, so a failed comparison
// prints something readable and CB_ERR is not passed on as an item index.
std::string Selected(HWND d, int id) {
  LRESULT i = SendDlgItemMessage(d, id, CB_GETCURSEL, 0, 0);
  if (i == CB_ERR) return "(none)";
  char buf[128] = "";
  SendDlgItemMessage(d, id, CB_GETLBTEXT, (WPARAM)i, (LPARAM)buf);
  return buf;
}

// Selects the item with this text and tells the dialog, as a choice in
// the dropped list does.  Selecting the item already selected sends the
// notification all the same.
void Choose(HWND d, int id, const std::string& text) {
  std::vector<std::string> items = Items(d, id);
  for (size_t i = 0; i < items.size(); i++) {
    if (items[i] != text) continue;
    SendDlgItemMessage(d, id, CB_SETCURSEL, (WPARAM)i, 0);
    // CB_SETCURSEL changes the selection without notifying the parent, so the CBN_SELCHANGE a
    // user's choice would cause is sent by hand. Without it the dialog would not refill its lists
    // or read-outs.
    SendMessage(d, WM_COMMAND, (WPARAM)id, MAKELPARAM(GetDlgItem(d, id), CBN_SELCHANGE));
    zt::RunUntilIdle();
    return;
  }
  // A non-fatal failure: the calling reply carries on and still reaches the click that closes the
  // dialog.
  ADD_FAILURE() << "no item \"" << text << "\" in list " << id;
}

bool Checked(HWND d, int id) { return IsDlgButtonChecked(d, id) == 1; }
bool Enabled(HWND d, int id) { return IsWindowEnabled(GetDlgItem(d, id)) != 0; }

// The expected read-out line. The Kb figure is passed in rather than computed, so the tests spell
// out the rounding: bytes over 1024, to the nearest whole number. 1800 bytes are 1.76 and show as
// 2; 2400 are 2.34 and also show as 2; 4800 are 4.69 and show as 5.
std::string PerSecond(DWORD bytes, unsigned kb) {
  return "Per second:\t" + std::to_string(bytes) + " bytes (about " + std::to_string(kb) + "Kb)";
}
// Same rounding for a minute's worth, which is 60 times the rate per second: 8000 gives 480000
// bytes, and 480000 / 1024 = 468.75 shows as 469.
std::string PerMinute(DWORD bytes, unsigned kb) {
  return "Per minute:\t" + std::to_string(bytes) + " bytes (about " + std::to_string(kb) + "Kb)";
}

// The compression list when the device takes everything, in the order of CompressionTable. PCM is
// entry 0, which the probe count test relies on when it starts its loop at 1.
const std::vector<std::string> kAllNames = {"PCM",       "CVSD",      "A-Law", "Mu-Law",
                                            "OKI ADPCM", "DVI ADPCM", "RELP",  "ZEL ADPCM"};
const std::vector<std::string> kStandardRates = {"8,000 Hz", "11,025 Hz", "22,050 Hz",
                                                 "44,100 Hz"};

// Opens the dialog over a real owner window on a virtual input device that takes all formats and
// two channels unless the test says otherwise. The dialog is modal, so a test queues its replies
// first and then calls Run; the replies act in the order queued while the dialog is up, and the
// last one must close it. What the record holds is checked after Run returns.
class FormatDialogTest : public zt::UiTest {
 protected:
  HWND owner = 0;

  // The resources and the virtual driver must be in place before a dialog opens, and the window
  // class before the owner is created. Device settings are reset here because some tests narrow
  // them.
  void SetUp() override {
    zt::UiTest::SetUp();
    RegisterResourceTable(&g_zelResources);
    VirtualWaveInstall();
    AcceptEverything();
    VirtualWaveSetInputChannels(2);
    g_ownerCommands.clear();
    zt::RegisterTestClass({"FormatTestOwner", OwnerProc,
                           (HBRUSH)(COLOR_BTNFACE + 1), LoadCursor(0, IDC_ARROW)});
    owner = CreateWindow("FormatTestOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                         600, 400, 0, 0, ZEL_HINSTANCE, nullptr);
    // A fatal failure in SetUp keeps the test body from running, so no dialog is opened without an
    // owner.
    ASSERT_NE(owner, 0);
    zt::RunUntilIdle();
  }

  // A zero in a VirtualWaveFormat field matches any value, so this single all-zero entry takes
  // every tag, channel count, rate and size. That differs from an empty list, which takes nothing.
  void AcceptEverything() {
    VirtualWaveFormat any = {0, 0, 0, 0};
    VirtualWaveSetFormats(true, &any, 1);
  }
  // Limits the device to the listed patterns, given as tag, channels, rate and bits, with 0 as a
  // wildcard. {WAVE_FORMAT_PCM, 0, 22050, 0} takes PCM at 22050 Hz in mono or stereo at either
  // size; an empty list refuses all.
  void Accept(std::vector<VirtualWaveFormat> formats) {
    VirtualWaveSetFormats(true, formats.data(), formats.size());
  }

  // Runs the dialog on `r` the way the Options command does.
  void Run(WaveFormatRecord& r, UINT size = sizeof(WaveFormatRecord)) {
    // The 1 is the help command number: it comes back to the owner as the wParam of WM_COMMAND
    // when Help is pressed.
    ChooseRecordingFormat(owner, 1, &r, size);
    zt::RunUntilIdle();
  }
};

// Opens on PCM, mono, 8000 Hz, 8 bit, the first row of each list, and presses OK without changing
// anything. The first reply only looks; the queued button closes the dialog.
TEST_F(FormatDialogTest, OpensOnTheDefaultFormat) {
  WaveFormatRecord r = Record(1, 1, 8000, 8, 8000, 1);
  WaveFormatRecord before = r;
  zt::ReplyWith([&](HWND d) {
    EXPECT_EQ(zt::Text(d), "Default Recording Format");
    EXPECT_EQ(Items(d, IDC_COMPRESSION), kAllNames);
    EXPECT_EQ(Selected(d, IDC_COMPRESSION), "PCM");
    EXPECT_EQ(Items(d, IDC_SAMPLE_RATE), kStandardRates);
    EXPECT_EQ(Selected(d, IDC_SAMPLE_RATE), "8,000 Hz");
    EXPECT_EQ(Items(d, IDC_SAMPLE_SIZE), (std::vector<std::string>{"8 bit", "16 bit"}));
    EXPECT_EQ(Selected(d, IDC_SAMPLE_SIZE), "8 bit");
    EXPECT_TRUE(Checked(d, IDC_MONO));
    EXPECT_FALSE(Checked(d, IDC_STEREO));
    EXPECT_TRUE(Enabled(d, IDC_STEREO));
    EXPECT_EQ(zt::ControlText(d, IDC_PER_SECOND), PerSecond(8000, 8));
    EXPECT_EQ(zt::ControlText(d, IDC_PER_MINUTE), PerMinute(480000, 469));
    // The compression list has the focus; the dialog sits over its owner.
    EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_COMPRESSION));
    RECT o, w;
    GetWindowRect(owner, &o);
    GetWindowRect(d, &w);
    // Centred over the owner: half the difference in width is added to the owner's left edge, and
    // likewise for the top. This holds here because the owner sits far enough from the screen
    // edges that no correction is needed.
    EXPECT_EQ(w.left, o.left + ((o.right - o.left) - (w.right - w.left)) / 2);
    EXPECT_EQ(w.top, o.top + ((o.bottom - o.top) - (w.bottom - w.top)) / 2);
    EXPECT_EQ(GetWindow(d, GW_OWNER), owner);
  });
  zt::ReplyButton(IDOK);
  Run(r);
  // The record came in with the average 8000 and block align 1 that OK computes for this format,
  // so rebuilding it must give the same bytes.
  EXPECT_TRUE(SameBytes(r, before));
  EXPECT_EQ(CommittedSelection.compression, 0);
  EXPECT_EQ(CommittedSelection.channelRow, 0);
  EXPECT_EQ(CommittedSelection.rateRow, 0);
  EXPECT_EQ(CommittedSelection.sizeRow, 0);
}

// Walks through several compressions in one session. Each change refills the rate and size lists,
// falls back to Mono and the first listed rate and size, and enables Stereo according to the new
// entry. The record starts as 16-bit stereo at 22050 Hz so that the fallback is visible.
TEST_F(FormatDialogTest, ChoosingCompressions) {
  WaveFormatRecord r = Record(1, 2, 22050, 16, 88200, 4, 0, 0x5A5A);
  zt::ReplyWith([&](HWND d) {
    EXPECT_TRUE(Checked(d, IDC_STEREO));
    Choose(d, IDC_COMPRESSION, "CVSD");
    EXPECT_EQ(Items(d, IDC_COMPRESSION), kAllNames);
    EXPECT_EQ(Selected(d, IDC_COMPRESSION), "CVSD");
    EXPECT_EQ(Items(d, IDC_SAMPLE_RATE),
              (std::vector<std::string>{"14,400 Hz", "19,200 Hz", "24,000 Hz", "28,800 Hz",
                                        "33,600 Hz", "38,400 Hz"}));
    EXPECT_EQ(Selected(d, IDC_SAMPLE_RATE), "14,400 Hz");
    EXPECT_EQ(Items(d, IDC_SAMPLE_SIZE), std::vector<std::string>{"1 bit"});
    EXPECT_EQ(Selected(d, IDC_SAMPLE_SIZE), "1 bit");
    EXPECT_TRUE(Checked(d, IDC_MONO));
    EXPECT_FALSE(Checked(d, IDC_STEREO));
    // Falling back to Mono is separate from forbidding Stereo: CVSD can record two channels, so
    // the button stays available.
    EXPECT_TRUE(Enabled(d, IDC_STEREO));
    // 14400 samples of 1 bit are 14400 / 8 = 1800 bytes per second.
    EXPECT_EQ(zt::ControlText(d, IDC_PER_SECOND), PerSecond(1800, 2));
    EXPECT_EQ(zt::ControlText(d, IDC_PER_MINUTE), PerMinute(108000, 105));

    Choose(d, IDC_COMPRESSION, "RELP");
    EXPECT_EQ(Items(d, IDC_SAMPLE_RATE), std::vector<std::string>{"8,000 Hz"});
    EXPECT_EQ(Items(d, IDC_SAMPLE_SIZE), std::vector<std::string>{"1.65 bit"});
    EXPECT_EQ(Selected(d, IDC_SAMPLE_SIZE), "1.65 bit");
    EXPECT_TRUE(Checked(d, IDC_MONO));
    EXPECT_FALSE(Enabled(d, IDC_STEREO));
    // 8000 samples at 1.65 bits make 13200 bits, or 1650 bytes per second. The fraction matters
    // here: the 2 bits stored in the record would give 2000.
    EXPECT_EQ(zt::ControlText(d, IDC_PER_SECOND), PerSecond(1650, 2));
    EXPECT_EQ(zt::ControlText(d, IDC_PER_MINUTE), PerMinute(99000, 97));

    Choose(d, IDC_COMPRESSION, "PCM");
    // Leaving a mono-only compression must enable Stereo again, but the choice stays on Mono.
    EXPECT_TRUE(Enabled(d, IDC_STEREO));
    EXPECT_TRUE(Checked(d, IDC_MONO));
    Choose(d, IDC_COMPRESSION, "ZEL ADPCM");
    EXPECT_FALSE(Enabled(d, IDC_STEREO));
    EXPECT_TRUE(Checked(d, IDC_MONO));
    EXPECT_EQ(Items(d, IDC_SAMPLE_SIZE), (std::vector<std::string>{"2 bit", "3 bit", "4 bit"}));
    EXPECT_EQ(Selected(d, IDC_SAMPLE_SIZE), "2 bit");
    EXPECT_EQ(zt::ControlText(d, IDC_PER_SECOND), PerSecond(2000, 2));
    Choose(d, IDC_COMPRESSION, "PCM");
    EXPECT_TRUE(Enabled(d, IDC_STEREO));
    EXPECT_EQ(Selected(d, IDC_SAMPLE_RATE), "8,000 Hz");
    EXPECT_EQ(Selected(d, IDC_SAMPLE_SIZE), "8 bit");
    EXPECT_EQ(zt::ControlText(d, IDC_PER_SECOND), PerSecond(8000, 8));

    Choose(d, IDC_COMPRESSION, "RELP");
    zt::Click(d, IDOK);
  });
  Run(r);
  EXPECT_EQ(r.wFormatTag, 53);
  EXPECT_EQ(r.nChannels, 1);
  EXPECT_EQ(r.nSamplesPerSec, 8000u);
  EXPECT_EQ(r.nAvgBytesPerSec, 1650u);
  // The blocks are 33 bytes, and 1650 / 33 makes 50 of them a second. The record has only whole
  // bits, so 1.65 is stored as 2.
  EXPECT_EQ(r.nBlockAlign, 33);
  EXPECT_EQ(r.wBitsPerSample, 2);
  EXPECT_EQ(r.cbSize, 0);
  EXPECT_EQ(r.extraData, 0x5A5A);  // RELP has no extra word to write
}

// CBN_SELCHANGE also arrives when the user picks the item already selected. The dialog must then
// keep rate, size and channels, while a real change resets them.
TEST_F(FormatDialogTest, ReselectingTheSameCompressionKeepsTheChoice) {
  WaveFormatRecord r = Record(1, 2, 22050, 16);
  zt::ReplyWith([&](HWND d) {
    // A fill asks the device about formats through WC_IN_OPEN, so an unchanged counter proves that
    // no refill took place.
    int before = VirtualWaveCallCount(WC_IN_OPEN);
    Choose(d, IDC_COMPRESSION, "PCM");
    EXPECT_EQ(VirtualWaveCallCount(WC_IN_OPEN), before);  // no new fill
    EXPECT_EQ(Selected(d, IDC_SAMPLE_RATE), "22,050 Hz");
    EXPECT_EQ(Selected(d, IDC_SAMPLE_SIZE), "16 bit");
    EXPECT_TRUE(Checked(d, IDC_STEREO));
    EXPECT_EQ(zt::ControlText(d, IDC_PER_SECOND), PerSecond(88200, 86));
    // Another compression: Mono and the first accepted rate and size.
    Choose(d, IDC_COMPRESSION, "A-Law");
    EXPECT_TRUE(Checked(d, IDC_MONO));
    EXPECT_FALSE(Checked(d, IDC_STEREO));
    EXPECT_EQ(Selected(d, IDC_SAMPLE_RATE), "8,000 Hz");
    EXPECT_EQ(Selected(d, IDC_SAMPLE_SIZE), "8 bit");
    zt::Click(d, IDOK);
  });
  Run(r);
  EXPECT_EQ(r.wFormatTag, 6);
  EXPECT_EQ(r.nChannels, 1);
  EXPECT_EQ(r.nSamplesPerSec, 8000u);
  EXPECT_EQ(r.wBitsPerSample, 8);
  EXPECT_EQ(r.nAvgBytesPerSec, 8000u);
}

// Checks a format with an extra word. The record starts with 0x1111 in extraData, so the 0 found
// at the end was written by the dialog, together with the count of 2 in cbSize.
TEST_F(FormatDialogTest, DviStereoAt22050FourBits) {
  WaveFormatRecord r = Record(1, 1, 8000, 8, 8000, 1, 0, 0x1111);
  zt::ReplyWith([&](HWND d) {
    Choose(d, IDC_COMPRESSION, "DVI ADPCM");
    Choose(d, IDC_SAMPLE_RATE, "22,050 Hz");
    Choose(d, IDC_SAMPLE_SIZE, "4 bit");
    zt::Click(d, IDC_STEREO);  // a real click checks it and clears Mono
    EXPECT_TRUE(Checked(d, IDC_STEREO));
    EXPECT_FALSE(Checked(d, IDC_MONO));
    EXPECT_EQ(zt::ControlText(d, IDC_PER_SECOND), PerSecond(22050, 22));
    EXPECT_EQ(zt::ControlText(d, IDC_PER_MINUTE), PerMinute(1323000, 1292));
    zt::Click(d, IDOK);
  });
  Run(r);
  EXPECT_EQ(r.wFormatTag, 0x11);
  EXPECT_EQ(r.nChannels, 2);
  EXPECT_EQ(r.nSamplesPerSec, 22050u);
  // 22050 samples of 4 bits on 2 channels are 22050 * 2 * 4 / 8 = 22050 bytes a second, and one
  // sample of both channels fills a single byte, hence the block align of 1.
  EXPECT_EQ(r.nAvgBytesPerSec, 22050u);
  EXPECT_EQ(r.nBlockAlign, 1);
  EXPECT_EQ(r.wBitsPerSample, 4);
  EXPECT_EQ(r.cbSize, 2);
  EXPECT_EQ(r.extraData, 0);
}

// Only a change of compression needs the device; the other controls just redo the arithmetic. From
// 44100 Hz at 8 bits the rate doubles with 16 bits to 88200 and again with Stereo to 176400 bytes
// per second.
TEST_F(FormatDialogTest, RatesSizesAndChannelsOnlyRecomputeTheReadouts) {
  WaveFormatRecord r = Record(1, 1, 8000, 8);
  zt::ReplyWith([&](HWND d) {
    int before = VirtualWaveCallCount(WC_IN_OPEN);
    Choose(d, IDC_SAMPLE_RATE, "44,100 Hz");
    EXPECT_EQ(zt::ControlText(d, IDC_PER_SECOND), PerSecond(44100, 43));
    Choose(d, IDC_SAMPLE_SIZE, "16 bit");
    EXPECT_EQ(zt::ControlText(d, IDC_PER_SECOND), PerSecond(88200, 86));
    zt::Click(d, IDC_STEREO);
    EXPECT_EQ(zt::ControlText(d, IDC_PER_SECOND), PerSecond(176400, 172));
    EXPECT_EQ(zt::ControlText(d, IDC_PER_MINUTE), PerMinute(10584000, 10336));
    zt::Click(d, IDC_MONO);
    EXPECT_EQ(zt::ControlText(d, IDC_PER_SECOND), PerSecond(88200, 86));
    EXPECT_EQ(VirtualWaveCallCount(WC_IN_OPEN), before);
    // Other notifications of the lists change nothing.
    SendMessage(d, WM_COMMAND, IDC_SAMPLE_RATE,
                MAKELPARAM(GetDlgItem(d, IDC_SAMPLE_RATE), CBN_DROPDOWN));
    // Losing the focus is not a choice. If the handler ignored the code in the high word, this
    // would count as a selection.
    SendMessage(d, WM_COMMAND, IDC_COMPRESSION,
                MAKELPARAM(GetDlgItem(d, IDC_COMPRESSION), CBN_KILLFOCUS));
    EXPECT_EQ(zt::ControlText(d, IDC_PER_SECOND), PerSecond(88200, 86));
    EXPECT_EQ(VirtualWaveCallCount(WC_IN_OPEN), before);
    zt::Click(d, IDC_STEREO);
    zt::Click(d, IDOK);
  });
  Run(r);
  EXPECT_EQ(r.nSamplesPerSec, 44100u);
  EXPECT_EQ(r.wBitsPerSample, 16);
  EXPECT_EQ(r.nChannels, 2);
  EXPECT_EQ(r.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(r.nBlockAlign, 4);
}

// Cancel drops what was picked in the dialog but still rebuilds the derived fields from the
// record's original tag, channels, rate and size. The record therefore comes in with a wrong
// average, align and count to see them corrected.
TEST_F(FormatDialogTest, CancelKeepsTheChoiceButRecomputesTheRest) {
  WaveFormatRecord r = Record(1, 1, 8000, 8, 12345, 7, 9, 0x7777);
  zt::ReplyWith([&](HWND d) {
    Choose(d, IDC_COMPRESSION, "DVI ADPCM");
    zt::Click(d, IDC_STEREO);
    zt::Click(d, IDCANCEL);
  });
  Run(r);
  EXPECT_EQ(r.wFormatTag, 1);
  EXPECT_EQ(r.nChannels, 1);
  EXPECT_EQ(r.nSamplesPerSec, 8000u);
  EXPECT_EQ(r.wBitsPerSample, 8);
  EXPECT_EQ(r.nAvgBytesPerSec, 8000u);
  EXPECT_EQ(r.nBlockAlign, 1);
  EXPECT_EQ(r.cbSize, 0);
  // PCM writes no extra word, so the caller's value survives even though cbSize is set to 0.
  EXPECT_EQ(r.extraData, 0x7777);
  // Escape and the system menu's Close are Cancel too.
  r = Record(1, 2, 44100, 16, 1, 1);
  // This reply leaves the dialog open with another compression chosen; the Escape queued after it
  // does the closing.
  zt::ReplyWith([&](HWND d) { Choose(d, IDC_COMPRESSION, "CVSD"); });
  zt::ReplyKey(VK_ESCAPE);
  Run(r);
  EXPECT_EQ(r.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(r.nBlockAlign, 4);
  zt::ReplyWith([&](HWND d) { SendMessage(d, WM_CLOSE, 0, 0); });
  Run(r);
  EXPECT_EQ(r.wFormatTag, 1);
  EXPECT_EQ(r.nSamplesPerSec, 44100u);
}

// Help is a message to the owner, not a way out: the dialog must stay up and usable after it.
TEST_F(FormatDialogTest, HelpAsksTheOwnerAndLeavesTheDialogOpen) {
  WaveFormatRecord r = Record(1, 1, 8000, 8);
  HWND dialog = 0;
  zt::ReplyWith([&](HWND d) {
    dialog = d;
    zt::Click(d, IDC_FORMAT_HELP);
    // A failed ASSERT inside a reply leaves only that lambda, so the next reply still runs and
    // closes the dialog.
    ASSERT_EQ(g_ownerCommands.size(), 1u);
    EXPECT_EQ(g_ownerCommands[0].id, 1u);
    // The dialog passes its own handle as the control, with FORMAT_HELP_NOTIFY as the code.
    EXPECT_EQ(g_ownerCommands[0].control, d);
    EXPECT_EQ(g_ownerCommands[0].code, FORMAT_HELP_NOTIFY);
  });
  zt::ReplyWith([&](HWND d) {
    EXPECT_EQ(d, dialog);  // still the same dialog
    EXPECT_TRUE(IsWindowVisible(d));
    zt::Click(d, IDOK);
  });
  Run(r);
  EXPECT_FALSE(IsWindow(dialog));
  // Still one command: closing with OK sends the owner nothing further.
  EXPECT_EQ(g_ownerCommands.size(), 1u);
  // The help command number is the caller's.
  g_ownerCommands.clear();
  zt::ReplyWith([&](HWND d) {
    zt::Click(d, IDC_FORMAT_HELP);
    zt::Click(d, IDOK);
  });
  ChooseRecordingFormat(owner, 77, &r, sizeof r);
  ASSERT_EQ(g_ownerCommands.size(), 1u);
  EXPECT_EQ(g_ownerCommands[0].id, 77u);
}

// The device takes stereo formats when asked but reports one input channel, and that report
// decides. A stereo record opens as Mono, and Stereo must stay disabled through each refill, also
// for compressions that allow two channels.
TEST_F(FormatDialogTest, MonoOnlyDevice) {
  VirtualWaveSetInputChannels(1);
  WaveFormatRecord r = Record(1, 2, 44100, 16, 176400, 4);
  zt::ReplyWith([&](HWND d) {
    EXPECT_TRUE(Checked(d, IDC_MONO));
    EXPECT_FALSE(Checked(d, IDC_STEREO));
    EXPECT_FALSE(Enabled(d, IDC_STEREO));
    EXPECT_EQ(zt::ControlText(d, IDC_PER_SECOND), PerSecond(88200, 86));
    Choose(d, IDC_COMPRESSION, "OKI ADPCM");
    EXPECT_FALSE(Enabled(d, IDC_STEREO));
    Choose(d, IDC_COMPRESSION, "PCM");
    EXPECT_FALSE(Enabled(d, IDC_STEREO));
    // Coming back to PCM put the lists on their first rows, so rate and size have to be chosen
    // again before OK.
    Choose(d, IDC_SAMPLE_RATE, "44,100 Hz");
    Choose(d, IDC_SAMPLE_SIZE, "16 bit");
    zt::Click(d, IDOK);
  });
  Run(r);
  EXPECT_EQ(r.nChannels, 1);
  EXPECT_EQ(r.nAvgBytesPerSec, 88200u);
  EXPECT_EQ(r.nBlockAlign, 2);
}

TEST_F(FormatDialogTest, DeviceAcceptingOnlySomeRates) {
  // Given in reverse on purpose of the comparison below: the list follows the dialog's own table,
  // not the order in which the device names its formats.
  Accept({{WAVE_FORMAT_PCM, 0, 22050, 0}, {WAVE_FORMAT_PCM, 0, 11025, 0}});
  const std::vector<std::string> listed = {"11,025 Hz", "22,050 Hz"};  // in table order
  WaveFormatRecord r = Record(1, 1, 8000, 8);
  zt::ReplyWith([&](HWND d) {
    EXPECT_EQ(Items(d, IDC_COMPRESSION), std::vector<std::string>{"PCM"});
    EXPECT_EQ(Items(d, IDC_SAMPLE_RATE), listed);
    // The record's 8000 Hz is refused by the device and so is not listed; the selection falls to
    // the first row that is.
    EXPECT_EQ(Selected(d, IDC_SAMPLE_RATE), "11,025 Hz");
    EXPECT_EQ(zt::ControlText(d, IDC_PER_SECOND), PerSecond(11025, 11));
    zt::Click(d, IDOK);
  });
  Run(r);
  EXPECT_EQ(r.nSamplesPerSec, 11025u);
  EXPECT_EQ(r.nAvgBytesPerSec, 11025u);
  // A rate the device takes opens selected.
  r = Record(1, 2, 22050, 16);
  zt::ReplyWith([&](HWND d) {
    EXPECT_EQ(Selected(d, IDC_SAMPLE_RATE), "22,050 Hz");
    EXPECT_TRUE(Checked(d, IDC_STEREO));
    zt::Click(d, IDOK);
  });
  Run(r);
  EXPECT_EQ(r.nSamplesPerSec, 22050u);
  EXPECT_EQ(r.nAvgBytesPerSec, 88200u);
}

// The device takes one single combination, and the record asks for another in all four respects.
// The lists shrink to one row each.
TEST_F(FormatDialogTest, DeviceAcceptingOnlyEightBitMonoPcmAt11025) {
  Accept({{WAVE_FORMAT_PCM, 1, 11025, 8}});
  WaveFormatRecord r = Record(7, 2, 44100, 16);  // Mu-Law, which it refuses
  zt::ReplyWith([&](HWND d) {
    EXPECT_EQ(Items(d, IDC_COMPRESSION), std::vector<std::string>{"PCM"});
    EXPECT_EQ(Selected(d, IDC_COMPRESSION), "PCM");
    EXPECT_EQ(Items(d, IDC_SAMPLE_RATE), std::vector<std::string>{"11,025 Hz"});
    EXPECT_EQ(Items(d, IDC_SAMPLE_SIZE), std::vector<std::string>{"8 bit"});
    // Stereo comes from the capability record, which says two channels.
    EXPECT_TRUE(Enabled(d, IDC_STEREO));
    // The record came with two channels and Stereo is available, so Mono is clicked explicitly
    // before OK.
    zt::Click(d, IDC_MONO);
    zt::Click(d, IDOK);
  });
  Run(r);
  EXPECT_EQ(r.wFormatTag, 1);
  EXPECT_EQ(r.nChannels, 1);
  EXPECT_EQ(r.nSamplesPerSec, 11025u);
  EXPECT_EQ(r.wBitsPerSample, 8);
  EXPECT_EQ(r.nAvgBytesPerSec, 11025u);
}

// Nothing learned about the device may be carried over: the lists are probed afresh at each
// opening and each change of compression. The counts also pin how early a walk stops, because a
// probe ends at the first combination the device takes.
TEST_F(FormatDialogTest, EveryFillProbesAgain) {
  WaveFormatRecord r = Record(1, 1, 8000, 8);
  // A device that takes everything: one query per entry, rate and size.
  int perEntry = COMPRESSION_COUNT;
  // With everything accepted the first try succeeds each time: 8 compressions, 4 rates and 2 sizes
  // make 14 queries on opening, and choosing CVSD costs 8 + 6 + 1 = 15.
  int opening = perEntry + RowCount(StandardRates) + RowCount(WholeByteSizes);
  int cvsd = perEntry + RowCount(CvsdRates) + RowCount(CvsdSizes);
  // The second round must cost as much as the first, which it would not if the answers were
  // remembered.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    // The driver's counters keep running, so the test works with differences from a starting
    // value.
    int start = VirtualWaveCallCount(WC_IN_OPEN);
    int caps = VirtualWaveCallCount(WC_IN_GETDEVCAPS);
    zt::ReplyWith([&](HWND d) {
      EXPECT_EQ(VirtualWaveCallCount(WC_IN_OPEN) - start, opening);
      EXPECT_EQ(VirtualWaveCallCount(WC_IN_GETDEVCAPS) - caps, 1);
      int before = VirtualWaveCallCount(WC_IN_OPEN);
      Choose(d, IDC_COMPRESSION, "CVSD");
      EXPECT_EQ(VirtualWaveCallCount(WC_IN_OPEN) - before, cvsd);
      // The capabilities are read once per fill: once on opening, and again for CVSD.
      EXPECT_EQ(VirtualWaveCallCount(WC_IN_GETDEVCAPS) - caps, 2);
      zt::Click(d, IDCANCEL);
    });
    Run(r);
  }

  // A device that takes only 8-bit mono PCM at 11025 Hz: every refused
  // entry costs all its combinations; PCM costs what its walks reach.
  Accept({{WAVE_FORMAT_PCM, 1, 11025, 8}});
  int refused = 0;
  for (int i = 1; i < COMPRESSION_COUNT; i++) {
    const CompressionEntry& e = CompressionTable[i];
    // A refused entry is tried in all its combinations before it is given up; CVSD with 2 channel
    // counts, 6 rates and 1 size costs 12.
    refused += RowCount(e.channels) * RowCount(e.rates) * RowCount(e.sizes);
  }
  // The walk tries sizes innermost, then rates, then channels, so the accepted combination is the
  // third one tried.
  const int pcmAny = 3;                   // mono: 8000 at 8 and 16 bits, then 11025 at 8
  // A refused rate costs 4 queries, 2 channel counts by 2 sizes. That makes 13 for the rate list.
  const int pcmRates = 4 + 1 + 4 + 4;     // only 11025 stops early (at its first try)
  // Here the walk goes over rates for each channel count: 8 bits is accepted in mono on the second
  // rate, while 16 bits fails on both channel counts at all 4 rates. That makes 10.
  const int pcmSizes = 2 + 2 * 4;         // 8 bits: 8000, 11025; 16 bits: everything
  int start = VirtualWaveCallCount(WC_IN_OPEN);
  zt::ReplyWith([&](HWND d) {
    // In all 105 + 3 + 13 + 10 = 131 queries.
    EXPECT_EQ(VirtualWaveCallCount(WC_IN_OPEN) - start, refused + pcmAny + pcmRates + pcmSizes);
    zt::Click(d, IDOK);
  });
  Run(r);
  // The sum above follows the table, so this line states the cost per entry in plain numbers;
  // changing an entry's channels, rates or sizes means updating it.
  EXPECT_EQ(refused, 12 + 16 + 16 + 24 + 24 + 1 + 12);
}

// With no usable format there is nothing to build a record from, so OK and Cancel both leave it
// alone. The odd average, align and count would be corrected by an ordinary Cancel, which makes
// any rewrite visible here.
TEST_F(FormatDialogTest, DeviceAcceptingNothing) {
  Accept({});
  WaveFormatRecord r = Record(1, 1, 8000, 8, 12345, 7, 3, 0x4444);
  const WaveFormatRecord before = r;
  for (int button : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(button);
    zt::ReplyWith([&](HWND d) {
      EXPECT_TRUE(Items(d, IDC_COMPRESSION).empty());
      EXPECT_TRUE(Items(d, IDC_SAMPLE_RATE).empty());
      EXPECT_TRUE(Items(d, IDC_SAMPLE_SIZE).empty());
      EXPECT_FALSE(Enabled(d, IDC_MONO));
      EXPECT_FALSE(Enabled(d, IDC_STEREO));
      EXPECT_EQ(zt::ControlText(d, IDC_PER_SECOND),
                "The audio input device accepts none of these formats.");
      EXPECT_EQ(zt::ControlText(d, IDC_PER_MINUTE), "");
      // Stray notifications find nothing to act on.
      SendMessage(d, WM_COMMAND, IDC_COMPRESSION,
                  MAKELPARAM(GetDlgItem(d, IDC_COMPRESSION), CBN_SELCHANGE));
      SendMessage(d, WM_COMMAND, IDC_SAMPLE_RATE,
                  MAKELPARAM(GetDlgItem(d, IDC_SAMPLE_RATE), CBN_SELCHANGE));
      // Stereo is disabled and would ignore a mouse click, so its notification is sent straight to
      // the dialog.
      SendMessage(d, WM_COMMAND, IDC_STEREO, MAKELPARAM(GetDlgItem(d, IDC_STEREO), BN_CLICKED));
      EXPECT_EQ(zt::ControlText(d, IDC_PER_SECOND),
                "The audio input device accepts none of these formats.");
      zt::Click(d, button);
    });
    Run(r);
    EXPECT_TRUE(SameBytes(r, before));
  }
}

// Where the table has no match for some part of the record, Cancel returns the record byte for
// byte and recomputes nothing, unlike Cancel on a known format. The parts that do match still
// guide the selection: three channels at 22050 Hz opens on 22,050 Hz, while 48000 Hz falls back to
// the first rate.
TEST_F(FormatDialogTest, CancelOnARecordTheTableDoesNotKnow) {
  struct Case {
    const char* what;
    WaveFormatRecord record;
    const char* opensOn;  // the rate selected
  };
  const Case cases[] = {
      {"unknown tag", Record(2, 1, 8000, 4, 4096, 256, 32, 0x0101), "8,000 Hz"},
      {"unknown rate", Record(1, 1, 48000, 16, 96000, 2), "8,000 Hz"},
      {"three channels", Record(1, 3, 22050, 8, 66150, 3), "22,050 Hz"},
      {"no bits", Record(1, 1, 11025, 0, 1, 1), "11,025 Hz"},
      {"no channels", Record(1, 0, 11025, 8, 1, 1), "11,025 Hz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaveFormatRecord r = c.record;
    zt::ReplyWith([&](HWND d) {
      // The controls follow the first listed items where the record has none.
      EXPECT_EQ(Selected(d, IDC_COMPRESSION), "PCM");
      EXPECT_EQ(Selected(d, IDC_SAMPLE_RATE), c.opensOn);
      EXPECT_TRUE(Checked(d, IDC_MONO) || Checked(d, IDC_STEREO));
      EXPECT_NE(zt::ControlText(d, IDC_PER_SECOND).find("Per second:"), std::string::npos);
      zt::Click(d, IDCANCEL);
    });
    Run(r);
    EXPECT_TRUE(SameBytes(r, c.record));
    // OK builds a whole record from what the controls showed.
    zt::ReplyButton(IDOK);
    // Run again on the record that Cancel left untouched, so OK starts from the same unknown
    // format.
    Run(r);
    EXPECT_EQ(r.wFormatTag, 1);
    // FindValueRow gives -1 for a value not in the table, so this asks for a channel count of one
    // or two, whatever the record held before.
    EXPECT_NE(FindValueRow(MonoStereoChannels, r.nChannels), -1);
    EXPECT_NE(r.wBitsPerSample, 0);
    EXPECT_EQ(r.nAvgBytesPerSec, WholeByteAvg(r.nSamplesPerSec, r.nChannels, r.wBitsPerSample));
  }
}

// The size argument limits what may be written. Sixteen bytes reach through wBitsPerSample; cbSize
// begins right behind them.
TEST_F(FormatDialogTest, ShortRecordsAreNotWrittenPastTheirSize) {
  // The caller's size decides: a 16-byte record gets no count, even for
  // a compression whose rule writes the extra word.
  struct {
    WaveFormatRecord r;
    BYTE guard[4];
  } buf;
  std::memset(&buf, 0xEE, sizeof buf);
  buf.r = Record(0x11, 1, 8000, 4);
  // Set after the assignment, because Record fills both fields with 0. With a full-size record DVI
  // ADPCM would write 2 and 0 here.
  buf.r.cbSize = 0xEEEE;
  buf.r.extraData = 0xEEEE;
  zt::ReplyWith([&](HWND d) {
    EXPECT_EQ(Selected(d, IDC_COMPRESSION), "DVI ADPCM");
    EXPECT_EQ(Selected(d, IDC_SAMPLE_SIZE), "4 bit");
    zt::Click(d, IDOK);
  });
  ChooseRecordingFormat(owner, 1, &buf.r, 16);
  EXPECT_EQ(buf.r.nAvgBytesPerSec, 4000u);
  EXPECT_EQ(buf.r.nBlockAlign, 1);
  EXPECT_EQ(buf.r.cbSize, 0xEEEE);
  EXPECT_EQ(buf.r.extraData, 0xEEEE);
  // A missing record is refused without a dialog.
  ChooseRecordingFormat(owner, 1, nullptr, 20);
  EXPECT_EQ(zt::ModalHistory().size(), 1u);
}

// Drives the dialog with real keys and clicks instead of sent notifications. Keys and checks are
// queued alternately, so each check sees the state the key before it left.
TEST_F(FormatDialogTest, KeyboardAndMouseReachTheReactions) {
  WaveFormatRecord r = Record(1, 1, 8000, 8);
  // The keys go through the dialog's own loop, as typing does.  The focus
  // starts on the compression list: Down chooses the next entry.
  zt::ReplyKey(VK_DOWN);
  zt::ReplyWith([&](HWND d) {
    EXPECT_EQ(Selected(d, IDC_COMPRESSION), "CVSD");
    EXPECT_EQ(Selected(d, IDC_SAMPLE_RATE), "14,400 Hz");
    EXPECT_EQ(zt::ControlText(d, IDC_PER_SECOND), PerSecond(1800, 2));
  });
  // Tab to the rate list; Down picks the next rate.
  zt::ReplyKey(VK_TAB);
  zt::ReplyKey(VK_DOWN);
  zt::ReplyWith([&](HWND d) {
    EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_SAMPLE_RATE));
    EXPECT_EQ(Selected(d, IDC_SAMPLE_RATE), "19,200 Hz");
    // 19200 / 8 = 2400 bytes for one channel; the Stereo click below doubles it to 4800.
    EXPECT_EQ(zt::ControlText(d, IDC_PER_SECOND), PerSecond(2400, 2));
    zt::Click(d, IDC_STEREO);
    EXPECT_EQ(zt::ControlText(d, IDC_PER_SECOND), PerSecond(4800, 5));
  });
  zt::ReplyKey(VK_RETURN);  // OK is the default
  Run(r);
  EXPECT_EQ(r.wFormatTag, 5);
  EXPECT_EQ(r.nSamplesPerSec, 19200u);
  EXPECT_EQ(r.nChannels, 2);
  EXPECT_EQ(r.nAvgBytesPerSec, 4800u);
  // Two channels of 1 bit are a quarter of a byte, so CVSD's block align does not come from
  // channels times bits as it does for PCM.
  EXPECT_EQ(r.nBlockAlign, 2048);
}

// A combo box's drop-down list, a pop-up window of its own: the window
// where the combo says its list is.
HWND DroppedList(HWND combo) {
  RECT r;
  // The rectangle is in screen coordinates, as WindowFromPoint needs. The list must be dropped
  // before this is called: otherwise the point may hit the dialog or another window, which is why
  // callers also check that the result is visible and not the dialog.
  if (SendMessage(combo, CB_GETDROPPEDCONTROLRECT, 0, (LPARAM)&r) != TRUE) return 0;
  return WindowFromPoint(POINT{r.left + 4, (r.top + r.bottom) / 2});
}

TEST_F(FormatDialogTest, LooksRight) {
  WaveFormatRecord r = Record(1, 1, 8000, 8);
  zt::ReplyWith([&](HWND d) {
    // Lets pending paint messages run before pixels are read.
    zt::RunUntilIdle();
    EXPECT_TRUE(zt::SavePng(d, "format_dialog.png"));
    RECT c;
    GetClientRect(d, &c);
    // Light grey face, the raised frame: white along the top, grey along the bottom.
    EXPECT_EQ(zt::Pixel(GetDlgItem(d, IDC_PER_SECOND), 20, -6), RGB(192, 192, 192));
    EXPECT_EQ(zt::Pixel(d, c.right / 2, 0), RGB(255, 255, 255));
    EXPECT_EQ(zt::Pixel(d, c.right / 2, c.bottom - 1), RGB(128, 128, 128));
    // Sunken black-and-white frames 2 pixels around both read-outs, which
    // are light grey inside.
    for (int id : {IDC_PER_SECOND, IDC_PER_MINUTE}) {
      HWND ro = GetDlgItem(d, id);
      RECT rc;
      GetClientRect(ro, &rc);
      EXPECT_EQ(zt::Pixel(ro, -2, rc.bottom / 2), RGB(0, 0, 0)) << id;
      EXPECT_EQ(zt::Pixel(ro, rc.right / 2, -2), RGB(0, 0, 0)) << id;
      EXPECT_EQ(zt::Pixel(ro, rc.right / 2, rc.bottom + 2), RGB(255, 255, 255)) << id;
      EXPECT_EQ(zt::Pixel(ro, rc.right + 2, rc.bottom / 2), RGB(255, 255, 255)) << id;
      // Near the top right corner, clear of the text, so the background is what gets read.
      EXPECT_EQ(zt::Pixel(ro, rc.right - 2, 1), RGB(192, 192, 192)) << id;
    }
    // The tab in the read-out is expanded: the number starts well right of
    // the label, not one space after it.
    HWND ro = GetDlgItem(d, IDC_PER_SECOND);
    HDC dc = GetDC(ro);
    // Measures the label alone and with one space after it. The second width is where the number
    // would start if the tab were drawn as a plain space.
    SIZE label = {}, spaced = {};
    GetTextExtentPoint(dc, "Per second:", 11, &label);
    GetTextExtentPoint(dc, "Per second: ", 12, &spaced);
    ReleaseDC(ro, dc);
    int firstDark = -1;
    RECT rc;
    GetClientRect(ro, &rc);
    // Scans column by column from just past that spot, which keeps the label's own letters out of
    // the search, and stops at the first pixel that is not background.
    for (int x = spaced.cx + 2; x < rc.right && firstDark < 0; x++)
      for (int y = 0; y < rc.bottom; y++)
        if (zt::Pixel(ro, x, y) != RGB(192, 192, 192)) {
          firstDark = x;
          break;
        }
    // If nothing was drawn there, firstDark is still -1 and this fails too.
    EXPECT_GT(firstDark, label.cx + 8);
    // Covering and uncovering repaints the frames too.
    InvalidateRect(d, nullptr, TRUE);
    // InvalidateRect only marks the area; the repaint happens when the message loop runs.
    zt::RunUntilIdle();
    EXPECT_EQ(zt::Pixel(ro, -2, 3), RGB(0, 0, 0));
    EXPECT_EQ(zt::Pixel(d, c.right / 2, 0), RGB(255, 255, 255));
    // The lists are light grey too, closed and dropped.
    HWND rates = GetDlgItem(d, IDC_SAMPLE_RATE);
    EXPECT_EQ(zt::Pixel(rates, 3, 8), RGB(192, 192, 192));
    zt::Click(d, IDC_COMPRESSION);
    EXPECT_TRUE(zt::SavePng(d, "format_dialog_open.png"));
    HWND list = DroppedList(GetDlgItem(d, IDC_COMPRESSION));
    ASSERT_TRUE(list && IsWindowVisible(list) && list != d);
    RECT lr;
    GetClientRect(list, &lr);
    EXPECT_EQ(zt::Pixel(list, lr.right / 2, lr.bottom - 3), RGB(192, 192, 192));
    // Closes the dropped list and not the dialog, which the next click still needs.
    zt::PressKey(VK_ESCAPE);
    zt::Click(d, IDCANCEL);
  });
  Run(r);
}

// Each drop-down list opens with all its rows and no scroll bar (the
// template's 40 and 30 units gave two and a half), and CVSD's six rates
// all show too.
TEST_F(FormatDialogTest, EachListShowsAllItsRows) {
  // CVSD is chosen for its list lengths: six rates and a single size, next to the eight
  // compressions.
  WaveFormatRecord r = Record(5, 1, 19200, 1);
  std::vector<std::pair<int, int>> seen;  // rows the list is tall enough for, rows it holds
  std::vector<bool> scrolls;
  zt::ReplyWith([&](HWND d) {
    for (int id : {IDC_COMPRESSION, IDC_SAMPLE_RATE, IDC_SAMPLE_SIZE}) {
      HWND combo = GetDlgItem(d, id);
      zt::Click(d, id);
      HWND list = DroppedList(combo);
      ASSERT_TRUE(list && list != d && IsWindowVisible(list)) << id;
      if (id == IDC_COMPRESSION) {
        EXPECT_TRUE(zt::SavePng(d, "format_dialog_compression_open.png"));
      }
      RECT lr, field;
      GetWindowRect(list, &lr);
      GetWindowRect(combo, &field);
      EXPECT_EQ(lr.top, field.bottom) << id;
      int ih = (int)SendMessage(combo, CB_GETITEMHEIGHT, 0, 0);
      // Two pixels are taken off for the list's top and bottom border. The division drops a partly
      // visible row, so a list with room for two and a half rows would count as 2 and not match
      // its contents.
      seen.push_back({(lr.bottom - lr.top - 2) / ih, (int)SendMessage(combo, CB_GETCOUNT, 0, 0)});
      bool bar = false;
      // A scroll bar would be a visible child window of the list, so looking through the children
      // is enough.
      for (HWND c = GetWindow(list, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        bar = bar || IsWindowVisible(c);
      scrolls.push_back(bar);
      zt::PressKey(VK_ESCAPE);
      EXPECT_FALSE(IsWindowVisible(list)) << id;
    }
    zt::Click(d, IDCANCEL);
  });
  Run(r);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{8, 8}, {6, 6}, {1, 1}}));
  EXPECT_EQ(scrolls, (std::vector<bool>{false, false, false}));
}

// The dialog is wider than the main window: centred over an owner near
// any screen edge it is pushed back wholly onto the screen.
TEST_F(FormatDialogTest, StaysWhollyOnTheScreenOverAnOwnerAtItsEdges) {
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  const struct {
    const char* what;
    int x, y;
  } places[] = {
      {"left edge", 10, 10}, {"right edge", sw - 240, 200}, {"bottom", 300, sh - 60},
      {"partly off the top left", -100, -50},
  };
  for (const auto& p : places) {
    // At 250 pixels the owner is narrower than the dialog, so centring alone would push the dialog
    // past the edge. At sw - 240 the owner itself reaches 10 pixels beyond the right of the
    // screen.
    MoveWindow(owner, p.x, p.y, 250, 120, TRUE);
    zt::RunUntilIdle();
    // Starts as all zeros: if the dialog never opened, the width check below fails, although the
    // four screen checks would pass.
    RECT w{}, o;
    GetWindowRect(owner, &o);
    zt::ReplyWith([&](HWND d) {
      GetWindowRect(d, &w);
      zt::Click(d, IDCANCEL);
    });
    WaveFormatRecord r = Record(1, 1, 8000, 8);
    Run(r);
    // The condition that gives the screen checks their meaning.
    EXPECT_GT(w.right - w.left, o.right - o.left) << p.what << ": wider than its owner";
    EXPECT_GE(w.left, 0) << p.what;
    EXPECT_GE(w.top, 0) << p.what;
    EXPECT_LE(w.right, sw) << p.what;
    EXPECT_LE(w.bottom, sh) << p.what;
  }
}

}  // namespace
