// SPDX-License-Identifier: MIT
#pragma once
// TNodeStore: the memory of one document. Nodes come from size-class free lists over large
// chunks instead of one heap allocation each, and string bytes that live as long as the
// document (the reader's input text) are kept here. The store is reference-counted: the
// document holds one reference and every live node one more, so a node that was never attached
// stays valid after its document is gone, and the memory goes when the last of them does.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <norvex/platform/export.h>

namespace norvex {
class TDOMDocument;
}

namespace norvex::detail {

class NORVEX_API TNodeStore {
 public:
  static constexpr std::size_t kGranule = 16;
  static constexpr unsigned kClasses = 65;  // slot sizes 16 .. 1024 bytes

  explicit TNodeStore(TDOMDocument* document) noexcept : document_(document) {}
  TNodeStore(const TNodeStore&) = delete;
  TNodeStore& operator=(const TNodeStore&) = delete;

  TDOMDocument* Document() const noexcept { return document_; }
  void DocumentGone() noexcept { document_ = nullptr; }

  // Serialises what reading makes on first request (the nodes of compact attributes and of
  // held texts), so that any number of threads may read one unchanged document: the nodes are
  // made once, under this lock, and published with release and acquire.
  std::mutex& MakeLock() noexcept { return makeLock_; }

  void AddRef() noexcept { ++refs_; }
  void Release() noexcept {
    if (--refs_ == 0) delete this;
  }

  // The size class of an object of SIZE bytes, or 0 when it is too large for a slot.
  static constexpr unsigned SizeClass(std::size_t size) noexcept {
    const std::size_t c = (size + kGranule - 1) / kGranule;
    return c < kClasses ? static_cast<unsigned>(c) : 0;
  }

  // A slot of class SIZECLASS (1 .. kClasses - 1) and its return to the class's free list.
  // Defined inline in the library's internal header "dom/store_poison.h", which every source
  // that allocates nodes includes.
  void* AllocateSlot(unsigned sizeClass);
  void FreeSlot(void* p, unsigned sizeClass) noexcept;

  // SIZE bytes, without alignment, that live as long as the store: the bytes of strings the
  // document keeps (texts the reader put together). Taken from the top of the current chunk,
  // so that the slots below stay aligned.
  char* AllocateBytes(std::size_t size) {
    if (static_cast<std::size_t>(limit_ - cursor_) >= size) {
      limit_ -= size;
      return limit_;
    }
    return AllocateBytesSlow(size);
  }

  // The free part of the current chunk, for a string put together in place whose length is
  // known only at the end: ROOM bytes (a multiple of kGranule, at least MINIMUM; a new chunk is
  // started when fewer are left) may be written from the address returned. KeepRoom then keeps
  // the first USED of them (at most ROOM) and gives the rest back; nothing else may be taken
  // from the store in between.
  char* Room(std::size_t minimum, std::size_t& room) {
    if (static_cast<std::size_t>(limit_ - cursor_) < minimum + kGranule)
      NewChunk(minimum + kGranule);
    room = static_cast<std::size_t>(limit_ - cursor_) / kGranule * kGranule;
    return cursor_;
  }
  // The slots that follow stay aligned.
  void KeepRoom(std::size_t used) noexcept {
    cursor_ += (used + kGranule - 1) / kGranule * kGranule;
  }

  // Makes SLOT, a slot of BYTES bytes that ends where the bottom of the current chunk is
  // taken from next, a slot of BYTES + MORE bytes (MORE a multiple of kGranule) when the chunk
  // has that room; false, and nothing changed, otherwise.
  bool GrowLast(void* slot, std::size_t bytes, std::size_t more) noexcept {
    if (static_cast<char*>(slot) + bytes != cursor_ ||
        static_cast<std::size_t>(limit_ - cursor_) < more)
      return false;
    cursor_ += more;
    return true;
  }

  // Counts renames of nodes, so that name indexes notice stale entries. The count is shared
  // by all stores: a map may hold nodes of another document, or of none.
  // Atomic, so that threads working on documents of their own never race on it.
  static std::uint64_t Generation() noexcept { return generation_.load(std::memory_order_relaxed); }
  static void Renamed() noexcept { generation_.fetch_add(1, std::memory_order_relaxed); }

  // Frees a block of AllocateTextBlock.
  struct TBlockDeleter {
    std::size_t mapped = 0;  // the size of the mapping, 0 for a block from new[]
    void operator()(char* block) const noexcept;
  };
  using TTextBlock = std::unique_ptr<char[], TBlockDeleter>;
  // A block of SIZE bytes for text that a store will retain (the reader's input). Large
  // blocks are mapped like the large chunks, with huge pages, and reuse their cache.
  static TTextBlock AllocateTextBlock(std::size_t size);

  // Keeps BLOCK alive as long as the store, for strings that borrow from it.
  void Retain(std::unique_ptr<char[]> block);
  void Retain(TTextBlock block);

  // The text the document was read from, up to its end marker (empty for a document that was
  // not read). The record of where a node was read is an offset into it.
  void SetInput(const char* begin, const char* end) noexcept {
    inputBegin_ = begin;
    inputEnd_ = end;
    if (static_cast<std::size_t>(end - begin) >= kLargeInput) ExpectLarge();
  }
  const char* InputBegin() const noexcept { return inputBegin_; }
  const char* InputEnd() const noexcept { return inputEnd_; }
  // The line feeds of the input before OFFSET (an offset into it), and the offset where the
  // line holding OFFSET begins. The first call makes an index of the line feeds in one pass;
  // threads may ask at the same time. Raises std::bad_alloc when the index cannot be made.
  std::uint64_t FeedsBefore(std::uint64_t offset, std::uint64_t& lineStart) const;

 private:
  ~TNodeStore();
  void* Carve(std::size_t bytes);
  char* AllocateBytesSlow(std::size_t size);
  // Starts a new chunk with room for at least BYTES; the tail of the current one is abandoned.
  void NewChunk(std::size_t bytes);
  void TakeAhead() noexcept;
  // A document read from an input of at least kLargeInput bytes starts with mapped chunks and
  // chunks ahead, instead of growing into them.
  static constexpr std::size_t kLargeInput = std::size_t{4} << 20;
  void ExpectLarge() noexcept;

 public:
  struct Chunk;

 private:
  TDOMDocument* document_;
  std::size_t refs_ = 1;
  std::mutex makeLock_;
  static inline std::atomic<std::uint64_t> generation_{0};
  void* free_[kClasses] = {};
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  Chunk* chunks_ = nullptr;
  std::size_t nextChunkSize_ = 0;  // 0 until the first chunk
  // Mapped chunks taken ahead of their use, the next one first, faulted in on other threads.
  static constexpr unsigned kSpares = 3;
  struct TSpare {
    char* chunk;
    std::size_t size;
  };
  TSpare spares_[kSpares] = {};
  unsigned spareCount_ = 0;
  unsigned mappedStarted_ = 0;  // mapped chunks started, counted up to kSpares
  bool aheadAsked_ = false;     // whether pages of this store were ever asked for ahead
  struct Retained;
  Retained* retained_ = nullptr;
  const char* inputBegin_ = nullptr;
  const char* inputEnd_ = nullptr;
  // The index: the offset of every line feed, and for each block of kLineBlock bytes of the
  // input the number of line feeds before it, so that a query searches only its block's.
  static constexpr unsigned kLineBlockBits = 12;
  void MakeLineIndex() const;
  mutable std::once_flag lineIndexOnce_;
  mutable std::vector<std::uint64_t> lineFeeds_;
  mutable std::vector<std::uint64_t> blockFeeds_;
};

}  // namespace norvex::detail
