// Fuzz target for the embedding protocol's decoder: any bytes from a
// container must decode or be refused, never crash or read out of bounds.
#include <cstddef>
#include <cstdint>

#include "platform/olesvr/olewire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OleMsg m;
  if (OleWireDecodeBody(data, size, &m)) {
    // What decodes must encode back to the same body.
    std::vector<uint8_t> again = OleWireEncode(m);
    if (again.size() != size + 8) __builtin_trap();
    for (size_t i = 0; i < size; i++)
      if (again[i + 8] != data[i]) __builtin_trap();
  }
  return 0;
}
