// The edit panel (dialog 302, class classWaveEdit): its creation with the
// view over the placeholder, the read-outs rewritten from the view's
// notifications, the routing of the devices' and the timer's messages to
// the transport, the buttons' clicks passed on to the main window, the
// control colours and the 3D frames drawn after every paint.
#include "panel/EditPanel.h"

#include <cstring>

#include "core/ErrorTables.h"
#include "core/FormatKind.h"
#include "core/Messages.h"
#include "document/TempFiles.h"
#include "panel/BistateButton.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/mmsystem/mmsystem.h"
#include "core/Decoration.h"
#include "resources/ErrorCodes.h"
#include "transport/Transport.h"
#include "view/WaveformView.h"
#include "wavefile/WaveFile.h"

#define READOUT_TEXT RGB(0, 0, 128)
#define PANEL_EXTRA_BYTES 34

WORD DisplayMode = 0;
SHORT PanelCount = 0;

namespace {

HBRUSH PanelBrush = 0;       // the control-colour brush, from WM_INITDIALOG to WM_DESTROY
HBRUSH ClassBrush = 0;       // the class background, while the class is registered
HINSTANCE ClassInstance = 0;

const int Readouts[] = {IDC_POSITION_TEXT, IDC_SEL_START_TEXT, IDC_SEL_END_TEXT, IDC_STATUS_LINE,
                        IDC_LENGTH_TEXT};

BOOL RegisterPanelClass(HINSTANCE inst) {
  HBRUSH brush = CreateSolidBrush(LIGHT_GREY);
  WNDCLASS wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = EditPanelProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = PANEL_EXTRA_BYTES;
  wc.hInstance = inst;
  wc.hIcon = 0;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.hbrBackground = brush;
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = EDIT_PANEL_CLASS;
  if (!RegisterClass(&wc)) {
    if (brush) DeleteObject(brush);
    return FALSE;
  }
  if (ClassBrush) DeleteObject(ClassBrush);
  ClassBrush = brush;
  ClassInstance = inst;
  return TRUE;
}

void UnregisterPanelClass() {
  if (!UnregisterClass(EDIT_PANEL_CLASS, ClassInstance)) return;
  if (ClassBrush) DeleteObject(ClassBrush);
  ClassBrush = 0;
  ClassInstance = 0;
}

void SetReadout(HWND panel, int id, DWORD offset) {
  char text[32];
  SetDlgItemText(panel, id, FormatPosition(EditState, text, offset));
}

// The open input device's position in bytes; FALSE when it cannot say.
BOOL InputPosition(DWORD* bytes) {
  MMTIME t = {};
  t.wType = TIME_BYTES;
  if (waveInGetPosition(EditState.hWaveIn, &t, sizeof t) != MMSYSERR_NOERROR) return FALSE;
  if (t.wType == TIME_BYTES) {
    *bytes = t.u.cb;
    return TRUE;
  }
  // A device that can count only samples: whole sample blocks of the format.
  WORD align = 0;
  if (t.wType == TIME_SAMPLES)
    align = FormatRecordWord(EditState.lpFormat, EditState.formatSize, WFR_BLOCKALIGN);
  if (!align) return FALSE;
  *bytes = t.u.sample * align;
  return TRUE;
}

void OnViewNotification(HWND panel, WORD code) {
  WaveEditState& ws = EditState;
  switch (code) {
    case WVN_SELCHANGE: {
      DWORD start = 0, end = 0;
      GetViewSelection(ws.hView, &start, &end);
      SetReadout(panel, IDC_SEL_END_TEXT, end);
      SetReadout(panel, IDC_SEL_START_TEXT, start);
      break;
    }
    case WVN_POSCHANGE: {
      // The view only tells its owner; the position bar is the transport's.
      UpdatePositionScrollBar(GetViewPosition(ws.hView));
      DWORD position = 0;
      if (ws.hWaveIn) {
        if (!InputPosition(&position)) position = 0;
      } else {
        position = GetViewPosition(ws.hView);
      }
      SetReadout(panel, IDC_POSITION_TEXT, position);
      HWND bar = GetDlgItem(panel, IDC_POSITION_BAR);
      if (bar) SetScrollPos(bar, SB_CTL, (int)(position / (scrollUnit ? scrollUnit : 1)), TRUE);
      break;
    }
    case WVN_DATACHANGE:
      if (ws.hWaveIn) {
        DWORD recorded;
        if (InputPosition(&recorded)) SetReadout(panel, IDC_LENGTH_TEXT, recorded);
      } else {
        SetReadout(panel, IDC_LENGTH_TEXT, ws.dataLength);
        KeepRecordingInputReady(TRUE);  // in the format the next recording will use
      }
      break;
  }
}

void InitPanel(HWND panel) {
  HWND position = GetDlgItem(panel, IDC_POSITION_BAR);
  if (position) SetScrollRange(position, SB_CTL, 0, 100, FALSE);
  HWND volume = GetDlgItem(panel, IDC_VOLUME_BAR);
  if (volume) SetScrollRange(volume, SB_CTL, 0, 31, FALSE);
  volumePos = (WORD)(31 - GetVolumeLevel());
  if (volume) SetScrollPos(volume, SB_CTL, volumePos, TRUE);
  if (!PanelBrush) PanelBrush = CreateSolidBrush(LIGHT_GREY);
  static const struct {
    int button;
    WORD face;
  } faces[] = {{IDC_BUTTON_REWIND, IDB_FACE_REWIND},
               {IDC_BUTTON_PLAY, IDB_FACE_PLAY},
               {IDC_BUTTON_PAUSE, IDB_FACE_PAUSE},
               {IDC_BUTTON_STOP, IDB_FACE_STOP},
               {IDC_BUTTON_RECORD, IDB_FACE_RECORD}};
  for (const auto& f : faces) SendDlgItemMessage(panel, f.button, BIM_SETBITMAP, f.face, 0);
}

void PaintPanel(HWND panel) {
  WaveEditState& ws = EditState;
  PAINTSTRUCT ps;
  BeginPaint(panel, &ps);
  DWORD start = 0, end = 0;
  GetViewSelection(ws.hView, &start, &end);
  SetReadout(panel, IDC_LENGTH_TEXT, ws.dataLength);
  SetReadout(panel, IDC_POSITION_TEXT, GetViewPosition(ws.hView));
  SetReadout(panel, IDC_SEL_START_TEXT, start);
  SetReadout(panel, IDC_SEL_END_TEXT, end);
  EndPaint(panel, &ps);
  // The frames go on after the controls have painted themselves.
  PostMessage(panel, WEM_DRAWFRAMES, 0, 0);
}

void DrawPanelFrames(HWND panel) {
  DrawBevel(panel, -1, 4, BEVEL_GREY_SHADOW, BEVEL_RAISED);
  for (int id : Readouts) DrawBevel(panel, id, 1, BEVEL_BLACK_SHADOW, BEVEL_SUNKEN);
}

LRESULT ControlColor(HWND panel, HDC dc, HWND control, WORD kind, WPARAM wParam, LPARAM lParam) {
  switch (kind) {
    case CTLCOLOR_STATIC:
      if ((SHORT)GetDlgCtrlID(control) != -1) SetTextColor(dc, READOUT_TEXT);
      SetBkColor(dc, LIGHT_GREY);
      return PanelBrush;
    case CTLCOLOR_MSGBOX:
    case CTLCOLOR_EDIT:
    case CTLCOLOR_BTN:
    case CTLCOLOR_DLG:
      SetBkColor(dc, LIGHT_GREY);
      return PanelBrush;
  }
  return DefDlgProc(panel, WM_CTLCOLOR, wParam, lParam);
}

}  // namespace

LPSTR FormatPosition(const WaveEditState& ws, LPSTR buffer, DWORD offset) {
  if (DisplayMode == 1) {
    // Unsigned: a document past 2 GB still shows its true offsets.
    wsprintfn(buffer, 16, "%0lu", offset);
    return buffer;
  }
  // Hundredths of a second, truncated, from the rate and the block (the
  // average field is a writer's estimate, often wrong); the display runs
  // modulo one hour.
  uint64_t hundredths = 0;
  FormatHundredths(ws.lpFormat, ws.formatSize, offset, &hundredths);
  int t = (int)(hundredths % 360000);
  int len = wsprintfn(buffer, 16, "%02d:", t / 6000);
  wsprintfn(buffer + len, 16 - len, "%02d.%02d", (t % 6000) / 100, (t % 6000) % 100);
  return buffer;
}

LRESULT EditPanelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      InitPanel(hwnd);
      return 1;
    case WM_PAINT:
      PaintPanel(hwnd);
      return 0;
    case WM_CTLCOLOR:
      return ControlColor(hwnd, (HDC)wParam, (HWND)LOWORD(lParam), HIWORD(lParam), wParam, lParam);
    case WM_COMMAND:
      // Only the view (id 0) speaks to the panel; its code is in the low half.
      if (wParam == 0) OnViewNotification(hwnd, LOWORD(lParam));
      return 0;
    case WM_TIMER:
      if (wParam == TRANSPORT_TIMER) OnTransportTimer();
      return 0;
    case WM_HSCROLL:
      OnPositionScroll((WORD)wParam, LOWORD(lParam), (HWND)HIWORD(lParam));
      return 0;
    case WM_VSCROLL:
      OnVolumeScroll((WORD)wParam, LOWORD(lParam), (HWND)HIWORD(lParam));
      return 0;
    case MM_WOM_DONE:
      OnPlaybackBufferDone((WAVEHDR*)lParam);
      return 0;
    case MM_WOM_CLOSE:
      OnPlaybackClosed();
      return 0;
    case MM_WIM_DATA:
      OnRecordBufferDone((WAVEHDR*)lParam);
      return 0;
    case MM_WIM_CLOSE:
      OnRecordClosed();
      return 0;
    case BIM_CLICKED:
      SendMessage(GetParent(hwnd), WM_COMMAND, wParam, lParam);
      return 0;
    case WEM_DRAWFRAMES:
      DrawPanelFrames(hwnd);
      return 0;
    case WM_DESTROY:
      if (PanelBrush) DeleteObject(PanelBrush);
      PanelBrush = 0;
      return 0;
  }
  return DefDlgProc(hwnd, msg, wParam, lParam);
}

WORD CreateEditPanel(HWND parent, WORD panelId) {
  WaveEditState& ws = EditState;
  ws.panelId = panelId;
  ws.hwndParent = parent;
  ws.dataLength = 0;
  ws.hData = 0;
  ws.hWaveOut = 0;
  ws.hWaveIn = 0;
  ws.TransportState = 0;
  // No handles of an earlier panel may be reached while this one is made.
  ws.hwndPanel = 0;
  ws.hView = 0;

  HINSTANCE inst = (HINSTANCE)GetWindowWord(parent, GWW_HINSTANCE);
  if (!inst) inst = ZEL_HINSTANCE;
  if (PanelCount == 0) {
    if (!RegisterPanelClass(inst)) LastError = ERR_CLASS;
    RegisterBistateClass(inst);  // stays registered from the first panel on
  }

  HWND panel = CreateDialog(inst, IDD_EDIT_PANEL, parent, nullptr);
  if (!panel) {
    LastError = ERR_CREATE_WINDOW;
    return 0;
  }
  ws.hwndPanel = panel;
  LastError = 0;
  ShowWindow(panel, SW_SHOWNORMAL);
  UpdateWindow(panel);

  RECT place = {0, 0, 0, 0};
  if (HWND placeholder = GetDlgItem(panel, IDC_VIEW_PLACE)) {
    GetWindowRect(placeholder, &place);
    POINT tl = {place.left, place.top}, br = {place.right, place.bottom};
    ScreenToClient(panel, &tl);
    ScreenToClient(panel, &br);
    place = {tl.x, tl.y, br.x, br.y};
  }
  ws.hView = CreateWaveformView(panel, place.left, place.top, place.right - place.left,
                                place.bottom - place.top, 0, 0, 0);
  if (!ws.hView) {
    DestroyWindow(panel);
    ws.hwndPanel = 0;
    LastError = TakeViewError();
    return 0;
  }
  PanelCount++;
  ShowIdleStatus();
  // The input stream gets going now, long before the first Record.
  KeepRecordingInputReady(TRUE);
  return 1;
}

void DestroyEditPanel() {
  WaveEditState& ws = EditState;
  StopTransport();
  KeepRecordingInputReady(FALSE);
  DestroyWaveformView(ws.hView);
  ws.hView = 0;
  if (ws.hwndPanel) DestroyWindow(ws.hwndPanel);
  // Only a panel that was made is counted off, so a failed creation does
  // not leave the count below zero.
  if (ws.hwndPanel && PanelCount > 0 && --PanelCount == 0) UnregisterPanelClass();
  ws.hwndPanel = 0;
  DeleteTempFiles();
}
