// The clock under timers and wave devices.  Real time by default; tests
// switch to a virtual clock that moves only when told to, so that a ten
// second recording runs in milliseconds and nothing ever sleeps.
//
// Anything that waits for time (window timers, virtual wave devices)
// registers a source: `nextDue` says when it next wants to run (in clock
// microseconds, UINT64_MAX for never) and `fire` runs what is due.  When
// the message queue is idle, a virtual-time loop jumps to the earliest
// due time and fires; a real-time loop sleeps until then.
#pragma once

#include <cstdint>

typedef uint64_t (*ClockNextDueFn)(void* ctx);
typedef void (*ClockFireFn)(void* ctx, uint64_t nowUs);

bool ClockIsVirtual();
void ClockSetVirtual(bool on);  // resets virtual time to 0 when switched on
uint64_t ClockNowUs();

int ClockAddSource(ClockNextDueFn nextDue, ClockFireFn fire, void* ctx);  // id > 0
void ClockRemoveSource(int id);
uint64_t ClockNextDueUs();  // earliest due time over all sources, UINT64_MAX for none

// Fires every source due at the current time.  Returns true if any fired.
bool ClockFireDue();
// Virtual clock only: moves to `us` (never backwards), firing due sources
// in time order on the way.
void ClockAdvanceTo(uint64_t us);
