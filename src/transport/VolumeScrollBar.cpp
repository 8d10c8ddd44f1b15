// The volume scroll bar of the edit panel: 32 steps from the top (loudest)
// to the bottom (silent), kept in the output volume of device 0.
#include "core/EditState.h"
#include "platform/mmsystem/mmsystem.h"
#include "platform/user/user.h"
#include "transport/Transport.h"

WORD volumePos = 0;

WORD GetVolumeLevel() {
  DWORD volume = 0;
  if (waveOutGetVolume(0, &volume) != MMSYSERR_NOERROR) return 31;
  return (WORD)(LOWORD(volume) >> 11);
}

void SetVolumeBarFromDevice() {
  volumePos = (WORD)(31 - GetVolumeLevel());
  HWND panel = EditState.hwndPanel;
  HWND bar = panel ? GetDlgItem(panel, IDC_VOLUME_BAR) : 0;
  if (bar) SetScrollPos(bar, SB_CTL, volumePos, TRUE);
}

void OnVolumeScroll(WORD code, WORD thumb, HWND bar) {
  int pos = volumePos;
  switch (code) {
    case SB_LINEUP: pos -= 1; break;
    case SB_LINEDOWN: pos += 1; break;
    case SB_PAGEUP: pos -= 7; break;
    case SB_PAGEDOWN: pos += 7; break;
    case SB_THUMBTRACK: pos = thumb; break;
    case SB_TOP: pos = 0; break;
    case SB_BOTTOM: pos = 31; break;
    default: return;  // SB_THUMBPOSITION, SB_ENDSCROLL
  }
  if (pos < 0) pos = 0;
  if (pos > 31) pos = 31;
  if (pos == volumePos) return;
  volumePos = (WORD)pos;
  DWORD word = (DWORD)(31 - pos) * 2048;  // 0xF800 at the top, 0 at the bottom
  waveOutSetVolume(0, word | (word << 16));
  HWND panel = EditState.hwndPanel;
  if (!bar && panel) bar = GetDlgItem(panel, IDC_VOLUME_BAR);
  if (bar) SetScrollPos(bar, SB_CTL, volumePos, TRUE);
  if (panel) UpdateWindow(panel);
}
