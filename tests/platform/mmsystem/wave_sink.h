// Test pieces for the wave devices: a window that keeps every device
// message it is sent, and the harness's running and virtual time.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/backend/backend.h"
#include "platform/backend/wave_virtual.h"
#include "platform/kernel/clock.h"
#include "platform/mmsystem/mmsystem.h"
#include "platform/user/user.h"
#include "support/harness.h"

namespace wavetest {

struct DeviceMsg {
  UINT msg;
  WPARAM handle;
  WAVEHDR* hdr;
  DWORD recorded;  // the header's recorded count when the message arrived
  DWORD flags;     // and its flags
};

inline std::vector<DeviceMsg>& Received() {
  static std::vector<DeviceMsg> got;
  return got;
}

inline LRESULT SinkProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg >= MM_WOM_OPEN && msg <= MM_WIM_DATA) {
    WAVEHDR* hdr = (WAVEHDR*)l;
    Received().push_back({msg, w, hdr, hdr ? hdr->dwBytesRecorded : 0, hdr ? hdr->dwFlags : 0});
    return 0;
  }
  return DefWindowProc(hwnd, msg, w, l);
}

inline HWND CreateSink() {
  zt::RegisterTestClass({"WaveTestSink", SinkProc});  // fails harmlessly once it is registered
  Received().clear();
  return CreateWindow("WaveTestSink", "", 0, 0, 0, 10, 10, 0, 0, ZEL_HINSTANCE, nullptr);
}

// Dispatches everything queued.
inline void Pump() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

inline std::vector<DeviceMsg> Of(UINT msg) {
  std::vector<DeviceMsg> out;
  for (const DeviceMsg& m : Received())
    if (m.msg == msg) out.push_back(m);
  return out;
}

inline WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX f = {};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = (WORD)(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

inline WAVEFORMATEX Tagged(WORD tag, WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX f = Pcm(channels, rate, bits);
  f.wFormatTag = tag;
  return f;
}

inline WAVEHDR Header(std::vector<BYTE>& data, DWORD user = 0) {
  WAVEHDR h = {};
  h.lpData = (char*)data.data();
  h.dwBufferLength = (DWORD)data.size();
  h.dwUser = user;
  return h;
}

// Every wave device test runs headless on the virtual driver and the
// virtual clock, with a fresh sink window; it leaves a fresh virtual
// driver behind.
class VirtualWaveTest : public zt::UiTest {
 protected:
  void SetUp() override {
    zt::UiTest::SetUp();
    VirtualWaveInstall();
    sink = CreateSink();
    ASSERT_NE(sink, 0);
  }
  void TearDown() override {
    // Messages still queued may name headers of the test body, gone now:
    // the sink goes first so that nothing reads them.
    DestroyWindow(sink);
    VirtualWaveInstall();
    zt::UiTest::TearDown();
  }
  uintptr_t Cb() const { return (uintptr_t)sink; }

  HWND sink = 0;
};

}  // namespace wavetest
