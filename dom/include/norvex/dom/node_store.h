// SPDX-License-Identifier: MIT
#pragma once
// TNodeStore: the memory of one document. Nodes come from size-class free lists over chunks
// that grow geometrically (4 KiB to 4 MiB), string bytes and arrays from the same chunks or
// from large blocks of the store's own, and the reader's input text is kept here: every byte
// a document's nodes use belongs to its store, and all of it comes from the document's
// TNodeMemory provider. So a document is destroyed by giving its chunks back, without a visit
// to every node, whenever no node of it lives outside its tree.
//
// The store is reference-counted: the document holds one reference, and so does every node
// that stands outside the document's tree (a node just made and not yet attached, a node taken
// out of the tree alive) and every named node map that no node owns. So a node that was never
// attached stays valid after its document is gone, and the memory goes when the last of them
// does. Not part of the public interface.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <norvex/platform/export.h>

namespace norvex {
class TDOMDocument;
class TDOMNode;
class TDOMNamedNodeMap;
class TNodeMemory;
}  // namespace norvex

namespace norvex::detail {

// The copy of an input: SIZE bytes from MEMORY, given back when it goes.
class NORVEX_API TInputBlock {
 public:
  TInputBlock() = default;
  // SIZE bytes from the provider installed now; raises std::bad_alloc.
  explicit TInputBlock(std::size_t size);
  TInputBlock(TInputBlock&& other) noexcept
      : data_(other.data_), size_(other.size_), memory_(other.memory_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  TInputBlock& operator=(TInputBlock&& other) noexcept;
  ~TInputBlock() { Reset(); }

  char* get() const noexcept { return data_; }
  char& operator[](std::size_t i) const noexcept { return data_[i]; }
  std::size_t size() const noexcept { return size_; }
  void Reset() noexcept;

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  TNodeMemory* memory_ = nullptr;
};

class NORVEX_API TNodeStore {
 public:
  // Slots come in steps of eight bytes, the alignment of every node: an attribute node of 104
  // bytes takes 104, not 112.
  static constexpr std::size_t kGranule = 8;
  static constexpr unsigned kClasses = 129;  // slot sizes 8 .. 1024 bytes
  static constexpr std::size_t kLargestSlot = (kClasses - 1) * kGranule;

  // A store for DOCUMENT, taking its memory from the provider installed now.
  explicit TNodeStore(TDOMDocument* document) noexcept;
  TNodeStore(const TNodeStore&) = delete;
  TNodeStore& operator=(const TNodeStore&) = delete;

  TDOMDocument* Document() const noexcept { return document_; }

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

  // SIZE bytes aligned to kGranule that belong to the store until FreeBlock: a slot when they
  // fit one, else a large block of their own. For strings and arrays of any size.
  void* AllocateBlock(std::size_t size);
  void FreeBlock(void* p, std::size_t size) noexcept;

  // SIZE bytes, without alignment, that live as long as the store: the bytes of strings the
  // document keeps (texts the reader put together). Taken from the top of the current chunk,
  // so that the slots below stay aligned.
  char* AllocateBytes(std::size_t size) {
    if (static_cast<std::size_t>(limit_ - cursor_) >= size) return TakeFromTop(size);
    return AllocateBytesSlow(size);
  }

  // Makes SLOT, a slot of BYTES bytes that ends where the bottom of the current chunk is
  // taken from next, a slot of BYTES + MORE bytes (MORE a multiple of kGranule) when the chunk
  // has that room; false, and nothing changed, otherwise.
  bool GrowLast(void* slot, std::size_t bytes, std::size_t more) noexcept {
    if (static_cast<char*>(slot) + bytes != cursor_ ||
        static_cast<std::size_t>(ready_ - cursor_) < more)
      return false;
    cursor_ += more;
    return true;
  }

  // Makes SLOT, a slot of BYTES bytes that ends where the bottom of the current chunk is
  // taken from next, a slot of BYTES - LESS bytes (LESS a multiple of kGranule), giving the
  // rest back; false, and nothing changed, otherwise.
  bool ShrinkLast(void* slot, std::size_t bytes, std::size_t less) noexcept {
    if (static_cast<char*>(slot) + bytes != cursor_) return false;
    cursor_ -= less;
    return true;
  }

  // Counts renames of nodes, so that name indexes notice stale entries. The count is shared
  // by all stores: a map may hold nodes of another document, or of none.
  // Atomic, so that threads working on documents of their own never race on it.
  static std::uint64_t Generation() noexcept { return generation_.load(std::memory_order_relaxed); }
  static void Renamed() noexcept { generation_.fetch_add(1, std::memory_order_relaxed); }

  // Keeps BLOCK alive as long as the store, for strings that borrow from it.
  void Retain(TInputBlock block);

  // The text the document was read from, up to its end marker (empty for a document that was
  // not read). The record of where a node was read is an offset into it. Tells the provider
  // how large the input is, and starts a large input's document with large chunks.
  void SetInput(const char* begin, const char* end) noexcept;
  const char* InputBegin() const noexcept { return inputBegin_; }
  const char* InputEnd() const noexcept { return inputEnd_; }
  // The line feeds of the input before OFFSET (an offset into it), and the offset where the
  // line holding OFFSET begins. The first call makes an index of the line feeds in one pass;
  // threads may ask at the same time. Raises std::bad_alloc when the index cannot be made.
  std::uint64_t FeedsBefore(std::uint64_t offset, std::uint64_t& lineStart) const;

  // ---- destruction at store level ----
  // Nodes whose destruction does more than give their slot back: they own memory outside the
  // store (an entity's identifier strings, a document type's map of entities, a large map's
  // name index, a name kept aside). Such a node is recorded while it owns that memory, so
  // that destroying the document destroys just these nodes and gives every chunk back.
  void AddOwner(TDOMNode* node);
  void RemoveOwner(TDOMNode* node) noexcept;
  // The same for a map owned by a node (an element's, a document type's), which owns a name
  // index outside the store.
  void AddOwner(TDOMNamedNodeMap* map);
  void RemoveOwner(TDOMNamedNodeMap* map) noexcept;
  // Nodes of classes made outside the library, or made on the heap: their destructors are
  // not the library's, so a document holding any of them is destroyed node by node.
  void AddForeign() noexcept { ++foreign_; }
  void RemoveForeign() noexcept { --foreign_; }
  // True while the document is being destroyed at store level: destructors of the nodes that
  // run then give back only what they own outside the store.
  bool TearingDown() const noexcept { return tearingDown_; }

  // Called by the document's destructor. When no node of the store lives outside the
  // document's tree and no foreign node is in it, destroys the recorded owners and returns
  // true: the tree is gone, and its memory goes with the store. False otherwise: the document
  // then destroys its tree node by node.
  bool DropTree() noexcept;
  // The document is gone: nodes that outlive it have no owner document any more.
  void DocumentGone() noexcept { document_ = nullptr; }

 private:
  ~TNodeStore();
  void* Carve(std::size_t bytes);
  // Moves ready_ on so that at least BYTES lie between cursor_ and it, faulting in the next
  // stretch of a large chunk at once.
  void MakeReady(std::size_t bytes) noexcept;
  char* AllocateBytesSlow(std::size_t size);
  // SIZE bytes from the top of the current chunk, which has that room above cursor_; the part
  // faulted in for slots ends below them.
  char* TakeFromTop(std::size_t size) noexcept {
    limit_ -= size;
    if (ready_ > limit_) ready_ = limit_;
    return limit_;
  }
  // Starts a new chunk with room for at least BYTES; the tail of the current one is abandoned.
  void NewChunk(std::size_t bytes);

 public:
  struct Chunk;
  struct Large;

 private:
  TDOMDocument* document_;
  TNodeMemory* memory_;
  std::size_t refs_ = 1;
  std::mutex makeLock_;
  static inline std::atomic<std::uint64_t> generation_{0};
  void* free_[kClasses] = {};
  // The current chunk: slots are bumped up from cursor_, bytes down from limit_. Slots come
  // only from below ready_, the end of the part already faulted in (see MakeReady), which
  // bytes taken from the top push down. cursor_ <= ready_ <= limit_.
  char* cursor_ = nullptr;
  char* ready_ = nullptr;
  char* limit_ = nullptr;
  Chunk* chunks_ = nullptr;
  std::size_t nextChunkSize_ = 0;  // 0 until the first chunk
  Large* large_ = nullptr;         // the large blocks, a doubly linked list
  struct Retained;
  Retained* retained_ = nullptr;
  struct Owners;
  Owners* owners_ = nullptr;  // made on the first AddOwner
  std::size_t foreign_ = 0;
  bool tearingDown_ = false;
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
