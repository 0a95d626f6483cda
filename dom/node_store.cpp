#include "dom/node_store.h"

#include <new>

namespace norvex::detail {

struct TNodeStore::Chunk {
  Chunk* next;
  std::size_t size;
};

struct TNodeStore::Retained {
  Retained* next;
  std::unique_ptr<char[]> block;
};

namespace {
constexpr std::size_t kMaxChunk = std::size_t{1} << 20;
constexpr std::size_t kHeader = (sizeof(void*) * 2 + 15) / 16 * 16;
}  // namespace

TNodeStore::~TNodeStore() {
  for (Chunk* c = chunks_; c;) {
    Chunk* next = c->next;
    ::operator delete (static_cast<void*>(c), std::align_val_t{kGranule});
    c = next;
  }
  for (Retained* r = retained_; r;) {
    Retained* next = r->next;
    delete r;
    r = next;
  }
}

void* TNodeStore::Carve(std::size_t bytes) {
  if (static_cast<std::size_t>(limit_ - cursor_) < bytes) {
    // Chunks grow geometrically so that a small document costs little and a large one
    // needs few chunks; the unused tail of the previous chunk is abandoned.
    const std::size_t size = nextChunkSize_;
    if (nextChunkSize_ < kMaxChunk) nextChunkSize_ *= 2;
    auto* raw = static_cast<char*>(::operator new (size, std::align_val_t{kGranule}));
    auto* chunk = reinterpret_cast<Chunk*>(raw);
    chunk->next = chunks_;
    chunk->size = size;
    chunks_ = chunk;
    cursor_ = raw + kHeader;
    limit_ = raw + size;
  }
  void* p = cursor_;
  cursor_ += bytes;
  return p;
}

void TNodeStore::Retain(std::unique_ptr<char[]> block) {
  auto* r = new Retained{retained_, std::move(block)};
  retained_ = r;
}

}  // namespace norvex::detail
