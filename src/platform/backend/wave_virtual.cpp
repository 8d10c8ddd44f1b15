// The virtual wave driver: devices that play and record on the platform
// clock instead of a sound card, so tests can run a ten-second recording
// in an instant and check every byte that was played or recorded.
#include "platform/backend/wave_virtual.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/kernel/clock.h"

namespace {

// Moves sound by arithmetic on the platform clock: a device's byte rate and start time give the
// bytes due, and SyncLocked asks the core to move that many, with RecordPlayed keeping what is
// played and Capture making up what is recorded. NextDue tells the clock when a header will next
// fill or drain, and Fire then syncs the open devices. What a test sets up or reads back lives in
// globals shared by the devices, so it outlasts a close. VirtualWaveInstall resets those settings,
// so a test makes its own after it.
struct VDev {
  WaveDevice* d;
  bool running = false;   // bytes are moving with the clock
  uint64_t base = 0;      // `done` when the clock last started moving them
  uint64_t startUs = 0;   // clock time of that start
  uint64_t done = 0;      // bytes played or produced since open
};

// One planned failure: `skip` matching calls pass first, then one call gets `rc` and the entry is
// gone.
struct Failure {
  WaveCall call;
  MMRESULT rc;
  int skip;
};

UINT g_outputs = 1;
UINT g_inputs = 1;
WORD g_inChannels = 2;
std::vector<VirtualWaveFormat> g_formats[2];  // [input]
VirtualCaptureFn g_captureFn = nullptr;
uint64_t g_stallAfter = UINT64_MAX;
void* g_captureCtx = nullptr;
std::vector<BYTE> g_captureBytes;
bool g_captureFromBytes = false;
BYTE g_silence = 0x80;
std::vector<VirtualPlayed> g_played;
// Holds indexes rather than pointers, because g_played moves its records as it grows; the two must
// be cleared together.
std::unordered_map<const WAVEHDR*, size_t> g_playing;  // header -> its latest record
std::vector<Failure> g_failures;
int g_calls[WC_COUNT];
DWORD g_volume = 0xFFFFFFFF;
std::vector<VDev*> g_open;
int g_clockSource = 0;
uint64_t g_captured = 0;
UINT g_positionType = TIME_BYTES;

uint64_t Rate(const WaveDevice* d) { return d->format.nAvgBytesPerSec; }
uint64_t Align(const WaveDevice* d) { return d->format.nBlockAlign ? d->format.nBlockAlign : 1; }

// Bytes due at `now`: whole blocks only, as a device moves whole samples.
uint64_t DueAt(const VDev* v, uint64_t now) {
  if (now <= v->startUs) return v->base;
  // 128 bits keep the product of microseconds and byte rate from overflowing. At 88200 bytes a
  // second and 4-byte blocks, 1010 us gives 89 bytes, cut to 88.
  unsigned __int128 bytes = (unsigned __int128)(now - v->startUs) * Rate(v->d) / 1000000u;
  uint64_t b = (uint64_t)bytes;
  return v->base + b - b % Align(v->d);
}

// Clock time at which `target` bytes are due.
uint64_t TimeFor(const VDev* v, uint64_t target) {
  if (target <= v->base) return v->startUs;
  uint64_t delta = target - v->base;
  uint64_t a = Align(v->d);
  // Rounds up twice, to a whole block and then to a whole microsecond, so that DueAt at the
  // returned time covers `target`. At 88200 bytes a second and 4-byte blocks, 90 bytes become 92,
  // due after 1044 us; at 1043 us DueAt would still give 88 and the clock would wake too early.
  // The byte rate must not be zero.
  delta = (delta + a - 1) / a * a;
  unsigned __int128 us = ((unsigned __int128)delta * 1000000u + Rate(v->d) - 1) / Rate(v->d);
  return v->startUs + (uint64_t)us;
}

void StartMoving(VDev* v) {
  // A running device keeps its base: rebasing it would lose the part of a block that has built up
  // since the last whole one.
  if (v->running) return;
  v->running = true;
  v->base = v->done;
  v->startUs = ClockNowUs();
}

void RecordPlayed(void* ctx, const BYTE* bytes, size_t n) {
  VDev* v = (VDev*)ctx;
  const WAVEHDR* hdr = v->d->queue[v->d->cur].hdr;  // the run belongs to the header being handed
  auto it = g_playing.find(hdr);
  // A header queued before VirtualWaveClearPlayed has no record any more; it still plays, but its
  // bytes are not kept.
  if (it == g_playing.end()) return;
  std::vector<BYTE>& out = g_played[it->second].bytes;
  out.insert(out.end(), bytes, bytes + n);
}

void Capture(void* ctx, BYTE* dst, size_t n) {
  VDev* v = (VDev*)ctx;
  uint64_t offset = v->done;
  // Counted here and not in SyncLocked, and before the null check, so bytes that find no buffer
  // still use up their place in the source and leave a gap in what is recorded.
  v->done += n;
  g_captured = v->done;
  if (!dst) return;
  if (g_captureFromBytes) {
    size_t have = offset < g_captureBytes.size() ? g_captureBytes.size() - (size_t)offset : 0;
    size_t k = std::min(have, n);
    if (k) std::memcpy(dst, g_captureBytes.data() + offset, k);
    if (k < n) std::memset(dst + k, g_silence, n - k);
  } else if (g_captureFn) {
    g_captureFn(g_captureCtx, offset, dst, n);
  } else {
    // The default pattern repeats every 251 bytes, so data shifted by a power of two shows up:
    // offset 256 gives 5, not 0.
    for (size_t i = 0; i < n; i++) dst[i] = (BYTE)((offset + i) % 251);
  }
}

// Brings one device up to the clock.  Device lock held.
void SyncLocked(WaveDevice* d) {
  VDev* v = (VDev*)d->drv;
  if (!v || !v->running) {
    if (v && !d->input) WaveOutPullLocked(d, 0, RecordPlayed, v);  // empty headers finish at once
    return;
  }
  uint64_t due = DueAt(v, ClockNowUs());
  uint64_t n = due > v->done ? due - v->done : 0;
  if (d->input) {
    if (d->started) {
      // Cuts the last step to end exactly at the limit: with a stall after 1000 bytes and the
      // position at 960, 100 bytes due become 40, and later syncs give 0.
      if (g_stallAfter != UINT64_MAX) n = d->position >= g_stallAfter ? 0 : std::min<uint64_t>(n, g_stallAfter - d->position);
      WaveInPushLocked(d, (size_t)n, Capture, v);
    } else {
      v->running = false;
    }
    return;
  }
  size_t pulled = WaveOutPullLocked(d, (size_t)n, RecordPlayed, v);
  v->done += pulled;
  // Stopping matters: if the clock kept running through the gap, the next header would at once be
  // handed the bytes of the idle time, 4000 of them after half a second at 8000 bytes a second.
  if (pulled < n || !WaveOutHasDataLocked(d) || d->paused) v->running = false;  // ran dry: the device waits
}

// Gives the earliest time at which a running device finishes its current header, or UINT64_MAX
// when none has one to finish. Takes each device's lock, so it must not be called with one held.
uint64_t NextDue(void*) {
  uint64_t best = UINT64_MAX;
  for (VDev* v : g_open) {
    WaveDevice* d = v->d;
    std::lock_guard<std::mutex> g(d->lock);
    if (!v->running) continue;
    uint64_t target;
    if (d->input) {
      if (d->queue.empty()) continue;  // nothing to fill: bytes are dropped when next looked at
      target = v->done + WaveInSpaceLocked(d);
    } else {
      if (!WaveOutHasDataLocked(d)) continue;
      target = v->done + WaveOutHeaderLeftLocked(d);
    }
    best = std::min(best, TimeFor(v, target));
  }
  return best;
}

// Ignores the time it is given, as SyncLocked reads the clock itself; devices that were not the
// cause of the wake-up just move what is due to them so far.
void Fire(void*, uint64_t) {
  std::vector<VDev*> open = g_open;
  for (VDev* v : open) {
    std::lock_guard<std::mutex> g(v->d->lock);
    SyncLocked(v->d);
  }
}

// ---- Driver entries ---------------------------------------------------------

void Deinit() {
  if (g_clockSource) ClockRemoveSource(g_clockSource);
  g_clockSource = 0;
}

UINT GetNumDevs(bool input) { return input ? g_inputs : g_outputs; }

bool Accepts(bool input, const WAVEFORMATEX* f) {
  bool wholeByte = f->wFormatTag == WAVE_FORMAT_PCM || f->wFormatTag == WAVE_FORMAT_ALAW ||
                   f->wFormatTag == WAVE_FORMAT_MULAW || f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  // Other tags have no fixed relation between their fields, so only the two that the timing
  // divides by or aligns to must be nonzero.
  if (wholeByte ? !WaveFormatConsistent(f) : (f->nAvgBytesPerSec == 0 || f->nBlockAlign == 0))
    return false;
  for (const VirtualWaveFormat& a : g_formats[input]) {
    // A zero field in an entry matches anything: {WAVE_FORMAT_PCM, 1, 0, 8} takes 8-bit mono at
    // any rate. An empty table refuses every format.
    if (a.tag && a.tag != f->wFormatTag) continue;
    if (a.channels && a.channels != f->nChannels) continue;
    if (a.rate && a.rate != f->nSamplesPerSec) continue;
    if (a.bits && a.bits != f->wBitsPerSample) continue;
    return true;
  }
  return false;
}

DWORD StandardFormats(bool input) {
  static const DWORD rates[3] = {11025, 22050, 44100};
  DWORD bits = 0, bit = 1;
  // The loop order sets the meaning of the bits, as in the WAVE_FORMAT_1M08 family: channels
  // change fastest, then sample size, then rate. 11025 Hz 8-bit mono is 0x001, 11025 Hz 16-bit
  // stereo 0x008, 44100 Hz 16-bit stereo 0x800. `bit` moves on for refused formats too.
  for (DWORD rate : rates)
    for (WORD sampleBits : {8, 16})
      for (WORD ch : {1, 2}) {
        WAVEFORMATEX f = {WAVE_FORMAT_PCM, ch, rate, 0, 0, sampleBits, 0};
        f.nBlockAlign = (WORD)(ch * sampleBits / 8);
        f.nAvgBytesPerSec = rate * f.nBlockAlign;
        if (Accepts(input, &f)) bits |= bit;
        bit <<= 1;
      }
  return bits;
}

MMRESULT GetOutCaps(UINT device, WAVEOUTCAPS* caps) {
  std::snprintf(caps->szPname, sizeof caps->szPname, "Virtual wave output %u", device);
  caps->vDriverVersion = 0x0100;
  caps->dwFormats = StandardFormats(false);
  caps->wChannels = 2;
  caps->dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME;
  return MMSYSERR_NOERROR;
}

MMRESULT GetInCaps(UINT device, WAVEINCAPS* caps) {
  std::snprintf(caps->szPname, sizeof caps->szPname, "Virtual wave input %u", device);
  caps->vDriverVersion = 0x0100;
  caps->dwFormats = StandardFormats(true);
  caps->wChannels = g_inChannels;
  return MMSYSERR_NOERROR;
}

MMRESULT QueryFormat(bool input, UINT, const WAVEFORMATEX* f) {
  return Accepts(input, f) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
}

// One volume serves all outputs, so the device number is ignored.
MMRESULT GetVolume(UINT, DWORD* volume) {
  *volume = g_volume;
  return MMSYSERR_NOERROR;
}

MMRESULT SetVolume(UINT, DWORD volume) {
  g_volume = volume;
  return MMSYSERR_NOERROR;
}

// Gives one byte to repeat: 8-bit PCM is unsigned with its middle at 0x80, wider PCM is signed and
// silent at zero, and A-law and mu-law have their own codes for zero.
BYTE SilenceOf(const WAVEFORMATEX& f) {
  switch (f.wFormatTag) {
    case WAVE_FORMAT_PCM: return f.wBitsPerSample == 8 ? 0x80 : 0x00;
    case WAVE_FORMAT_ALAW: return 0xD5;
    case WAVE_FORMAT_MULAW: return 0xFF;
    default: return 0x00;
  }
}

// The VDev belongs to d->drv until Close deletes it. It starts stopped; Queued or Resume sets it
// moving.
MMRESULT Open(WaveDevice* d) {
  VDev* v = new VDev;
  v->d = d;
  d->drv = v;
  d->doneDelay = 0;  // a virtual device has played a byte the moment it takes it
  if (d->input) {
    // Shared by the inputs: the one opened last decides the padding byte and restarts the captured
    // count.
    g_silence = SilenceOf(d->format);
    g_captured = 0;
  }
  g_open.push_back(v);
  return MMSYSERR_NOERROR;
}

void Close(WaveDevice* d) {
  VDev* v = (VDev*)d->drv;
  // Leaves the list before it is deleted, or the next NextDue would follow a freed pointer.
  g_open.erase(std::remove(g_open.begin(), g_open.end(), v), g_open.end());
  delete v;
  d->drv = nullptr;
}

MMRESULT Queued(WaveDevice* d) {
  VDev* v = (VDev*)d->drv;
  std::lock_guard<std::mutex> g(d->lock);
  if (!d->input) {
    // The core must have put the header in the queue already. Its record has to exist before the
    // sync below, because RecordPlayed drops bytes of a header it cannot find; a header queued
    // again gets a fresh record.
    const WAVEHDR* hdr = d->queue.back().hdr;
    g_played.push_back({hdr, hdr->dwUser, hdr->dwBufferLength, {}});
    g_playing[hdr] = g_played.size() - 1;
    if (!d->paused) StartMoving(v);
    SyncLocked(d);  // an empty header is done at once
  }
  return MMSYSERR_NOERROR;
}

MMRESULT Pause(WaveDevice* d) {
  // The core has just synced the device: what was due is played or recorded.
  ((VDev*)d->drv)->running = false;
  return MMSYSERR_NOERROR;
}

MMRESULT Resume(WaveDevice* d) {
  VDev* v = (VDev*)d->drv;
  std::lock_guard<std::mutex> g(d->lock);
  // An input moves even with no buffer queued, as a microphone does. An output with nothing to
  // play stays stopped until Queued starts it, so the wait does not count as playing time.
  if (d->input || WaveOutHasDataLocked(d)) StartMoving(v);
  return MMSYSERR_NOERROR;
}

// Leaves `done` as it is, so the capture source goes on from its offset after a reset and starts
// at 0 only with a new Open.
void Reset(WaveDevice* d) { ((VDev*)d->drv)->running = false; }

void Sync(WaveDevice* d) { SyncLocked(d); }

// Gives bytes whatever PositionType answers, and keeps the low 32 bits, so it wraps at 4 GiB.
MMRESULT GetPosition(WaveDevice* d, DWORD* bytes) {
  *bytes = (DWORD)d->position;
  return MMSYSERR_NOERROR;
}

UINT PositionType(WaveDevice*) { return g_positionType; }

MMRESULT Filter(WaveCall call) {
  if (call >= 0 && call < WC_COUNT) g_calls[call]++;
  for (size_t i = 0; i < g_failures.size(); i++) {
    if (g_failures[i].call != call) continue;
    // The search goes on past an entry that still skips, so several plans for one call count down
    // together: with A skipping 1 and B skipping 0, the first call gets B's code and the second
    // A's.
    if (g_failures[i].skip > 0) {
      g_failures[i].skip--;
      continue;
    }
    MMRESULT rc = g_failures[i].rc;
    g_failures.erase(g_failures.begin() + (long)i);
    return rc;
  }
  return MMSYSERR_NOERROR;
}

// Filled in by position, so the order must follow the members of WaveDriver.
const WaveDriver kVirtualDriver = {
    "virtual", Deinit,  GetNumDevs, GetOutCaps, GetInCaps, QueryFormat, GetVolume, SetVolume,
    Open,      Close,   Queued,     Pause,      Resume,    Reset,       Sync,      GetPosition,
    Filter,    nullptr, nullptr,    PositionType,
};

}  // namespace

bool VirtualWaveInstall() {
  WaveSetDriver(&kVirtualDriver);
  VirtualWaveReset();
  g_clockSource = ClockAddSource(NextDue, Fire, nullptr);
  return true;
}

// Restores the default devices, formats, source and records, but leaves open devices and the clock
// source alone.
void VirtualWaveReset() {
  g_stallAfter = UINT64_MAX;
  g_outputs = 1;
  g_inputs = 1;
  g_inChannels = 2;
  for (int input = 0; input < 2; input++) {
    g_formats[input].clear();
    for (WORD ch : {1, 2}) {
      g_formats[input].push_back({WAVE_FORMAT_PCM, ch, 0, 8});
      g_formats[input].push_back({WAVE_FORMAT_PCM, ch, 0, 16});
      g_formats[input].push_back({WAVE_FORMAT_ALAW, ch, 0, 8});
      g_formats[input].push_back({WAVE_FORMAT_MULAW, ch, 0, 8});
    }
  }
  // Output takes what SDL takes as well: 32-bit integers and floats, and
  // up to eight channels of linear samples.
  for (WORD ch = 1; ch <= 8; ch++) {
    // Mono and stereo at 8 and 16 bits are already in the table from the loop above.
    if (ch > 2) {
      g_formats[0].push_back({WAVE_FORMAT_PCM, ch, 0, 8});
      g_formats[0].push_back({WAVE_FORMAT_PCM, ch, 0, 16});
    }
    g_formats[0].push_back({WAVE_FORMAT_PCM, ch, 0, 32});
    g_formats[0].push_back({WAVE_FORMAT_IEEE_FLOAT, ch, 0, 32});
  }
  g_captureFn = nullptr;
  g_captureCtx = nullptr;
  g_captureBytes.clear();
  g_captureFromBytes = false;
  g_played.clear();
  g_playing.clear();
  g_failures.clear();
  std::memset(g_calls, 0, sizeof g_calls);
  g_volume = 0xFFFFFFFF;
  g_positionType = TIME_BYTES;
}

void VirtualWaveSetDevices(UINT outputs, UINT inputs) {
  g_outputs = outputs;
  g_inputs = inputs;
}

void VirtualWaveSetInputChannels(WORD channels) { g_inChannels = channels; }

// Replaces the whole table for that direction, which also changes the standard formats the caps
// report.
void VirtualWaveSetFormats(bool input, const VirtualWaveFormat* formats, size_t count) {
  g_formats[input].assign(formats, formats + count);
}

// Takes over from bytes set earlier; a null `fn` brings back the default pattern. `ctx` must stay
// valid while recordings may use it.
void VirtualWaveSetCaptureSource(VirtualCaptureFn fn, void* ctx) {
  g_captureFn = fn;
  g_captureCtx = ctx;
  g_captureFromBytes = false;
}

// Copies the bytes and puts them ahead of a capture function. Once they run out, the recording
// goes on with silence.
void VirtualWaveSetCaptureBytes(const void* bytes, size_t n) {
  g_captureBytes.assign((const BYTE*)bytes, (const BYTE*)bytes + n);
  g_captureFromBytes = true;
}

uint64_t VirtualWaveCaptured() { return g_captured; }

void VirtualWaveStallInputAfter(uint64_t bytes) { g_stallAfter = bytes; }

// Refers to the live list: queueing another output header can move its records.
const std::vector<VirtualPlayed>& VirtualWavePlayed() { return g_played; }

// Joins the records in the order their headers were queued, so with two outputs playing at once
// the result is not in order of time.
std::vector<BYTE> VirtualWavePlayedBytes() {
  std::vector<BYTE> all;
  for (const VirtualPlayed& p : g_played) all.insert(all.end(), p.bytes.begin(), p.bytes.end());
  return all;
}

void VirtualWaveClearPlayed() {
  g_played.clear();
  g_playing.clear();
}

void VirtualWaveFailNext(WaveCall call, MMRESULT rc, int skip) { g_failures.push_back({call, rc, skip}); }

// Includes the calls that were made to fail; an unknown call gives 0.
int VirtualWaveCallCount(WaveCall call) { return call >= 0 && call < WC_COUNT ? g_calls[call] : 0; }

DWORD VirtualWaveVolume() { return g_volume; }

void VirtualWaveSetPositionType(UINT type) { g_positionType = type; }
