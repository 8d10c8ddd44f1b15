// The "Default Recording Format" dialog (template 303): lists only what the
// input device accepts, probed afresh at every fill, shows what a second
// and a minute take in the chosen format, and rebuilds the caller's record
// from the committed choice whenever it closes.
#include <cstring>

#include "core/FormatKind.h"
#include "core/Messages.h"
#include "format/Format.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "core/Decoration.h"
#include "resources/ResourceIds.h"

FormatSelection CommittedSelection = {-1, -1, -1, -1};

namespace {

// What the controls show while the dialog is open.
FormatSelection WorkingSelection = {-1, -1, -1, -1};

// Where the Help button's request goes; kept until the next opening.
HWND HelpOwner = 0;
UINT HelpCommand = 0;

// The dialog's light-grey brush, alive while the dialog is.
HBRUSH FormatBrush = 0;

const UINT FormatGreyKinds =
    DECOR_MSGBOX | DECOR_EDIT | DECOR_LISTBOX | DECOR_BTN | DECOR_DLG | DECOR_STATIC;

// Shown in place of the read-outs when the device takes nothing we offer.
const char kNoFormatLine[] = "The audio input device accepts none of these formats.";

const CompressionEntry* EntryOf(int c) {
  return c >= 0 && c < COMPRESSION_COUNT ? &CompressionTable[c] : nullptr;
}

// Whether every index names a real row of its list (the end row is none),
// so that a record can be built from the selection.
bool Complete(const FormatSelection& s) {
  const CompressionEntry* e = EntryOf(s.compression);
  if (!e) return false;
  return s.channelRow >= 0 && s.channelRow < RowCount(e->channels) && s.rateRow >= 0 &&
         s.rateRow < RowCount(e->rates) && s.sizeRow >= 0 && s.sizeRow < RowCount(e->sizes);
}

FormatSelection SelectionFromRecord(const BYTE* record, UINT size) {
  FormatSelection s = {-1, -1, -1, -1};
  s.compression = (SHORT)FindCompressionByTag(FormatRecordWord(record, size, WFR_TAG));
  const CompressionEntry* e = EntryOf(s.compression);
  if (!e) return s;
  s.channelRow = (SHORT)FindValueRow(e->channels, FormatRecordWord(record, size, WFR_CHANNELS));
  s.rateRow = (SHORT)FindRateRow(e->rates, FormatRecordDword(record, size, WFR_RATE));
  s.sizeRow = (SHORT)FindValueRow(e->sizes, FormatRecordWord(record, size, WFR_BITS));
  return s;
}

// The text of the selected item of a list (empty when none).
void SelectedText(HWND dialog, int id, char (&text)[128]) {
  text[0] = '\0';
  LRESULT item = SendDlgItemMessage(dialog, id, CB_GETCURSEL, 0, 0);
  if (item == CB_ERR) return;
  LRESULT len = SendDlgItemMessage(dialog, id, CB_GETLBTEXTLEN, (WPARAM)item, 0);
  if (len == CB_ERR || len >= (LRESULT)sizeof text) return;
  SendDlgItemMessage(dialog, id, CB_GETLBTEXT, (WPARAM)item, (LPARAM)text);
}

// Lists the accepted rows of one list, selecting the first listed one, or
// row `want` when it is listed.  Returns the row selected, -1 when none.
template <typename Row, typename Accepts>
int FillList(HWND dialog, int id, const Row* rows, int want, Accepts accepts) {
  SendDlgItemMessage(dialog, id, CB_RESETCONTENT, 0, 0);
  int chosen = -1;
  if (!rows) return chosen;
  for (int i = 0; rows[i].value; i++) {
    if (!accepts(rows[i].value)) continue;
    LRESULT item = SendDlgItemMessage(dialog, id, CB_ADDSTRING, 0, (LPARAM)rows[i].label);
    if (item < 0) continue;
    if (chosen < 0 || i == want) {
      chosen = i;
      SendDlgItemMessage(dialog, id, CB_SETCURSEL, (WPARAM)item, 0);
    }
  }
  return chosen;
}

// Fills every control from the working selection, which then follows what
// ended up selected.
void FillControls(HWND dialog) {
  FormatSelection& w = WorkingSelection;

  SendDlgItemMessage(dialog, IDC_COMPRESSION, CB_RESETCONTENT, 0, 0);
  int chosen = -1;
  for (int i = 0; i < COMPRESSION_COUNT; i++) {
    if (!AcceptsAnyFormat(&CompressionTable[i])) continue;
    LRESULT item =
        SendDlgItemMessage(dialog, IDC_COMPRESSION, CB_ADDSTRING, 0, (LPARAM)CompressionTable[i].name);
    if (item < 0) continue;
    if (chosen < 0 || i == w.compression) {
      chosen = i;
      SendDlgItemMessage(dialog, IDC_COMPRESSION, CB_SETCURSEL, (WPARAM)item, 0);
    }
  }
  w.compression = (SHORT)chosen;
  const CompressionEntry* e = EntryOf(chosen);

  w.rateRow = (SHORT)FillList(dialog, IDC_SAMPLE_RATE, e ? e->rates : nullptr, w.rateRow,
                              [e](DWORD rate) { return AcceptsRate(e, rate); });
  w.sizeRow = (SHORT)FillList(dialog, IDC_SAMPLE_SIZE, e ? e->sizes : nullptr, w.sizeRow,
                              [e](WORD bits) { return AcceptsSize(e, bits); });

  HWND mono = GetDlgItem(dialog, IDC_MONO);
  HWND stereo = GetDlgItem(dialog, IDC_STEREO);
  if (!e) {
    // Nothing to record with: no channel choice either.
    w.channelRow = -1;
    CheckDlgButton(dialog, IDC_MONO, 0);
    CheckDlgButton(dialog, IDC_STEREO, 0);
    EnableWindow(mono, FALSE);
    EnableWindow(stereo, FALSE);
    return;
  }
  EnableWindow(mono, TRUE);
  if (DeviceHasStereo() && RowCount(e->channels) > 1) {
    // A record with a channel count the list lacks opens on Mono.
    if (w.channelRow != 0 && w.channelRow != 1) w.channelRow = 0;
    EnableWindow(stereo, TRUE);
    CheckRadioButton(dialog, IDC_MONO, IDC_STEREO, w.channelRow == 1 ? IDC_STEREO : IDC_MONO);
  } else {
    w.channelRow = 0;
    CheckRadioButton(dialog, IDC_MONO, IDC_STEREO, IDC_MONO);
    EnableWindow(stereo, FALSE);
  }
}

// Shows the bytes of one second and one minute in the working selection.
void UpdateReadouts(HWND dialog) {
  const FormatSelection& w = WorkingSelection;
  if (w.compression < 0) {
    SetDlgItemText(dialog, IDC_PER_SECOND, kNoFormatLine);
    SetDlgItemText(dialog, IDC_PER_MINUTE, "");
    return;
  }
  if (!Complete(w)) {
    SetDlgItemText(dialog, IDC_PER_SECOND, "");
    SetDlgItemText(dialog, IDC_PER_MINUTE, "");
    return;
  }
  const CompressionEntry* e = EntryOf(w.compression);
  DWORD perSecond = e->avgBytes(e->rates[w.rateRow].value, e->channels[w.channelRow].value,
                                e->sizes[w.sizeRow].value);
  DWORD perMinute = perSecond * 60;
  char format[128], text[128];
  FetchString(IDS_PER_SECOND, format);
  wsprintf(text, format, (int)(LONG)perSecond, (int)(WORD)((perSecond + 511) / 1024));
  SetDlgItemText(dialog, IDC_PER_SECOND, text);
  FetchString(IDS_PER_MINUTE, format);
  wsprintf(text, format, (int)(LONG)perMinute, (int)(WORD)((perMinute + 511) / 1024));
  SetDlgItemText(dialog, IDC_PER_MINUTE, text);
}

void OnCommand(HWND dialog, WORD id, WORD code) {
  FormatSelection& w = WorkingSelection;
  const CompressionEntry* e = EntryOf(w.compression);
  char text[128];
  switch (id) {
    case IDC_COMPRESSION: {
      if (code != CBN_SELCHANGE) return;
      SelectedText(dialog, IDC_COMPRESSION, text);
      int c = FindCompressionByName(text);
      if (c != w.compression || c == -1) {
        w = FormatSelection{(SHORT)c, 0, 0, 0};
        FillControls(dialog);
      }
      UpdateReadouts(dialog);
      return;
    }
    case IDC_SAMPLE_RATE:
      if (code != CBN_SELCHANGE || !e) return;
      SelectedText(dialog, IDC_SAMPLE_RATE, text);
      w.rateRow = (SHORT)FindRateByLabel(e->rates, text);
      UpdateReadouts(dialog);
      return;
    case IDC_SAMPLE_SIZE:
      if (code != CBN_SELCHANGE || !e) return;
      SelectedText(dialog, IDC_SAMPLE_SIZE, text);
      w.sizeRow = (SHORT)FindSizeByLabel(e->sizes, text);
      UpdateReadouts(dialog);
      return;
    case IDC_MONO:
    case IDC_STEREO:
      w.channelRow = IsDlgButtonChecked(dialog, IDC_STEREO) ? 1 : 0;
      UpdateReadouts(dialog);
      return;
    case IDOK:
      CommittedSelection = w;
      EndDialog(dialog, TRUE);
      return;
    case IDCANCEL:
      EndDialog(dialog, TRUE);
      return;
    case IDC_FORMAT_HELP:
      if (HelpOwner)
        SendMessage(HelpOwner, WM_COMMAND, (WPARAM)HelpCommand, MAKELPARAM(dialog, FORMAT_HELP_NOTIFY));
      return;
  }
}

}  // namespace

BOOL RecordingFormatDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      CenterDialog(dialog);
      if (!FormatBrush) FormatBrush = CreateSolidBrush(LIGHT_GREY);
      WorkingSelection = CommittedSelection;
      FillControls(dialog);
      UpdateReadouts(dialog);
      return TRUE;  // the focus goes to the first tab stop, the compression list
    case WM_CTLCOLOR:
      return (BOOL)DecorationCtlColor((HDC)wParam, HIWORD(lParam), FormatGreyKinds, FormatBrush);
    case WM_PAINT:
      PostMessage(dialog, WEM_DRAWFRAMES, 0, 0);
      return FALSE;  // the default painting runs
    case WEM_DRAWFRAMES:
      DrawBevel(dialog, -1, 4, BEVEL_GREY_SHADOW, BEVEL_RAISED);
      DrawBevel(dialog, IDC_PER_SECOND, 1, BEVEL_BLACK_SHADOW, BEVEL_SUNKEN);
      DrawBevel(dialog, IDC_PER_MINUTE, 1, BEVEL_BLACK_SHADOW, BEVEL_SUNKEN);
      return TRUE;
    case WM_COMMAND:
      OnCommand(dialog, (WORD)wParam, HIWORD(lParam));
      return TRUE;
    case WM_DESTROY:
      if (FormatBrush) DeleteObject(FormatBrush);
      FormatBrush = 0;
      return FALSE;
  }
  return FALSE;
}

void ChooseRecordingFormat(HWND owner, UINT helpCommand, void* record, UINT recordSize) {
  if (!record) return;
  BYTE* bytes = (BYTE*)record;
  HelpOwner = owner;
  HelpCommand = helpCommand;
  CommittedSelection = SelectionFromRecord(bytes, recordSize);
  WorkingSelection = CommittedSelection;
  HINSTANCE inst = owner ? (HINSTANCE)GetWindowWord(owner, GWW_HINSTANCE) : 0;
  DialogBox(inst ? inst : ZEL_HINSTANCE, IDD_RECORDING_FORMAT, owner, RecordingFormatDlgProc);
  // OK and Cancel alike: the record follows the committed choice.  When the
  // device offered nothing, or without a complete choice (a record the
  // table does not know), the record stays exactly as it came.
  if (WorkingSelection.compression >= 0 && Complete(CommittedSelection)) {
    const CompressionEntry* e = EntryOf(CommittedSelection.compression);
    BuildFormatRecord(e, &e->channels[CommittedSelection.channelRow],
                      &e->rates[CommittedSelection.rateRow], &e->sizes[CommittedSelection.sizeRow],
                      bytes, recordSize);
  }
}
