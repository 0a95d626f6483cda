// SPDX-License-Identifier: MIT
#pragma once
// TNodeMemory: where documents take the memory of their nodes and of the input they were read
// from. A document asks for blocks (chunks that it cuts its nodes from, the copy of its input,
// the odd large string or array) and gives every one of them back when it is destroyed.
//
// The library's own provider takes every block from the C++ heap (operator new) and gives it
// back at once: it starts no thread, maps nothing of its own and keeps nothing once the last
// document is gone. A program that wants its documents' memory handled otherwise (faulted in
// ahead of use on other threads, kept for the next document) installs a provider of its own
// with SetNodeMemory, once, before it makes any document.

#include <cstddef>

#include <norvex/platform/export.h>

namespace norvex {

class NORVEX_API TNodeMemory {
 public:
  // The alignment of every block.
  static constexpr std::size_t kAlignment = 16;

  TNodeMemory() = default;
  TNodeMemory(const TNodeMemory&) = delete;
  TNodeMemory& operator=(const TNodeMemory&) = delete;
  virtual ~TNodeMemory() = default;

  // A block of SIZE bytes (SIZE > 0), aligned to kAlignment. Raises std::bad_alloc when there
  // is none. Called by any thread that makes or reads a document (reading makes some nodes on
  // first request), so it must be safe to call from several threads at once.
  virtual void* Allocate(std::size_t size) = 0;
  // Gives back BLOCK, which Allocate returned for SIZE bytes.
  virtual void Free(void* block, std::size_t size) noexcept = 0;

  // Told by the reader, before it takes the block for its copy of an input and again before it
  // makes the first node of a document, that the document is read from an input of INPUTBYTES
  // bytes, so that the provider can prepare for the blocks that follow. The default does
  // nothing.
  virtual void ExpectInput(std::size_t inputBytes) noexcept { (void)inputBytes; }
  // Told when a document is destroyed, just before its blocks are given back: they come to
  // BYTES in all. The default does nothing.
  virtual void DocumentGone(std::size_t bytes) noexcept { (void)bytes; }
};

// The library's own provider: operator new and operator delete.
NORVEX_API TNodeMemory& DefaultNodeMemory() noexcept;

// Makes PROVIDER (null: the library's own) the provider of the documents made from now on;
// every document keeps the provider it was made with, and the copy of an input read into a
// document is taken from the provider installed when the read began. PROVIDER must outlive
// every document made while it is installed. Meant to be called once, before the program
// makes its first document; a document made on another thread during the call takes either
// provider.
NORVEX_API void SetNodeMemory(TNodeMemory* provider) noexcept;

// The provider that documents made now take.
NORVEX_API TNodeMemory& CurrentNodeMemory() noexcept;

}  // namespace norvex
