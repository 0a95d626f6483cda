// SPDX-License-Identifier: MIT
#pragma once
// TTunedNodeMemory: node memory tuned for reading large documents fast, for a program that
// asks for it. Installed (Install) before the program makes its first document, it adds to
// the library's plain memory:
// - helper threads that fault in the pages of large blocks ahead of their use, as many as the
//   processors that are idle when a read starts (none on a busy or single-processor machine);
// - large blocks ready ahead of a large document's need, faulted in by the helpers;
// - huge pages while the system gives them fast, when no helper faults the pages in;
// - reservations of address space that large blocks are cut from, so that the reader seldom
//   maps memory while the helpers fault pages in;
// - a cache of the large blocks of destroyed documents, for the next ones: it keeps at most
//   as much as the largest of the last four documents had, and the blocks ready ahead.
// Under an address-space limit (RLIMIT_AS) it takes no helpers, no reservations and keeps no
// blocks, so that a read passes under any limit that a read with plain memory passes.
// Every lock it takes is held across fork and made anew in the child, which starts helpers of
// its own when it needs them. Shutdown ends the helpers before the program ends.

#include <cstddef>
#include <cstdint>

#include <norvex/dom/node_memory.h>
#include <norvex/platform/export.h>

namespace norvex {

class NORVEX_API TTunedNodeMemory final : public TNodeMemory {
 public:
  // Makes the process's one tuned provider on the first call (it is never destroyed:
  // documents made with it may outlive everything else), registers its fork handlers, and
  // makes it the provider of the documents made from now on (SetNodeMemory). Raises
  // std::bad_alloc.
  static TTunedNodeMemory& Install();
  // Ends the helper threads, after the pieces under way, when the provider was made. It still
  // serves documents afterwards, without helpers. For the end of a program, after its last
  // document is destroyed: the blocks it keeps go with the process (GiveBack returns them
  // before).
  static void Shutdown() noexcept;
  // Gives back the blocks it keeps, when the provider was made.
  static void GiveBack() noexcept;

  // The bytes of blocks it keeps now for later documents (cached and ready ahead).
  std::size_t KeptBytes() const noexcept;
  // The most it keeps once every document is gone: the largest of the last kRemembered
  // documents' bytes, and kReadyAhead blocks of kReadySize bytes.
  static constexpr unsigned kRemembered = 4;
  static constexpr unsigned kReadyAhead = 3;
  static constexpr std::size_t kReadySize = std::size_t{4} << 20;

  void* Allocate(std::size_t size) override;
  void Free(void* block, std::size_t size) noexcept override;
  void ExpectInput(std::size_t inputBytes) noexcept override;
  void DocumentGone(std::size_t bytes) noexcept override;

  struct TState;

 private:
  TTunedNodeMemory();
  static TTunedNodeMemory& Instance();
  // Gives back the blocks it keeps.
  void DropKept() noexcept;
  TState& state_;
};

}  // namespace norvex
