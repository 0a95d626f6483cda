// SPDX-License-Identifier: MIT
// Reads arbitrary bytes as a stand-alone DTD; a tree that comes back must be sound.
#include "fuzz/read_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return norvex::fuzz::ReadAndCheck(data, size, norvex::ReadDTDText, "fuzz.dtd");
}
