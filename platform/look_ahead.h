// SPDX-License-Identifier: MIT
#pragma once
// TLookAhead: the memory ahead of a walk over a tree brought into the cache line by line (the
// program's dump, the writer and their cuts).

#include <cstdint>

namespace norvex::detail {

// Brings the memory ahead of a walk into the cache, every cache line of it up to kAhead bytes
// past the current node. Nodes read in one go lie in memory in the walk's order, but an element
// with many attributes lies a kilobyte or more from the next one: a look ahead at one or two
// places for each node then leaves most of the next nodes' lines to wait for memory (the cut of a
// 64 MiB file of such elements took 24 ms that way and 9.5 ms with every line).
class TLookAhead {
 public:
  // For a walk that reads only the nodes themselves, not what lies between them: every line
  // ahead after a node that lies far from the next one (FAR), else only the two lines at the
  // far end of the window, which is what the walk needs when nodes lie close together or
  // with texts between them that it does not read (asking for every line of those cost the cut
  // of a 64 MiB text file 13 ms against 7.7 ms).
  void Near(const void* node, bool far) noexcept {
    if (far) {
      At(node);
      return;
    }
    const char* at = static_cast<const char*>(node);
    __builtin_prefetch(at + kAhead);
    __builtin_prefetch(at + kAhead + 512);
  }

  void At(const void* node) noexcept {
    const auto at = reinterpret_cast<std::uintptr_t>(node);
    const std::uintptr_t to = at + kAhead;
    // Behind the node, or past the window of this one (the walk went back in memory): the
    // window begins anew at its far end. Its near lines the walk is about to read anyway, and a
    // walk that comes here only now and then (a few elements with attributes in long texts)
    // would pay for lines the processor's own look ahead brings in.
    if (next_ < at || next_ > to) next_ = to - kLine;
    for (int i = 0; next_ < to && i < kMostLines; ++i, next_ += kLine) {
      __builtin_prefetch(reinterpret_cast<const void*>(next_));
    }
  }

 private:
  static constexpr std::uintptr_t kAhead = 4096;
  static constexpr std::uintptr_t kLine = 64;
  // The most lines for one node, so that a node far from the one before costs no long loop.
  static constexpr int kMostLines = 64;
  std::uintptr_t next_ = 0;  // the first line not brought in yet
};

}  // namespace norvex::detail
