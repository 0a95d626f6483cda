// SPDX-License-Identifier: MIT
#include <norvex/dom/node_store.h>
#include "dom/store_poison.h"

#include <sys/mman.h>

#include <mutex>
#include <new>

namespace norvex::detail {

struct TNodeStore::Chunk {
  Chunk* next;
  std::size_t size;  // the whole chunk, header included
};

struct TNodeStore::Retained {
  Retained* next;
  TTextBlock block;
};

namespace {
// Chunks grow geometrically from kFirstChunk to kMaxChunk. Chunks from kMappedChunk on are
// mapped on their own, aligned to the huge-page size and advised for huge pages: a large
// document then takes one page fault per 2 MiB of nodes instead of one per 4 KiB, which was
// most of the cost of reading.
constexpr std::size_t kFirstChunk = 4096;
constexpr std::size_t kMappedChunk = std::size_t{2} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kMaxChunk = std::size_t{32} << 20;
constexpr std::size_t kHeader = (sizeof(TNodeStore::Chunk*) * 2 + 15) / 16 * 16;
// Strings of AllocateBytes longer than this get a block of their own.
constexpr std::size_t kOwnBlock = std::size_t{64} << 10;

// SIZE bytes aligned to kHugePage, or null when the system has no memory to map.
char* MapChunk(std::size_t size) noexcept {
  void* raw =
      ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto* start = static_cast<char*>(raw);
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  char* aligned = start + ((kHugePage - address % kHugePage) % kHugePage);
  // Give back the unaligned head and the tail beyond SIZE.
  if (aligned != start) ::munmap(start, static_cast<std::size_t>(aligned - start));
  char* end = start + size + kHugePage;
  if (aligned + size != end)
    ::munmap(aligned + size, static_cast<std::size_t>(end - aligned - size));
#ifdef MADV_HUGEPAGE
  ::madvise(aligned, size, MADV_HUGEPAGE);  // advice only: without huge pages it still works
#endif
  return aligned;
}

// Mapped chunks of destroyed documents, kept for the next documents up to kCacheLimit bytes:
// a program that reads one document after another then touches no new pages. The pages are
// handed to the kernel as free-on-demand, so memory pressure can still reclaim them. The limit
// keeps what a library holds on to after its documents are gone modest.
constexpr std::size_t kCacheLimit = std::size_t{256} << 20;

struct TChunkCache {
  std::mutex lock;
  TNodeStore::Chunk* chunks = nullptr;
  std::size_t bytes = 0;
};

TChunkCache& Cache() noexcept {
  static TChunkCache* cache = new TChunkCache;  // never destroyed: stores may outlive statics
  return *cache;
}

// A cached chunk of at least MINIMUM bytes, or null.
TNodeStore::Chunk* TakeCachedChunk(std::size_t minimum) noexcept {
  TChunkCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.lock);
  for (TNodeStore::Chunk** link = &cache.chunks; *link; link = &(*link)->next) {
    TNodeStore::Chunk* chunk = *link;
    if (chunk->size < minimum) continue;
    *link = chunk->next;
    cache.bytes -= chunk->size;
    return chunk;
  }
  return nullptr;
}

void FreeChunk(TNodeStore::Chunk* chunk) noexcept {
  const std::size_t size = chunk->size;
  if (size < kMappedChunk) {
    ::operator delete (static_cast<void*>(chunk), std::align_val_t{TNodeStore::kGranule});
    return;
  }
  {
    TChunkCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    if (cache.bytes + size <= kCacheLimit) {
#ifdef MADV_FREE
      // Everything past the header may be dropped by the kernel; the header stays valid.
      ::madvise(reinterpret_cast<char*>(chunk) + kHugePage, size - kHugePage, MADV_FREE);
#endif
      chunk->next = cache.chunks;
      cache.chunks = chunk;
      cache.bytes += size;
      return;
    }
  }
  ::munmap(chunk, size);
}
}  // namespace

TNodeStore::~TNodeStore() {
  for (Chunk* c = chunks_; c;) {
    Chunk* next = c->next;
    NORVEX_UNPOISON(c, c->size);  // the next owner of the memory finds it usable
    FreeChunk(c);
    c = next;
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
  char* raw;
  if (size >= kMappedChunk) {
    if (Chunk* cached = TakeCachedChunk(size)) {
      size = cached->size;
      raw = reinterpret_cast<char*>(cached);
    } else {
      raw = MapChunk(size);
      if (!raw) throw std::bad_alloc();
    }
  } else {
    raw = static_cast<char*>(::operator new (size, std::align_val_t{kGranule}));
  }
  nextChunkSize_ = size < kMaxChunk ? size * 2 : size;
  auto* chunk = reinterpret_cast<Chunk*>(raw);
  chunk->next = chunks_;
  chunk->size = size;
  chunks_ = chunk;
  cursor_ = raw + kHeader;
  limit_ = raw + size;
}

void* TNodeStore::Carve(std::size_t bytes) {
  if (static_cast<std::size_t>(limit_ - cursor_) < bytes) NewChunk(bytes);
  void* p = cursor_;
  cursor_ += bytes;
  return p;
}

char* TNodeStore::AllocateBytesSlow(std::size_t size) {
  // A long text gets a block of its own rather than most of a chunk.
  if (size > kOwnBlock) {
    TTextBlock block = AllocateTextBlock(size);
    char* bytes = block.get();
    Retain(std::move(block));
    return bytes;
  }
  NewChunk(size);
  limit_ -= size;
  return limit_;
}

void TNodeStore::Retain(std::unique_ptr<char[]> block) {
  Retain(TTextBlock(block.release(), TBlockDeleter{}));
}

void TNodeStore::Retain(TTextBlock block) {
  auto* r = new Retained{retained_, std::move(block)};
  retained_ = r;
}

TNodeStore::TTextBlock TNodeStore::AllocateTextBlock(std::size_t size) {
  if (size < kMappedChunk) return TTextBlock(new char[size], TBlockDeleter{});
  if (size > SIZE_MAX - kHugePage) throw std::bad_alloc();
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  if (Chunk* cached = TakeCachedChunk(rounded)) {
    return TTextBlock(reinterpret_cast<char*>(cached), TBlockDeleter{cached->size});
  }
  char* block = MapChunk(rounded);
  if (!block) throw std::bad_alloc();
  return TTextBlock(block, TBlockDeleter{rounded});
}

void TNodeStore::TBlockDeleter::operator()(char* block) const noexcept {
  if (!mapped) {
    delete[] block;
    return;
  }
  // Given back as a chunk, so that a later block or store can take it.
  auto* chunk = reinterpret_cast<Chunk*>(block);
  chunk->next = nullptr;
  chunk->size = mapped;
  FreeChunk(chunk);
}

}  // namespace norvex::detail
