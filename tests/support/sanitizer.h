// Whether this test program (and so the programs it starts, built the
// same way) runs under a sanitizer, and how much more memory a process
// then takes for what it touches: bounds on a child's memory are scaled
// by it, so they still tell "grew with what arrived" from "grew with
// what was claimed".
#pragma once

#if defined(__SANITIZE_THREAD__)
#define ZEL_TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZEL_TSAN_BUILD 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define ZEL_ASAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_ASAN_BUILD 1
#endif
#endif

namespace zt {
#if defined(ZEL_TSAN_BUILD)
// The shadow of every byte touched, plus the race detector's own books.
constexpr long long kMemoryScale = 8;
#elif defined(ZEL_ASAN_BUILD)
// The shadow and the allocator's red zones and quarantine.
constexpr long long kMemoryScale = 3;
#else
constexpr long long kMemoryScale = 1;
#endif
}  // namespace zt
