// SPDX-License-Identifier: MIT
#include <norvex/dom/node_store.h>
#include "dom/store_poison.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <norvex/dom/node.h>
#include <norvex/dom/node_memory.h>
#include "dom/node_access.h"

namespace norvex {
namespace {

// The library's own provider: the C++ heap, nothing kept.
class TDefaultNodeMemory final : public TNodeMemory {
 public:
  void* Allocate(std::size_t size) override {
    return ::operator new (size, std::align_val_t{kAlignment});
  }
  void Free(void* block, std::size_t size) noexcept override {
    (void)size;
    ::operator delete (block, std::align_val_t{kAlignment});
  }
};

// Constant-initialised, so that it can be used from any static constructor, and never
// destroyed, since documents may outlive static destruction.
union TDefaultHolder {
  constexpr TDefaultHolder() : memory() {}
  ~TDefaultHolder() {}
  TDefaultNodeMemory memory;
};
constinit TDefaultHolder gDefault;
TDefaultNodeMemory& gDefaultNodeMemory = gDefault.memory;
constinit std::atomic<TNodeMemory*> gNodeMemory{nullptr};

}  // namespace

TNodeMemory& DefaultNodeMemory() noexcept { return gDefaultNodeMemory; }

void SetNodeMemory(TNodeMemory* provider) noexcept {
  gNodeMemory.store(provider, std::memory_order_release);
}

TNodeMemory& CurrentNodeMemory() noexcept {
  TNodeMemory* provider = gNodeMemory.load(std::memory_order_acquire);
  return provider ? *provider : gDefaultNodeMemory;
}

}  // namespace norvex

namespace norvex::detail {

struct TNodeStore::Chunk {
  Chunk* next;
  std::size_t size;  // the whole chunk, header included
};

// A block of AllocateBlock too large for a slot: this header, then the bytes.
struct alignas(TNodeStore::kGranule) TNodeStore::Large {
  Large* previous;
  Large* next;
  std::size_t size;  // the whole block, header included
};

struct TNodeStore::Retained {
  Retained* next;
  TInputBlock block;
};

struct TNodeStore::Owners {
  std::unordered_set<TDOMNode*> nodes;
  std::unordered_set<TDOMNamedNodeMap*> maps;
};

namespace {

// Chunks grow geometrically from kFirstChunk to kMaxChunk: a small document takes little, a
// large one a few hundred chunks at most.
constexpr std::size_t kFirstChunk = 4096;
constexpr std::size_t kMaxChunk = std::size_t{4} << 20;
constexpr std::size_t kHeader = (sizeof(TNodeStore::Chunk) + 15) / 16 * 16;
// Strings of AllocateBytes longer than this get a block of their own.
constexpr std::size_t kOwnBlock = std::size_t{64} << 10;
// A document read from an input of at least this size starts with the largest chunks, instead
// of growing into them.
constexpr std::size_t kLargeInput = std::size_t{4} << 20;
// Chunks of at least kStretchedChunk bytes, and input blocks of at least that size, are faulted
// in ahead of use, a stretch of kReadyStretch bytes at a time (see FaultIn): a chunk that is
// only begun costs no more than one stretch of memory.
constexpr std::size_t kReadyStretch = std::size_t{256} << 10;
constexpr std::size_t kStretchedChunk = std::size_t{1} << 20;

#if defined(__linux__) && !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older C libraries lack the name
#endif

// Cleared when the system does not know MADV_POPULATE_WRITE (Linux before 5.14).
std::atomic<bool> gFaultInWorks{true};

// Faults in the whole pages of [BEGIN, END) as a write to each would, in one call: a page
// fault per page costs the processor's trap into the system and back each time, which is
// about two fifths of what a fresh page costs. The contents stay as they are. Pages already in
// memory (a block the heap reuses) are left as they are. A failure (no memory now, a range the
// call refuses) is no error: the pages then fault as they are touched, as they would without
// this.
void FaultIn(char* begin, char* end) noexcept {
#if defined(__linux__)
  if (!gFaultInWorks.load(std::memory_order_relaxed)) return;
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // The whole pages only: the page that BEGIN falls in holds what was cut before it, and is in
  // memory already.
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
  const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
  if (from >= to) return;
  // Memory the heap had already used and kept is in memory still: a stretch whose first page
  // is would only be walked page by page for nothing.
  unsigned char resident = 0;
  if (mincore(reinterpret_cast<void*>(from), page, &resident) == 0 && (resident & 1) != 0) return;
  if (madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0 &&
      errno == EINVAL) {
    gFaultInWorks.store(false, std::memory_order_relaxed);
  }
#else
  (void)begin;
  (void)end;
#endif
}

// Whether the library faults MEMORY's large blocks in ahead: only its own provider's; another
// prepares its memory as it sees fit.
bool FaultsInAhead(const TNodeMemory* memory) noexcept { return memory == &gDefaultNodeMemory; }

}  // namespace

// ---- input blocks ----

TInputBlock::TInputBlock(std::size_t size) : size_(size), memory_(&CurrentNodeMemory()) {
  // The input comes first: the provider hears of the read before the block is taken.
  memory_->ExpectInput(size);
  data_ = static_cast<char*>(memory_->Allocate(size));
  // The input is written from its first byte to its last straight away.
  if (size >= kStretchedChunk && FaultsInAhead(memory_)) FaultIn(data_, data_ + size);
}

TInputBlock& TInputBlock::operator=(TInputBlock&& other) noexcept {
  if (this != &other) {
    Reset();
    data_ = other.data_;
    size_ = other.size_;
    memory_ = other.memory_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

void TInputBlock::Reset() noexcept {
  if (data_) memory_->Free(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

// ---- the store ----

TNodeStore::TNodeStore(TDOMDocument* document) noexcept
    : document_(document), memory_(&CurrentNodeMemory()) {}

TNodeStore::~TNodeStore() {
  delete owners_;
  std::size_t bytes = 0;
  for (const Chunk* c = chunks_; c; c = c->next) bytes += c->size;
  for (const Large* l = large_; l; l = l->next) bytes += l->size;
  for (const Retained* r = retained_; r; r = r->next) bytes += r->block.size();
  memory_->DocumentGone(bytes);
  for (Chunk* c = chunks_; c;) {
    Chunk* next = c->next;
    NORVEX_UNPOISON(c, c->size);  // the next owner of the memory finds it usable
    memory_->Free(c, c->size);
    c = next;
  }
  for (Large* l = large_; l;) {
    Large* next = l->next;
    memory_->Free(l, l->size);
    l = next;
  }
  for (Retained* r = retained_; r;) {
    Retained* next = r->next;
    delete r;
    r = next;
  }
}

void TNodeStore::NewChunk(std::size_t bytes) {
  std::size_t size = nextChunkSize_ ? nextChunkSize_ : kFirstChunk;
  while (size - kHeader < bytes) size *= 2;
  char* raw = static_cast<char*>(memory_->Allocate(size));
  nextChunkSize_ = size < kMaxChunk ? size * 2 : size;
  auto* chunk = reinterpret_cast<Chunk*>(raw);
  chunk->next = chunks_;
  chunk->size = size;
  chunks_ = chunk;
  cursor_ = raw + kHeader;
  limit_ = raw + size;
  // A small chunk is used at once or not much later: only large ones are faulted in ahead.
  ready_ = size >= kStretchedChunk && FaultsInAhead(memory_) ? cursor_ : limit_;
}

void TNodeStore::MakeReady(std::size_t bytes) noexcept {
  const std::size_t room = static_cast<std::size_t>(limit_ - ready_);
  std::size_t more = std::max(bytes - static_cast<std::size_t>(ready_ - cursor_), kReadyStretch);
  if (more > room) more = room;
  FaultIn(ready_, ready_ + more);
  ready_ += more;
}

void* TNodeStore::Carve(std::size_t bytes) {
  if (static_cast<std::size_t>(limit_ - cursor_) < bytes) NewChunk(bytes);
  if (static_cast<std::size_t>(ready_ - cursor_) < bytes) MakeReady(bytes);
  void* p = cursor_;
  cursor_ += bytes;
  return p;
}

void* TNodeStore::AllocateBlock(std::size_t size) {
  if (const unsigned sizeClass = SizeClass(size)) return AllocateSlot(sizeClass);
  if (size > SIZE_MAX - sizeof(Large)) throw std::bad_alloc();
  auto* large = static_cast<Large*>(memory_->Allocate(sizeof(Large) + size));
  large->previous = nullptr;
  large->next = large_;
  large->size = sizeof(Large) + size;
  if (large_) large_->previous = large;
  large_ = large;
  return large + 1;
}

void TNodeStore::FreeBlock(void* p, std::size_t size) noexcept {
  if (const unsigned sizeClass = SizeClass(size)) {
    FreeSlot(p, sizeClass);
    return;
  }
  Large* large = static_cast<Large*>(p) - 1;
  if (large->previous) {
    large->previous->next = large->next;
  } else {
    large_ = large->next;
  }
  if (large->next) large->next->previous = large->previous;
  memory_->Free(large, large->size);
}

char* TNodeStore::AllocateBytesSlow(std::size_t size) {
  // A long text gets a block of its own rather than most of a chunk.
  if (size > kOwnBlock) return static_cast<char*>(AllocateBlock(size));
  NewChunk(size);
  return TakeFromTop(size);
}

void TNodeStore::Retain(TInputBlock block) {
  auto* r = new Retained{retained_, std::move(block)};
  retained_ = r;
}

void TNodeStore::SetInput(const char* begin, const char* end) noexcept {
  inputBegin_ = begin;
  inputEnd_ = end;
  const auto size = static_cast<std::size_t>(end - begin);
  memory_->ExpectInput(size);
  // A tree is mostly larger than its input: a large input's document takes the largest
  // chunks from its first one on.
  if (size >= kLargeInput && nextChunkSize_ < kMaxChunk) nextChunkSize_ = kMaxChunk;
}

// ---- destruction at store level ----

void TNodeStore::AddOwner(TDOMNode* node) {
  if (!owners_) owners_ = new Owners;
  owners_->nodes.insert(node);
}

void TNodeStore::RemoveOwner(TDOMNode* node) noexcept {
  if (owners_ && !tearingDown_) owners_->nodes.erase(node);
}

void TNodeStore::AddOwner(TDOMNamedNodeMap* map) {
  if (!owners_) owners_ = new Owners;
  owners_->maps.insert(map);
}

void TNodeStore::RemoveOwner(TDOMNamedNodeMap* map) noexcept {
  if (owners_ && !tearingDown_) owners_->maps.erase(map);
}

bool TNodeStore::DropTree() noexcept {
  // The document's own reference is the only one: every node of the store stands in the
  // document's tree (or nowhere at all, lost by its caller).
  if (refs_ != 1 || foreign_ != 0) return false;
  tearingDown_ = true;
  if (owners_) {
    // The maps first: a node recorded here may own one of them (a document type its
    // Entities) and destroy it.
    for (TDOMNamedNodeMap* map : owners_->maps) NodeAccess::DropIndex(*map);
    owners_->maps.clear();
    for (TDOMNode* node : owners_->nodes) delete node;
    owners_->nodes.clear();
  }
  // The slots go with the chunks: nothing may be handed out of them any more.
  std::fill(std::begin(free_), std::end(free_), nullptr);
  cursor_ = ready_ = limit_ = nullptr;
  return true;
}

// ---- positions ----

void TNodeStore::MakeLineIndex() const {
  std::vector<std::uint64_t> feeds;
  const std::size_t size = inputBegin_ ? static_cast<std::size_t>(inputEnd_ - inputBegin_) : 0;
  for (std::size_t at = 0; at < size;) {
    const void* feed = std::memchr(inputBegin_ + at, '\n', size - at);
    if (!feed) break;
    at = static_cast<std::size_t>(static_cast<const char*>(feed) - inputBegin_);
    feeds.push_back(at++);
  }
  feeds.shrink_to_fit();
  const std::size_t blocks = (size >> kLineBlockBits) + 1;
  std::vector<std::uint64_t> before(blocks + 1);
  std::size_t next = 0;
  for (std::size_t block = 0; block <= blocks; ++block) {
    const std::uint64_t start = std::uint64_t{block} << kLineBlockBits;
    while (next < feeds.size() && feeds[next] < start) ++next;
    before[block] = next;
  }
  lineFeeds_ = std::move(feeds);
  blockFeeds_ = std::move(before);
}

std::uint64_t TNodeStore::FeedsBefore(std::uint64_t offset, std::uint64_t& lineStart) const {
  std::call_once(lineIndexOnce_, [this] { MakeLineIndex(); });
  std::size_t block = static_cast<std::size_t>(offset >> kLineBlockBits);
  if (block + 1 >= blockFeeds_.size()) block = blockFeeds_.size() - 2;
  const auto first = lineFeeds_.begin() + static_cast<std::ptrdiff_t>(blockFeeds_[block]);
  const auto last = lineFeeds_.begin() + static_cast<std::ptrdiff_t>(blockFeeds_[block + 1]);
  const auto before =
      static_cast<std::uint64_t>(std::lower_bound(first, last, offset) - lineFeeds_.begin());
  lineStart = before ? lineFeeds_[before - 1] + 1 : 0;
  return before;
}

}  // namespace norvex::detail
