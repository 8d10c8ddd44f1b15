// The PulseAudio wave driver.  Capture runs on libpulse's threaded main
// loop: every wake-up drains all the stream holds, in fragments of about
// ten milliseconds, so a server that delivers late and in bursts (a
// monitor passing shared-memory blocks through in pieces) never builds a
// backlog here.  Which frames a take keeps is chosen by the stream's own
// clock (the server's timing information): from the frame captured at the
// start's moment to the one captured at the stop's, however late either
// arrives; a stop waits, bounded, until the stream has delivered past its
// frame.  Opening a stream only asks the server for it: the answer comes
// on the loop's thread, so no call here waits on the server for long.
// Playback goes through SDL's driver, which plays exactly on these
// servers.
#include "platform/backend/wave_pulse.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/backend/wave_sdl.h"
#include "platform/backend/wave_standby.h"
#include "platform/mmsystem/wavedrv.h"

namespace {

// How long a stop waits for the stream to deliver up to its frame: a
// server's latency is tens of milliseconds; a stream that has stopped
// delivering is no reason to hang the window for long.
const int kStopBoundMs = 1500;
// How long a call waits for the server's answer (a new connection, a new
// stream) before it goes on without it.
const int kAnswerWaitMs = 80;
// Fragment the server delivers in: about ten milliseconds.
const int kFragmentMs = 10;

pa_threaded_mainloop* g_loop = nullptr;
pa_context* g_ctx = nullptr;  // under the loop's lock
const WaveDriver* g_sdl = nullptr;  // SDL's driver, for output
std::atomic<bool> g_ctxReady{false};
std::atomic<bool> g_ctxFailed{false};
std::atomic<int> g_sourceChannels{0};  // of the default source, 0 unknown
std::atomic<int> g_stopsCut{0};
bool g_installed = false;
bool g_pipewire = false;  // the server is PipeWire's PulseAudio service

struct Stream {
  pa_stream* s = nullptr;  // under the loop's lock
  WAVEFORMATEX format = {};
  pa_sample_spec spec = {};
  size_t frameBytes = 1;
  BYTE silence = 0;

  std::mutex lock;  // after the loop's lock, before the device's
  std::condition_variable arrived;
  WaveDevice* d = nullptr;  // the open device the stream records for, if any
  uint64_t frames = 0;      // frames delivered since the stream was created
  bool capturing = false;
  bool fromKnown = false;
  uint64_t fromFrame = 0;
  uint64_t untilFrame = UINT64_MAX;
  std::atomic<bool> ready{false};  // the server has set the stream up
  std::atomic<bool> running{false};  // it has delivered
  std::atomic<bool> failed{false};
};

Stream* g_standby = nullptr;     // GUI thread only
bool g_standbyAsked = false;     // the last waveInStandby asked for one
std::vector<Stream*> g_streams;  // every stream of an open device, GUI thread only

// ---- The connection ---------------------------------------------------------

void SourceInfoCb(pa_context*, const pa_source_info* i, int eol, void*) {
  if (eol || !i) return;
  g_sourceChannels.store(i->channel_map.channels);
}

void ServerInfoCb(pa_context* c, const pa_server_info* i, void*) {
  if (!i || !i->default_source_name) return;
  pa_operation* o = pa_context_get_source_info_by_name(c, i->default_source_name, SourceInfoCb, nullptr);
  if (o) pa_operation_unref(o);
}

// Asks (without waiting) for the default source's channels.  Loop locked.
void AskSourceChannels() {
  if (!g_ctx || !g_ctxReady) return;
  pa_operation* o = pa_context_get_server_info(g_ctx, ServerInfoCb, nullptr);
  if (o) pa_operation_unref(o);
}

void ContextStateCb(pa_context* c, void*) {
  switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
      g_ctxReady = true;
      AskSourceChannels();
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      g_ctxReady = false;
      g_ctxFailed = true;
      break;
    default:
      break;
  }
  pa_threaded_mainloop_signal(g_loop, 0);
}

// Waits with the loop locked until `done` or `ms` have passed.
template <class Pred>
bool WaitLocked(Pred done, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    // The loop signals on every state change; a short timed sleep between
    // looks keeps the wait bounded without a timed wait in libpulse.
    pa_threaded_mainloop_unlock(g_loop);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pa_threaded_mainloop_lock(g_loop);
  }
  return true;
}

void DropContextLocked() {
  if (!g_ctx) return;
  pa_context_set_state_callback(g_ctx, nullptr, nullptr);
  pa_context_disconnect(g_ctx);
  pa_context_unref(g_ctx);
  g_ctx = nullptr;
  g_ctxReady = false;
}

// A new connection, waited for at most `ms`; it may still come up later.
// Loop locked.
bool ConnectLocked(int ms) {
  DropContextLocked();
  g_ctxFailed = false;
  g_ctx = pa_context_new(pa_threaded_mainloop_get_api(g_loop), "Zelwave");
  if (!g_ctx) return false;
  pa_context_set_state_callback(g_ctx, ContextStateCb, nullptr);
  if (pa_context_connect(g_ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    DropContextLocked();
    return false;
  }
  WaitLocked([] { return g_ctxReady || g_ctxFailed; }, ms);
  return g_ctxReady;
}

// The connection, made anew when the server has gone (it may be back).
// Loop locked.
bool ReachServerLocked() {
  if (g_ctxReady) return true;
  if (g_ctx && !g_ctxFailed) {
    // Still connecting: a little longer.
    WaitLocked([] { return g_ctxReady || g_ctxFailed; }, kAnswerWaitMs);
    if (g_ctxReady) return true;
    if (!g_ctxFailed) return false;
  }
  return ConnectLocked(kAnswerWaitMs);
}

void PingCb(pa_context*, const pa_server_info*, void* userdata) {
  *(bool*)userdata = true;
  pa_threaded_mainloop_signal(g_loop, 0);
}

struct ServerName {
  bool done = false;
  bool pipewire = false;
};

void ServerNameCb(pa_context*, const pa_server_info* i, void* userdata) {
  ServerName* n = (ServerName*)userdata;
  n->pipewire = i && i->server_name && std::strstr(i->server_name, "PipeWire");
  n->done = true;
  pa_threaded_mainloop_signal(g_loop, 0);
}

// Whether the server is PipeWire's service, asked once at install (no
// answer in time counts as PulseAudio).  Loop locked, connected.
bool ServerIsPipeWireLocked() {
  ServerName n;
  pa_operation* o = pa_context_get_server_info(g_ctx, ServerNameCb, &n);
  if (!o) return false;
  WaitLocked([&] { return n.done; }, kAnswerWaitMs);
  if (!n.done) pa_operation_cancel(o);  // its callback must not write `n` later
  pa_operation_unref(o);
  return n.done && n.pipewire;
}

// True when the server answers a question within the wait.  SDL's own
// connection for playback waits on the server without a bound: a server
// that does not answer here is not asked by SDL either.  Loop locked.
bool ServerAnswersLocked() {
  if (!ReachServerLocked()) return false;
  bool done = false;
  pa_operation* o = pa_context_get_server_info(g_ctx, PingCb, &done);
  if (!o) return false;
  WaitLocked([&] { return done; }, kAnswerWaitMs);
  if (!done) pa_operation_cancel(o);
  pa_operation_unref(o);
  return done;
}

// ---- Capture ----------------------------------------------------------------

struct Run {
  const BYTE* src;  // null: a hole in the stream, silence
  BYTE silence;
};

void RunSource(void* ctx, BYTE* dst, size_t n) {
  Run* r = (Run*)ctx;
  if (dst) {
    if (r->src)
      std::memcpy(dst, r->src, n);
    else
      std::memset(dst, r->silence, n);
  }
  if (r->src) r->src += n;
}

void TimingCb(pa_stream*, int, void* userdata) {
  *(bool*)userdata = true;
  pa_threaded_mainloop_signal(g_loop, 0);
}

// Asks the server for the stream's timing now and waits (bounded) for the
// answer: between these asks libpulse's own updates grow seconds apart,
// and its guess of the time since is no good while a source waits for
// its sink.  Loop locked.
void FreshTimingLocked(Stream* st) {
  if (!st->s || !st->ready) return;
  bool done = false;
  pa_operation* o = pa_stream_update_timing_info(st->s, TimingCb, &done);
  if (!o) return;
  WaitLocked([&] { return done; }, kAnswerWaitMs);
  // Unanswered: the callback must not write `done` after this returns.
  if (!done) pa_operation_cancel(o);
  pa_operation_unref(o);
}

// The frame the server was capturing at the moment `at`, from the
// stream's timing: the bytes the server has written into the stream,
// those its source holds still, and the time from when the server said so
// to `at` (the caller's moment, before it asked: a slow answer must not
// move it).  A monitor's frames count from when its sink rendered them, as
// a listener to that sink would hear them start.  False while the stream
// has no timing yet.  Loop locked.
bool FrameAtLocked(Stream* st, std::chrono::steady_clock::time_point at, uint64_t* frame) {
  if (!st->s) return false;
  const pa_timing_info* ti = pa_stream_get_timing_info(st->s);
  if (!ti || ti->write_index_corrupt || ti->write_index < 0) return false;
  double sinceAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count();
  double head = (double)ti->write_index / st->frameBytes;
  head += (double)ti->source_usec * st->spec.rate / 1e6;
  head += ((double)pa_timeval_age(&ti->timestamp) / 1e6 - sinceAt) * st->spec.rate;
  *frame = head <= 0 ? 0 : (uint64_t)(head + 0.5);
  return true;
}

// `count` frames (bytes at `data`, or a hole) have come.  Loop locked.
void Delivered(Stream* st, const BYTE* data, uint64_t count) {
  std::lock_guard<std::mutex> g(st->lock);
  uint64_t first = st->frames, end = first + count;
  st->frames = end;
  if (count) st->running = true;
  if (st->capturing && st->d) {
    if (!st->fromKnown) {
      // The stream had no clock at the start (it was still being set up):
      // all it brings was captured after it was asked for, just before.
      st->fromFrame = first;
      st->fromKnown = true;
    }
    uint64_t a = std::max(first, st->fromFrame), b = std::min(end, st->untilFrame);
    if (a < b) {
      WaveDevice* d = st->d;
      std::lock_guard<std::mutex> gd(d->lock);
      Run run = {data ? data + (a - first) * st->frameBytes : nullptr, st->silence};
      WaveInPushLocked(d, (size_t)(b - a) * st->frameBytes, RunSource, &run);
    }
  }
  st->arrived.notify_all();
}

// Everything readable, at every wake-up.
void ReadCb(pa_stream* s, size_t, void* userdata) {
  Stream* st = (Stream*)userdata;
  while (pa_stream_readable_size(s) > 0) {
    const void* data = nullptr;
    size_t n = 0;
    if (pa_stream_peek(s, &data, &n) < 0 || n == 0) break;
    Delivered(st, (const BYTE*)data, n / st->frameBytes);
    pa_stream_drop(s);
  }
}

void StreamStateCb(pa_stream* s, void* userdata) {
  Stream* st = (Stream*)userdata;
  switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
      st->ready = true;
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED: {
      st->failed = true;
      std::lock_guard<std::mutex> g(st->lock);
      st->arrived.notify_all();
      break;
    }
    default:
      break;
  }
  pa_threaded_mainloop_signal(g_loop, 0);
}

bool SampleFormat(const WAVEFORMATEX& f, pa_sample_format_t* out, BYTE* silence) {
  switch (f.wFormatTag) {
    case WAVE_FORMAT_PCM:
      if (f.wBitsPerSample == 8) {
        *out = PA_SAMPLE_U8;
        *silence = 0x80;
        return true;
      }
      if (f.wBitsPerSample == 16) {
        *out = PA_SAMPLE_S16LE;
        *silence = 0;
        return true;
      }
      return false;
    case WAVE_FORMAT_ALAW:
      *out = PA_SAMPLE_ALAW;
      *silence = 0xD5;
      return f.wBitsPerSample == 8;
    case WAVE_FORMAT_MULAW:
      *out = PA_SAMPLE_ULAW;
      *silence = 0xFF;
      return f.wBitsPerSample == 8;
    default:
      return false;
  }
}

void CloseStream(Stream* st) {
  if (!st) return;
  pa_threaded_mainloop_lock(g_loop);
  if (st->s) {
    pa_stream_set_read_callback(st->s, nullptr, nullptr);
    pa_stream_set_state_callback(st->s, nullptr, nullptr);
    pa_stream_disconnect(st->s);
    pa_stream_unref(st->s);
    st->s = nullptr;
  }
  pa_threaded_mainloop_unlock(g_loop);
  delete st;  // no callback of it can run any more
}

void DropStandby() {
  CloseStream(g_standby);
  g_standby = nullptr;
}

// Asks the server for a capture stream from the default source in this
// format and waits a little for its answer, so a refusal is known at once
// in the common case; a slow server answers later, on the stream's state.
Stream* OpenStream(const WAVEFORMATEX& f, MMRESULT* rc) {
  Stream* st = new Stream;
  st->format = f;
  pa_sample_format_t fmt;
  if (!SampleFormat(f, &fmt, &st->silence)) {
    delete st;
    *rc = WAVERR_BADFORMAT;
    return nullptr;
  }
  st->spec.format = fmt;
  st->spec.rate = f.nSamplesPerSec;
  st->spec.channels = (uint8_t)f.nChannels;
  st->frameBytes = pa_frame_size(&st->spec);
  pa_threaded_mainloop_lock(g_loop);
  if (!ReachServerLocked()) {
    pa_threaded_mainloop_unlock(g_loop);
    delete st;
    *rc = MMSYSERR_NODRIVER;
    return nullptr;
  }
  pa_channel_map map;
  pa_channel_map_init_auto(&map, st->spec.channels, PA_CHANNEL_MAP_DEFAULT);
  st->s = pa_stream_new(g_ctx, "Recording", &st->spec, &map);
  if (!st->s) {
    pa_threaded_mainloop_unlock(g_loop);
    delete st;
    *rc = MMSYSERR_NOMEM;
    return nullptr;
  }
  pa_stream_set_state_callback(st->s, StreamStateCb, st);
  pa_stream_set_read_callback(st->s, ReadCb, st);
  pa_buffer_attr attr;
  attr.maxlength = (uint32_t)-1;
  attr.tlength = (uint32_t)-1;
  attr.prebuf = (uint32_t)-1;
  attr.minreq = (uint32_t)-1;
  attr.fragsize = (uint32_t)pa_usec_to_bytes((pa_usec_t)kFragmentMs * 1000, &st->spec);
  pa_stream_flags_t flags = (pa_stream_flags_t)(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                PA_STREAM_ADJUST_LATENCY);
  if (pa_stream_connect_record(st->s, nullptr, &attr, flags) < 0) {
    pa_stream_set_state_callback(st->s, nullptr, nullptr);
    pa_stream_set_read_callback(st->s, nullptr, nullptr);
    pa_stream_unref(st->s);
    pa_threaded_mainloop_unlock(g_loop);
    delete st;
    *rc = MMSYSERR_BADDEVICEID;
    return nullptr;
  }
  WaitLocked([st] { return st->ready || st->failed; }, kAnswerWaitMs);
  bool failed = st->failed;
  bool serverGone = failed && (!g_ctx || pa_context_get_state(g_ctx) != PA_CONTEXT_READY);
  pa_threaded_mainloop_unlock(g_loop);
  if (failed) {
    CloseStream(st);
    *rc = serverGone ? MMSYSERR_NODRIVER : MMSYSERR_BADDEVICEID;
    return nullptr;
  }
  *rc = MMSYSERR_NOERROR;
  return st;
}

// A start keeps what the server captures from now on, by its clock; when
// the stream has no clock yet, the first delivery places the start.
void StartCapture(Stream* st) {
  auto at = std::chrono::steady_clock::now();
  pa_threaded_mainloop_lock(g_loop);
  FreshTimingLocked(st);
  {
    std::lock_guard<std::mutex> g(st->lock);
    st->fromKnown = FrameAtLocked(st, at, &st->fromFrame);
    // What has come was captured before now, whatever the estimate says.
    if (st->fromKnown) st->fromFrame = std::max(st->fromFrame, st->frames);
    st->untilFrame = UINT64_MAX;
    st->capturing = true;
  }
  pa_threaded_mainloop_unlock(g_loop);
}

void StopCapture(Stream* st) {
  std::lock_guard<std::mutex> g(st->lock);
  st->capturing = false;
}

// ---- Driver entries ---------------------------------------------------------

// The connection and the loop's thread go.
void EndLoop() {
  if (!g_loop) return;
  pa_threaded_mainloop_lock(g_loop);
  DropContextLocked();
  pa_threaded_mainloop_unlock(g_loop);
  pa_threaded_mainloop_stop(g_loop);
  pa_threaded_mainloop_free(g_loop);
  g_loop = nullptr;
}

void Deinit() {
  for (Stream* st : g_streams) CloseStream(st);
  g_streams.clear();
  DropStandby();
  g_standbyAsked = false;
  EndLoop();
  if (g_sdl && g_sdl->Deinit) g_sdl->Deinit();
  g_sdl = nullptr;
  g_installed = false;
}

UINT GetNumDevs(bool input) {
  if (!input) return g_sdl && g_sdl->GetNumDevs ? g_sdl->GetNumDevs(false) : 0;
  if (!g_installed) return 0;
  pa_threaded_mainloop_lock(g_loop);
  bool up = ReachServerLocked();
  pa_threaded_mainloop_unlock(g_loop);
  return up ? 1 : 0;
}

MMRESULT GetOutCaps(UINT device, WAVEOUTCAPS* caps) {
  return g_sdl && g_sdl->GetOutCaps ? g_sdl->GetOutCaps(device, caps) : MMSYSERR_NODRIVER;
}

MMRESULT GetInCaps(UINT, WAVEINCAPS* caps) {
  std::strncpy(caps->szPname, "PulseAudio input", sizeof caps->szPname - 1);
  caps->vDriverVersion = 0x0100;
  caps->dwFormats = 0x00000FFF;  // every standard rate x channels x size
  int channels = g_sourceChannels.load();
  caps->wChannels = channels == 1 ? 1 : 2;  // unknown yet: the server converts to stereo
  pa_threaded_mainloop_lock(g_loop);
  AskSourceChannels();  // for the next query: the default source may have changed
  pa_threaded_mainloop_unlock(g_loop);
  return MMSYSERR_NOERROR;
}

// Input: 8- and 16-bit linear PCM and 8-bit A-law and mu-law (the server
// converts all of them), mono or stereo, at any rate it takes.
MMRESULT QueryFormat(bool input, UINT device, const WAVEFORMATEX* f) {
  if (!input) return g_sdl && g_sdl->QueryFormat ? g_sdl->QueryFormat(false, device, f) : MMSYSERR_NODRIVER;
  pa_sample_format_t fmt;
  BYTE silence;
  if (!SampleFormat(*f, &fmt, &silence)) return WAVERR_BADFORMAT;
  if (f->nChannels < 1 || f->nChannels > 2) return WAVERR_BADFORMAT;
  if (f->nSamplesPerSec < 1 || f->nSamplesPerSec > PA_RATE_MAX) return WAVERR_BADFORMAT;
  if (!WaveFormatConsistent(f)) return WAVERR_BADFORMAT;
  return MMSYSERR_NOERROR;
}

MMRESULT GetVolume(UINT device, DWORD* volume) {
  return g_sdl && g_sdl->GetVolume ? g_sdl->GetVolume(device, volume) : MMSYSERR_NOTSUPPORTED;
}

MMRESULT SetVolume(UINT device, DWORD volume) {
  return g_sdl && g_sdl->SetVolume ? g_sdl->SetVolume(device, volume) : MMSYSERR_NOTSUPPORTED;
}

MMRESULT Open(WaveDevice* d) {
  if (!d->input) return g_sdl && g_sdl->Open ? g_sdl->Open(d) : MMSYSERR_NODRIVER;
  Stream* st = nullptr;
  if (g_standby && !g_standby->failed && SameStreamFormat(g_standby->format, d->format)) {
    st = g_standby;
    g_standby = nullptr;
  } else {
    MMRESULT rc;
    st = OpenStream(d->format, &rc);
    if (!st) return rc;
  }
  {
    std::lock_guard<std::mutex> g(st->lock);
    st->d = d;
    st->capturing = false;
  }
  d->drv = st;
  g_streams.push_back(st);
  return MMSYSERR_NOERROR;
}

void Close(WaveDevice* d) {
  if (!d->input) {
    if (g_sdl && g_sdl->Close) g_sdl->Close(d);
    return;
  }
  Stream* st = (Stream*)d->drv;
  if (!st) return;
  {
    std::lock_guard<std::mutex> g(st->lock);
    st->d = nullptr;
    st->capturing = false;
  }
  d->drv = nullptr;
  g_streams.erase(std::remove(g_streams.begin(), g_streams.end(), st), g_streams.end());
  // Kept for the next recording only where a standby is wanted now.
  if (g_standbyAsked && !g_standby && !st->failed) {
    g_standby = st;
  } else {
    CloseStream(st);
  }
}

MMRESULT Queued(WaveDevice* d) {
  if (d->input) return MMSYSERR_NOERROR;
  if (!g_sdl || !g_sdl->Queued) return MMSYSERR_NODRIVER;
  // SDL opens its stream with the first header written.
  pa_threaded_mainloop_lock(g_loop);
  bool answers = ServerAnswersLocked();
  pa_threaded_mainloop_unlock(g_loop);
  if (!answers) return MMSYSERR_NODRIVER;
  return g_sdl->Queued(d);
}

MMRESULT Pause(WaveDevice* d) {
  if (!d->input) return g_sdl && g_sdl->Pause ? g_sdl->Pause(d) : MMSYSERR_NOERROR;
  if (d->drv) StopCapture((Stream*)d->drv);
  return MMSYSERR_NOERROR;
}

MMRESULT Resume(WaveDevice* d) {
  if (!d->input) return g_sdl && g_sdl->Resume ? g_sdl->Resume(d) : MMSYSERR_NOERROR;
  if (d->drv) StartCapture((Stream*)d->drv);
  return MMSYSERR_NOERROR;
}

void Reset(WaveDevice* d) {
  if (!d->input) {
    if (g_sdl && g_sdl->Reset) g_sdl->Reset(d);
    return;
  }
  if (d->drv) StopCapture((Stream*)d->drv);
}

void Sync(WaveDevice* d) {
  if (!d->input && g_sdl && g_sdl->Sync) g_sdl->Sync(d);
}

// Input: the bytes stored; a stream that failed (its server gone, its
// source removed) is a device gone.
MMRESULT GetPosition(WaveDevice* d, DWORD* bytes) {
  if (!d->input) return g_sdl && g_sdl->GetPosition ? g_sdl->GetPosition(d, bytes) : MMSYSERR_NODRIVER;
  Stream* st = (Stream*)d->drv;
  if (st->failed) return g_ctxReady ? MMSYSERR_BADDEVICEID : MMSYSERR_NODRIVER;
  *bytes = (DWORD)d->position;
  return MMSYSERR_NOERROR;
}

MMRESULT Filter(WaveCall call) { return g_sdl && g_sdl->Filter ? g_sdl->Filter(call) : MMSYSERR_NOERROR; }

// The stop's frame by the stream's clock; then waits, bounded, until the
// stream has delivered it.  A bound hit is counted and marks the device
// cut short (the program says so): the take ends at what had come.
void Drain(WaveDevice* d) {
  if (!d->input || !d->drv) return;
  Stream* st = (Stream*)d->drv;
  auto at = std::chrono::steady_clock::now();
  pa_threaded_mainloop_lock(g_loop);
  FreshTimingLocked(st);
  uint64_t until = 0;
  bool known = FrameAtLocked(st, at, &until);
  pa_threaded_mainloop_unlock(g_loop);
  std::unique_lock<std::mutex> g(st->lock);
  if (!st->capturing) return;
  if (!known) {
    // No clock: what has come is all there is.
    st->untilFrame = st->frames;
    st->capturing = false;
    return;
  }
  if (st->fromKnown) until = std::max(until, st->fromFrame);
  until = std::max(until, st->frames);
  st->untilFrame = until;
  auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopBoundMs);
  bool came = st->arrived.wait_until(g, bound, [&] { return st->frames >= st->untilFrame || st->failed.load(); });
  if (!came) {
    g_stopsCut++;
    d->cutShort = true;  // the program tells the user
  }
  st->capturing = false;
}

MMRESULT Standby(UINT, const WAVEFORMATEX* f) {
  return AskStandby(
      g_standby, g_standbyAsked, f, WavePulseKeepsStandby(), [](Stream* st) { return !st->failed; }, DropStandby,
      [](const WAVEFORMATEX& format) {
        DropStandby();
        MMRESULT rc;
        g_standby = OpenStream(format, &rc);
        return g_standby ? (MMRESULT)MMSYSERR_NOERROR : rc;
      });
}

UINT PositionType(WaveDevice* d) {
  if (!d->input && g_sdl && g_sdl->PositionType) return g_sdl->PositionType(d);
  return TIME_BYTES;
}

WaveDriver MakeDriver() {
  WaveDriver w = {};
  w.name = "pulse";
  w.Deinit = Deinit;
  w.GetNumDevs = GetNumDevs;
  w.GetOutCaps = GetOutCaps;
  w.GetInCaps = GetInCaps;
  w.QueryFormat = QueryFormat;
  w.GetVolume = GetVolume;
  w.SetVolume = SetVolume;
  w.Open = Open;
  w.Close = Close;
  w.Queued = Queued;
  w.Pause = Pause;
  w.Resume = Resume;
  w.Reset = Reset;
  w.Sync = Sync;
  w.GetPosition = GetPosition;
  w.Filter = Filter;
  w.Drain = Drain;
  w.Standby = Standby;
  w.PositionType = PositionType;
  w.sharedInput = true;
  return w;
}

const WaveDriver kPulseDriver = MakeDriver();

// SDL's own drivers that are no sound server (disk, dummy, alsa ...) are
// named on purpose: they stay SDL's.
bool SdlNamesAnother() {
  const char* drv = std::getenv("SDL_AUDIODRIVER");
  if (!drv || !*drv) return false;
  return std::strcmp(drv, "pulseaudio") != 0 && std::strcmp(drv, "pipewire") != 0 &&
         std::strcmp(drv, "pulse") != 0;
}

}  // namespace

bool WavePulseInstall() {
  if (SdlNamesAnother()) return false;
  WaveSetDriver(nullptr);
  g_loop = pa_threaded_mainloop_new();
  if (!g_loop) return false;
  if (pa_threaded_mainloop_start(g_loop) < 0) {
    pa_threaded_mainloop_free(g_loop);
    g_loop = nullptr;
    return false;
  }
  pa_threaded_mainloop_lock(g_loop);
  // A local server answers in milliseconds; one that does not within the
  // bound is taken as absent and SDL's driver tried instead.
  bool up = ConnectLocked(1000);
  g_pipewire = up && ServerIsPipeWireLocked();
  pa_threaded_mainloop_unlock(g_loop);
  if (!up) {
    EndLoop();
    return false;
  }
  g_sdl = WaveSdlStartAudio();  // playback; without it there is input only
  g_installed = true;
  g_stopsCut = 0;
  WaveSetDriver(&kPulseDriver);
  return true;
}

// PulseAudio's first capture stream of a session waits 0.5 to 2 s for its
// source to wake; PipeWire's brings sound in 12 to 31 ms, so there the
// microphone is held only while recording.  ZELWAVE_INPUT_STANDBY=0 or =1
// overrides.
bool WavePulseKeepsStandby() {
  const char* v = std::getenv("ZELWAVE_INPUT_STANDBY");
  if (v && std::strcmp(v, "0") == 0) return false;
  if (v && std::strcmp(v, "1") == 0) return true;
  return !g_pipewire;
}

bool WavePulseStandbyRunning() { return g_standby && g_standby->running; }

bool WavePulseInputsRunning() {
  for (Stream* st : g_streams)
    if (!st->running) return false;
  return true;
}

int WavePulseStopsCut() { return g_stopsCut.load(); }

int WavePulseStopBoundMs() { return kStopBoundMs; }
