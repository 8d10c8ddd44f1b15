// The wave device core: handles, header flags and queues, notifications
// to the callback window and the error numbers of every waveOut/waveIn
// call.  The installed driver (wavedrv.h) only moves bytes and keeps time.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/mmsystem/wavedrv.h"
#include "platform/user/user.h"
#include "platform/user/windowcore.h"

namespace {

// ---- Default entries: a missing entry is never a null pointer ------------

void StubVoid() {}
UINT StubNumDevs(bool) { return 0; }
MMRESULT StubOutCaps(UINT, WAVEOUTCAPS*) { return MMSYSERR_NOTSUPPORTED; }
MMRESULT StubInCaps(UINT, WAVEINCAPS*) { return MMSYSERR_NOTSUPPORTED; }
MMRESULT StubQuery(bool, UINT, const WAVEFORMATEX*) { return MMSYSERR_NOTSUPPORTED; }
MMRESULT StubGetVolume(UINT, DWORD*) { return MMSYSERR_NOTSUPPORTED; }
MMRESULT StubSetVolume(UINT, DWORD) { return MMSYSERR_NOTSUPPORTED; }
MMRESULT StubDev(WaveDevice*) { return MMSYSERR_NOTSUPPORTED; }
void StubDevVoid(WaveDevice*) {}
MMRESULT StubPosition(WaveDevice*, DWORD*) { return MMSYSERR_NOTSUPPORTED; }
MMRESULT StubFilter(WaveCall) { return MMSYSERR_NOERROR; }
MMRESULT StubStandby(UINT, const WAVEFORMATEX*) { return MMSYSERR_NOTSUPPORTED; }
UINT StubPositionType(WaveDevice*) { return TIME_BYTES; }

WaveDriver Complete(const WaveDriver* in) {
  WaveDriver d = {};
  if (in) d = *in;
  if (!d.name) d.name = "none";
  if (!d.Deinit) d.Deinit = StubVoid;
  if (!d.GetNumDevs) d.GetNumDevs = StubNumDevs;
  if (!d.GetOutCaps) d.GetOutCaps = StubOutCaps;
  if (!d.GetInCaps) d.GetInCaps = StubInCaps;
  if (!d.QueryFormat) d.QueryFormat = StubQuery;
  if (!d.GetVolume) d.GetVolume = StubGetVolume;
  if (!d.SetVolume) d.SetVolume = StubSetVolume;
  if (!d.Open) d.Open = StubDev;
  if (!d.Close) d.Close = StubDevVoid;
  if (!d.Queued) d.Queued = StubDev;
  if (!d.Pause) d.Pause = StubDev;
  if (!d.Resume) d.Resume = StubDev;
  if (!d.Reset) d.Reset = StubDevVoid;
  if (!d.Sync) d.Sync = StubDevVoid;
  if (!d.GetPosition) d.GetPosition = StubPosition;
  if (!d.Filter) d.Filter = StubFilter;
  if (!d.Drain) d.Drain = StubDevVoid;
  if (!d.Standby) d.Standby = StubStandby;
  if (!d.PositionType) d.PositionType = StubPositionType;
  return d;
}

WaveDriver g_drv = Complete(nullptr);

// Open devices by handle - 1.  Touched on the GUI thread only.
std::vector<WaveDevice*> g_devices;

const DWORD kCallbackMask = 0x00070000L;

void Notify(WaveDevice* d, UINT msg, WAVEHDR* hdr) {
  if ((d->openFlags & kCallbackMask) == CALLBACK_WINDOW && d->callbackWindow)
    PostMessage(d->callbackWindow, msg, (WPARAM)d->handle, (LPARAM)hdr);
}

// Marks a header done and hands it back.  Called with the lock held, on
// whichever thread finished it.
void ReturnHeader(WaveDevice* d, WAVEHDR* hdr) {
  hdr->dwFlags = (hdr->dwFlags & ~(DWORD)WHDR_INQUEUE) | WHDR_DONE;
  hdr->lpNext = nullptr;
  Notify(d, d->input ? MM_WIM_DATA : MM_WOM_DONE, hdr);
}

WaveDevice* Lookup(uint16_t h, bool input) {
  if (h == 0 || h > g_devices.size()) return nullptr;
  WaveDevice* d = g_devices[h - 1];
  if (!d || d->input != input) return nullptr;
  return d;
}

bool DeviceInUse(bool input, UINT id) {
  for (WaveDevice* d : g_devices)
    if (d && d->input == input && d->deviceId == id) return true;
  return false;
}

// The device number a call names: WAVE_MAPPER picks device 0.
MMRESULT ResolveDevice(bool input, UINT device, UINT* id) {
  UINT n = g_drv.GetNumDevs(input);
  if (n == 0) return MMSYSERR_NODRIVER;
  if (device == WAVE_MAPPER) device = 0;
  if (device >= n) return MMSYSERR_BADDEVICEID;
  *id = device;
  return MMSYSERR_NOERROR;
}

void CloseEveryDevice();

MMRESULT Open(bool input, uint16_t* out, UINT device, const WAVEFORMATEX* fmt, uintptr_t callback,
              DWORD instance, DWORD flags) {
  MMRESULT rc = g_drv.Filter(input ? WC_IN_OPEN : WC_OUT_OPEN);
  if (rc) return rc;
  UINT id = 0;
  rc = ResolveDevice(input, device, &id);
  if (rc) return rc;
  if (!fmt) return MMSYSERR_INVALPARAM;
  DWORD cbType = flags & kCallbackMask;
  if (cbType != CALLBACK_NULL && cbType != CALLBACK_WINDOW) return MMSYSERR_INVALFLAG;
  // Only the 16 bytes every format shares go to the driver: a PCM record
  // may end there (no cbSize), and the drivers take no tag that needs
  // extra bytes.
  WAVEFORMATEX f = {};
  std::memcpy(&f, fmt, 16);
  rc = g_drv.QueryFormat(input, id, &f);
  // What the device cannot take as it is, the mapper may play as a format
  // it can, converting on the way.  A query goes the same way as the open.
  WaveMapPlan* plan = nullptr;
  if (rc == WAVERR_BADFORMAT && !input && device == WAVE_MAPPER) {
    plan = new WaveMapPlan;
    if (WaveMapPlanFor(fmt, plan) && std::memcmp(&plan->stream, &f, 16) != 0 &&
        g_drv.QueryFormat(false, id, &plan->stream) == MMSYSERR_NOERROR) {
      f = plan->stream;
      rc = MMSYSERR_NOERROR;
    } else {
      delete plan;
      plan = nullptr;
    }
  }
  std::unique_ptr<WaveMapPlan> planOwner(plan);
  if (rc) return rc;
  if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
  if (!out) return MMSYSERR_INVALPARAM;
  if (DeviceInUse(input, id) && !(input && g_drv.sharedInput)) return MMSYSERR_ALLOCATED;

  size_t slot = 0;
  while (slot < g_devices.size() && g_devices[slot]) slot++;
  if (slot >= 0xFFFF) return MMSYSERR_NOMEM;
  WaveDevice* d = new WaveDevice;
  d->handle = (uint16_t)(slot + 1);
  d->input = input;
  d->deviceId = id;
  d->format = f;
  d->callbackWindow = cbType == CALLBACK_WINDOW ? (HWND)callback : 0;
  d->instance = instance;
  d->openFlags = flags;
  if (plan && plan->kind != WAVE_CONV_NONE) d->conv = WaveConverterNew(*plan);
  rc = g_drv.Open(d);
  if (rc) {
    delete d;
    return rc;
  }
  if (slot == g_devices.size()) g_devices.push_back(nullptr);
  g_devices[slot] = d;
  UserAddThreadStop(CloseEveryDevice);
  *out = d->handle;
  Notify(d, input ? MM_WIM_OPEN : MM_WOM_OPEN, nullptr);
  return MMSYSERR_NOERROR;
}

// The platform's shut-down: every device still open is reset and closed,
// so no audio thread of a driver runs on (and posts) past it.  What it
// would tell its callback window is refused by then.
void CloseEveryDevice() {
  for (size_t i = g_devices.size(); i-- > 0;) {
    WaveDevice* d = i < g_devices.size() ? g_devices[i] : nullptr;
    if (!d) continue;
    HWAVEOUT h = d->handle;
    if (d->input) {
      waveInReset(h);
      waveInClose(h);
    } else {
      waveOutReset(h);
      waveOutClose(h);
    }
    if (i < g_devices.size() && g_devices[i] == d) {
      // Refused (a driver's fault filter): let go all the same.
      {
        std::lock_guard<std::mutex> g(d->lock);
        d->queue.clear();
      }
      g_drv.Close(d);
      g_devices[i] = nullptr;
      delete d;
    }
  }
  g_devices.clear();
}

MMRESULT Close(bool input, uint16_t h) {
  MMRESULT rc = g_drv.Filter(input ? WC_IN_CLOSE : WC_OUT_CLOSE);
  if (rc) return rc;
  WaveDevice* d = Lookup(h, input);
  if (!d) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> g(d->lock);
    g_drv.Sync(d);
    if (!d->queue.empty()) return WAVERR_STILLPLAYING;
  }
  // Not under the lock: the driver may wait here for its audio thread.
  g_drv.Close(d);
  g_devices[h - 1] = nullptr;
  while (!g_devices.empty() && !g_devices.back()) g_devices.pop_back();
  Notify(d, input ? MM_WIM_CLOSE : MM_WOM_CLOSE, nullptr);
  delete d;
  return MMSYSERR_NOERROR;
}

MMRESULT Prepare(bool input, uint16_t h, WAVEHDR* hdr, UINT size) {
  MMRESULT rc = g_drv.Filter(input ? WC_IN_PREPARE : WC_OUT_PREPARE);
  if (rc) return rc;
  WaveDevice* d = Lookup(h, input);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!hdr || size < sizeof(WAVEHDR) || (!hdr->lpData && hdr->dwBufferLength)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> g(d->lock);
  if (hdr->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  hdr->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT Unprepare(bool input, uint16_t h, WAVEHDR* hdr, UINT size) {
  MMRESULT rc = g_drv.Filter(input ? WC_IN_UNPREPARE : WC_OUT_UNPREPARE);
  if (rc) return rc;
  WaveDevice* d = Lookup(h, input);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!hdr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> g(d->lock);
  if (hdr->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  hdr->dwFlags &= ~(DWORD)WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

// waveOutWrite and waveInAddBuffer.
MMRESULT Queue(bool input, uint16_t h, WAVEHDR* hdr, UINT size) {
  MMRESULT rc = g_drv.Filter(input ? WC_IN_ADDBUFFER : WC_OUT_WRITE);
  if (rc) return rc;
  WaveDevice* d = Lookup(h, input);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!hdr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  {
    std::lock_guard<std::mutex> g(d->lock);
    if (!(hdr->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (hdr->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    g_drv.Sync(d);
    hdr->dwFlags = (hdr->dwFlags & ~(DWORD)WHDR_DONE) | WHDR_INQUEUE;
    hdr->lpNext = nullptr;
    if (input) hdr->dwBytesRecorded = 0;
    d->queue.push_back({hdr, 0, false});
  }
  rc = g_drv.Queued(d);
  if (rc) {
    std::lock_guard<std::mutex> g(d->lock);
    for (size_t i = d->queue.size(); i-- > d->cur;) {
      if (d->queue[i].hdr != hdr) continue;
      d->queue.erase(d->queue.begin() + (long)i);
      hdr->dwFlags &= ~(DWORD)WHDR_INQUEUE;
      break;
    }
  }
  return rc;
}

// The caller's bytes that `stream` bytes of the converted stream stand
// for: the header they fall in, and how far into it.
DWORD CallerBytesLocked(const WaveDevice* d, uint64_t stream) {
  const WaveConverter* c = d->conv;
  for (auto it = c->marks.rbegin(); it != c->marks.rend(); ++it) {
    if (it->stream0 > stream) continue;
    if (it->complete && stream >= it->streamEnd) return (DWORD)(it->source0 + it->length);
    return (DWORD)(it->source0 + WaveConvSourceWithin(c, stream - it->stream0, it->length));
  }
  return 0;
}

MMRESULT GetPosition(bool input, uint16_t h, MMTIME* t, UINT size) {
  MMRESULT rc = g_drv.Filter(input ? WC_IN_GETPOSITION : WC_OUT_GETPOSITION);
  if (rc) return rc;
  WaveDevice* d = Lookup(h, input);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!t || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  DWORD bytes = 0, callerBytes = 0;
  UINT kept = TIME_BYTES;
  {
    std::lock_guard<std::mutex> g(d->lock);
    g_drv.Sync(d);
    rc = g_drv.GetPosition(d, &bytes);
    kept = g_drv.PositionType(d);
    if (!rc) callerBytes = d->conv ? CallerBytesLocked(d, bytes) : bytes;
  }
  if (rc) return rc;
  // Samples and time come from the stream the driver moves (the same as
  // the caller's bytes without a conversion), bytes are the caller's.
  const WAVEFORMATEX& f = d->format;
  // A device that counts samples answers a query in bytes with samples.
  // Through the mapper the caller's bytes are known, and its samples
  // (ADPCM's) are no whole number of bytes: it is answered in bytes.
  if (t->wType == TIME_BYTES && kept == TIME_SAMPLES && !d->conv) t->wType = TIME_SAMPLES;
  switch (t->wType) {
    case TIME_SAMPLES:
      t->u.sample = f.nBlockAlign ? bytes / f.nBlockAlign : 0;
      break;
    case TIME_MS:
      t->u.ms = f.nAvgBytesPerSec ? (DWORD)((uint64_t)bytes * 1000 / f.nAvgBytesPerSec) : 0;
      break;
    default:  // bytes for TIME_BYTES and for any type the device does not keep
      t->wType = TIME_BYTES;
      t->u.cb = callerBytes;
      break;
  }
  return MMSYSERR_NOERROR;
}

}  // namespace

// ---- Driver installation and the helpers drivers call ---------------------

void WaveSetDriver(const WaveDriver* driver) {
  // A device left open is closed quietly: its headers are marked done and
  // nothing is posted, since its owner is not listening any more.
  for (WaveDevice*& d : g_devices) {
    if (!d) continue;
    {
      std::lock_guard<std::mutex> g(d->lock);
      for (WaveDevice::Entry& e : d->queue)
        e.hdr->dwFlags = (e.hdr->dwFlags & ~(DWORD)WHDR_INQUEUE) | WHDR_DONE;
      d->queue.clear();
      d->cur = 0;
    }
    g_drv.Close(d);
    delete d;
    d = nullptr;
  }
  g_devices.clear();
  g_drv.Deinit();
  g_drv = Complete(driver);
}

const char* WaveDriverName() { return g_drv.name; }

const char* WaveCallName(WaveCall call) {
  static const char* const names[WC_COUNT] = {
      "waveOutGetNumDevs", "waveOutGetDevCaps", "waveOutOpen", "waveOutClose",
      "waveOutPrepareHeader", "waveOutUnprepareHeader", "waveOutWrite", "waveOutPause",
      "waveOutRestart", "waveOutReset", "waveOutGetPosition", "waveOutGetVolume",
      "waveOutSetVolume", "waveInGetNumDevs", "waveInGetDevCaps", "waveInOpen",
      "waveInClose", "waveInPrepareHeader", "waveInUnprepareHeader", "waveInAddBuffer",
      "waveInStart", "waveInStop", "waveInReset", "waveInGetPosition"};
  return call >= 0 && call < WC_COUNT ? names[call] : "?";
}

bool WaveFormatConsistent(const WAVEFORMATEX* f) {
  if (!f || f->nChannels == 0 || f->nSamplesPerSec == 0) return false;
  if (f->wBitsPerSample == 0 || f->wBitsPerSample % 8) return false;
  DWORD align = (DWORD)f->nChannels * (f->wBitsPerSample / 8);
  return f->nBlockAlign == align && f->nAvgBytesPerSec == f->nSamplesPerSec * align;
}

namespace {

// The header being handed has given all it will.
void HeaderHandedLocked(WaveDevice* d) {
  WaveDevice::Entry& e = d->queue[d->cur];
  e.handed = true;
  e.doneTick = d->tick + d->doneDelay;
  d->cur++;
  d->curOffset = 0;
}

void ReturnDueLocked(WaveDevice* d) {
  while (!d->queue.empty() && d->queue.front().handed && d->queue.front().doneTick <= d->tick) {
    WAVEHDR* hdr = d->queue.front().hdr;
    d->queue.pop_front();
    d->cur--;
    ReturnHeader(d, hdr);
  }
}

// The pull through the mapper's conversion: each header's bytes are
// converted a unit at a time, as the driver asks for them; what is left of
// a unit waits for the next pull.  A tail shorter than a unit is not
// played.
size_t PullConvertedLocked(WaveDevice* d, size_t max, WaveSinkFn sink, void* ctx) {
  WaveConverter* c = d->conv;
  size_t handed = 0;
  while (d->cur < d->queue.size()) {
    WaveDevice::Entry& e = d->queue[d->cur];
    if (!c->headerOpen) {
      if (c->marks.size() >= 32) c->marks.pop_front();
      c->marks.push_back({d->position + handed, c->sourceDone, e.hdr->dwBufferLength, false, 0});
      c->headerOpen = true;
    }
    if (c->outPos < c->outLen) {
      if (handed >= max) break;
      size_t n = std::min(c->outLen - c->outPos, max - handed);
      sink(ctx, c->out.data() + c->outPos, n);
      c->outPos += n;
      handed += n;
      continue;
    }
    DWORD take = WaveConvTake(c, e.hdr->dwBufferLength - d->curOffset);
    if (take == 0) {
      WaveConvMark& m = c->marks.back();
      m.complete = true;
      m.streamEnd = d->position + handed;
      c->sourceDone += e.hdr->dwBufferLength;
      c->headerOpen = false;
      HeaderHandedLocked(d);
      continue;
    }
    if (handed >= max) break;
    c->outLen = WaveConvRun(c, (const BYTE*)e.hdr->lpData + d->curOffset, take);
    c->outPos = 0;
    d->curOffset += take;
  }
  d->position += handed;
  ReturnDueLocked(d);
  return handed;
}

}  // namespace

size_t WaveOutHeaderLeftLocked(const WaveDevice* d) {
  if (d->cur >= d->queue.size()) return 0;
  DWORD left = d->queue[d->cur].hdr->dwBufferLength - d->curOffset;
  if (!d->conv) return left;
  const WaveConverter* c = d->conv;
  return (c->outLen - c->outPos) + (size_t)WaveConvStreamBytes(c, left);
}

size_t WaveOutPullLocked(WaveDevice* d, size_t max, WaveSinkFn sink, void* ctx) {
  if (d->paused) return 0;
  if (d->conv) return PullConvertedLocked(d, max, sink, ctx);
  size_t handed = 0;
  while (d->cur < d->queue.size()) {
    WaveDevice::Entry& e = d->queue[d->cur];
    DWORD left = e.hdr->dwBufferLength - d->curOffset;
    size_t n = left < max - handed ? left : max - handed;
    if (n) {
      sink(ctx, (const BYTE*)e.hdr->lpData + d->curOffset, n);
      d->curOffset += (DWORD)n;
      handed += n;
    }
    if (d->curOffset < e.hdr->dwBufferLength) break;
    e.handed = true;
    e.doneTick = d->tick + d->doneDelay;
    d->cur++;
    d->curOffset = 0;
  }
  d->position += handed;
  // Headers due now (no delay) go back at once.
  while (!d->queue.empty() && d->queue.front().handed && d->queue.front().doneTick <= d->tick) {
    WAVEHDR* hdr = d->queue.front().hdr;
    d->queue.pop_front();
    d->cur--;
    ReturnHeader(d, hdr);
  }
  return handed;
}

void WaveOutTickLocked(WaveDevice* d) {
  d->tick++;
  while (!d->queue.empty() && d->queue.front().handed && d->queue.front().doneTick <= d->tick) {
    WAVEHDR* hdr = d->queue.front().hdr;
    d->queue.pop_front();
    d->cur--;
    ReturnHeader(d, hdr);
  }
}

bool WaveOutHasDataLocked(const WaveDevice* d) { return d->cur < d->queue.size(); }

size_t WaveInPushLocked(WaveDevice* d, size_t n, WaveSourceFn source, void* ctx) {
  if (!d->started) return 0;
  size_t stored = 0;
  for (;;) {
    // A full header (or an empty one) goes back before anything else.
    while (!d->queue.empty() && d->queue.front().hdr->dwBytesRecorded >= d->queue.front().hdr->dwBufferLength) {
      WAVEHDR* hdr = d->queue.front().hdr;
      d->queue.pop_front();
      ReturnHeader(d, hdr);
    }
    if (!n) break;
    if (d->queue.empty()) {
      source(ctx, nullptr, n);  // no buffer: the sound is lost, as on any device
      break;
    }
    WAVEHDR* hdr = d->queue.front().hdr;
    size_t k = std::min<size_t>(hdr->dwBufferLength - hdr->dwBytesRecorded, n);
    source(ctx, (BYTE*)hdr->lpData + hdr->dwBytesRecorded, k);
    hdr->dwBytesRecorded += (DWORD)k;
    stored += k;
    n -= k;
  }
  d->position += stored;
  return stored;
}

size_t WaveInSpaceLocked(const WaveDevice* d) {
  if (d->queue.empty()) return 0;
  const WAVEHDR* hdr = d->queue.front().hdr;
  return hdr->dwBufferLength - hdr->dwBytesRecorded;
}

// ---- Wave output ----------------------------------------------------------

UINT waveOutGetNumDevs() {
  if (g_drv.Filter(WC_OUT_GETNUMDEVS)) return 0;
  return g_drv.GetNumDevs(false);
}

MMRESULT waveOutGetDevCaps(UINT device, WAVEOUTCAPS* caps, UINT size) {
  MMRESULT rc = g_drv.Filter(WC_OUT_GETDEVCAPS);
  if (rc) return rc;
  UINT id = 0;
  rc = ResolveDevice(false, device, &id);
  if (rc) return rc;
  if (!caps || size == 0) return MMSYSERR_INVALPARAM;
  WAVEOUTCAPS c = {};
  rc = g_drv.GetOutCaps(id, &c);
  if (rc) return rc;
  std::memcpy(caps, &c, size < sizeof(c) ? size : sizeof(c));
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutOpen(HWAVEOUT* out, UINT device, const WAVEFORMATEX* format, uintptr_t callback,
                     DWORD instance, DWORD flags) {
  return Open(false, out, device, format, callback, instance, flags);
}

MMRESULT waveOutClose(HWAVEOUT h) { return Close(false, h); }

MMRESULT waveOutPrepareHeader(HWAVEOUT h, WAVEHDR* hdr, UINT size) { return Prepare(false, h, hdr, size); }

MMRESULT waveOutUnprepareHeader(HWAVEOUT h, WAVEHDR* hdr, UINT size) {
  return Unprepare(false, h, hdr, size);
}

MMRESULT waveOutWrite(HWAVEOUT h, WAVEHDR* hdr, UINT size) { return Queue(false, h, hdr, size); }

// Pause and restart change the core's state first, then tell the driver
// (which may start or stop its stream); a driver that fails is undone.
MMRESULT waveOutPause(HWAVEOUT h) {
  MMRESULT rc = g_drv.Filter(WC_OUT_PAUSE);
  if (rc) return rc;
  WaveDevice* d = Lookup(h, false);
  if (!d) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> g(d->lock);
    g_drv.Sync(d);
    if (d->paused) return MMSYSERR_NOERROR;
    d->paused = true;
  }
  rc = g_drv.Pause(d);
  if (rc) {
    std::lock_guard<std::mutex> g(d->lock);
    d->paused = false;
  }
  return rc;
}

MMRESULT waveOutRestart(HWAVEOUT h) {
  MMRESULT rc = g_drv.Filter(WC_OUT_RESTART);
  if (rc) return rc;
  WaveDevice* d = Lookup(h, false);
  if (!d) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> g(d->lock);
    g_drv.Sync(d);
    if (!d->paused) return MMSYSERR_NOERROR;
    d->paused = false;
  }
  rc = g_drv.Resume(d);
  if (rc) {
    std::lock_guard<std::mutex> g(d->lock);
    d->paused = true;
  }
  return rc;
}

MMRESULT waveOutReset(HWAVEOUT h) {
  MMRESULT rc = g_drv.Filter(WC_OUT_RESET);
  if (rc) return rc;
  WaveDevice* d = Lookup(h, false);
  if (!d) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> g(d->lock);
    g_drv.Sync(d);
    while (!d->queue.empty()) {
      WAVEHDR* hdr = d->queue.front().hdr;
      d->queue.pop_front();
      ReturnHeader(d, hdr);
    }
    d->cur = 0;
    d->curOffset = 0;
    d->position = 0;
    WaveConverterReset(d->conv);
  }
  g_drv.Reset(d);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetPosition(HWAVEOUT h, MMTIME* t, UINT size) { return GetPosition(false, h, t, size); }

MMRESULT waveOutGetVolume(UINT device, DWORD* volume) {
  MMRESULT rc = g_drv.Filter(WC_OUT_GETVOLUME);
  if (rc) return rc;
  UINT id = 0;
  rc = ResolveDevice(false, device, &id);
  if (rc) return rc;
  if (!volume) return MMSYSERR_INVALPARAM;
  return g_drv.GetVolume(id, volume);
}

MMRESULT waveOutSetVolume(UINT device, DWORD volume) {
  MMRESULT rc = g_drv.Filter(WC_OUT_SETVOLUME);
  if (rc) return rc;
  UINT id = 0;
  rc = ResolveDevice(false, device, &id);
  if (rc) return rc;
  return g_drv.SetVolume(id, volume);
}

// ---- Wave input -----------------------------------------------------------

UINT waveInGetNumDevs() {
  if (g_drv.Filter(WC_IN_GETNUMDEVS)) return 0;
  return g_drv.GetNumDevs(true);
}

MMRESULT waveInGetDevCaps(UINT device, WAVEINCAPS* caps, UINT size) {
  MMRESULT rc = g_drv.Filter(WC_IN_GETDEVCAPS);
  if (rc) return rc;
  UINT id = 0;
  rc = ResolveDevice(true, device, &id);
  if (rc) return rc;
  if (!caps || size == 0) return MMSYSERR_INVALPARAM;
  WAVEINCAPS c = {};
  rc = g_drv.GetInCaps(id, &c);
  if (rc) return rc;
  std::memcpy(caps, &c, size < sizeof(c) ? size : sizeof(c));
  return MMSYSERR_NOERROR;
}

MMRESULT waveInOpen(HWAVEIN* out, UINT device, const WAVEFORMATEX* format, uintptr_t callback,
                    DWORD instance, DWORD flags) {
  return Open(true, out, device, format, callback, instance, flags);
}

MMRESULT waveInClose(HWAVEIN h) { return Close(true, h); }

MMRESULT waveInPrepareHeader(HWAVEIN h, WAVEHDR* hdr, UINT size) { return Prepare(true, h, hdr, size); }

MMRESULT waveInUnprepareHeader(HWAVEIN h, WAVEHDR* hdr, UINT size) { return Unprepare(true, h, hdr, size); }

MMRESULT waveInAddBuffer(HWAVEIN h, WAVEHDR* hdr, UINT size) { return Queue(true, h, hdr, size); }

MMRESULT waveInStart(HWAVEIN h) {
  MMRESULT rc = g_drv.Filter(WC_IN_START);
  if (rc) return rc;
  WaveDevice* d = Lookup(h, true);
  if (!d) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> g(d->lock);
    g_drv.Sync(d);
    if (d->started) return MMSYSERR_NOERROR;
    d->started = true;  // before the stream starts, so its first bytes are kept
  }
  rc = g_drv.Resume(d);
  if (rc) {
    std::lock_guard<std::mutex> g(d->lock);
    d->started = false;
  }
  return rc;
}

// Stops recording; the header being filled goes back with what it holds,
// the empty ones stay queued for the next start.
MMRESULT waveInStop(HWAVEIN h) {
  MMRESULT rc = g_drv.Filter(WC_IN_STOP);
  if (rc) return rc;
  WaveDevice* d = Lookup(h, true);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (d->started) g_drv.Drain(d);
  {
    std::lock_guard<std::mutex> g(d->lock);
    g_drv.Sync(d);
    if (!d->started) return MMSYSERR_NOERROR;
    d->started = false;
    if (!d->queue.empty() && d->queue.front().hdr->dwBytesRecorded > 0) {
      WAVEHDR* hdr = d->queue.front().hdr;
      d->queue.pop_front();
      ReturnHeader(d, hdr);
    }
  }
  g_drv.Pause(d);  // the device has stopped for the program whatever the stream says
  return MMSYSERR_NOERROR;
}

MMRESULT waveInReset(HWAVEIN h) {
  MMRESULT rc = g_drv.Filter(WC_IN_RESET);
  if (rc) return rc;
  WaveDevice* d = Lookup(h, true);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (d->started) g_drv.Drain(d);
  {
    std::lock_guard<std::mutex> g(d->lock);
    g_drv.Sync(d);
    d->started = false;
    while (!d->queue.empty()) {
      WAVEHDR* hdr = d->queue.front().hdr;
      d->queue.pop_front();
      ReturnHeader(d, hdr);
    }
    d->position = 0;
  }
  g_drv.Reset(d);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInGetPosition(HWAVEIN h, MMTIME* t, UINT size) { return GetPosition(true, h, t, size); }

BOOL waveInCutShort(HWAVEIN h) {
  WaveDevice* d = Lookup(h, true);
  return d && d->cutShort ? TRUE : FALSE;
}

MMRESULT waveInStandby(UINT device, const WAVEFORMATEX* format) {
  UINT id = 0;
  MMRESULT rc = ResolveDevice(true, device, &id);
  if (rc) return rc;
  if (!format) return g_drv.Standby(id, nullptr);
  WAVEFORMATEX f = {};
  std::memcpy(&f, format, 16);
  rc = g_drv.QueryFormat(true, id, &f);
  if (rc) return rc;
  return g_drv.Standby(id, &f);
}
