// How RenderWaveform shares the extremes of a large render out among
// threads.  The threads are started and joined inside each call; the
// drawing itself stays on the calling thread.
#pragma once

#include <stddef.h>

struct RenderThreading {
  size_t minBytes;  // a render of fewer bytes runs on the calling thread alone
  int threads;      // the calling thread and threads - 1 helpers; 1 or less: none
};

// The sharing used now: 16 MB, and up to 4 threads as the machine has cores.
RenderThreading GetRenderThreading();
// Sets the sharing (a render compares both ways in tests); returns the old.
RenderThreading SetRenderThreading(RenderThreading t);
