// Moveable global blocks made from bytes and read back whole: what the
// tests hand the WAVE reader and writer, and what they get back.
#pragma once

#include <string.h>

#include <string>

#include "platform/kernel/kernel.h"

namespace zt {

// A moveable block holding `bytes`, unlocked; 0 when it cannot be had.
inline HGLOBAL Block(const std::string& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (h && !bytes.empty()) {
    memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
  }
  return h;
}

// The whole of a block's bytes.
inline std::string Bytes(HGLOBAL h) {
  std::string s((const char*)GlobalLock(h), GlobalSize(h));
  GlobalUnlock(h);
  return s;
}

}  // namespace zt
