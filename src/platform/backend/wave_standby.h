// What the capture drivers (pulse, sdl) share about their input standby:
// the one stream a driver keeps running between takes (waveInStandby), and
// when a stream's format serves a recording.
#pragma once

#include "platform/mmsystem/wavedrv.h"

// A stream opened in `a` records `b` as it is.
inline bool SameStreamFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
  return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels &&
         a.nSamplesPerSec == b.nSamplesPerSec && a.wBitsPerSample == b.wBitsPerSample;
}

// waveInStandby for a driver that keeps one standby stream in `slot` (a
// stream with a `format`): a null format withdraws the standby (`drop`);
// where the driver keeps none (`wanted` false) it is not supported; a
// standby in the same format that `usable` says still runs stays;
// otherwise `open` (format) replaces it and gives the call's result.
template <class S, class Usable, class Drop, class Open>
MMRESULT AskStandby(S* slot, bool& asked, const WAVEFORMATEX* f, bool wanted, Usable usable, Drop drop, Open open) {
  if (!f) {
    asked = false;
    drop();
    return MMSYSERR_NOERROR;
  }
  if (!wanted) return MMSYSERR_NOTSUPPORTED;
  asked = true;
  if (slot && usable(slot) && SameStreamFormat(slot->format, *f)) return MMSYSERR_NOERROR;
  return open(*f);
}
