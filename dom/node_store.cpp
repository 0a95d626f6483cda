// SPDX-License-Identifier: MIT
#include <norvex/dom/node_store.h>
#include "dom/store_poison.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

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
// mapped on their own, aligned to the huge-page size, and their pages are all faulted in at
// once when they are mapped (MapChunk) instead of one fault per page while the reader fills
// them.
constexpr std::size_t kFirstChunk = 4096;
constexpr std::size_t kMappedChunk = std::size_t{2} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Mapped chunks stay small, since each is faulted in whole when it is taken and the next ones
// ahead of their use (TakeAhead): what a document maps beyond what it fills is at most about
// four chunks.
constexpr std::size_t kMaxChunk = std::size_t{4} << 20;
constexpr std::size_t kHeader = (sizeof(TNodeStore::Chunk*) * 2 + 15) / 16 * 16;
// Strings of AllocateBytes longer than this get a block of their own.
constexpr std::size_t kOwnBlock = std::size_t{64} << 10;

// Threads that fault pages in ahead of their use (TPrefaulter below): the processors the
// process may run on less the reading one, at most kMaxPrefaultThreads; none on a single
// processor.
constexpr unsigned kMaxPrefaultThreads = 4;
unsigned PrefaultThreads() noexcept {
  static const unsigned threads = [] {
    unsigned processors = std::thread::hardware_concurrency();
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
      processors = static_cast<unsigned>(CPU_COUNT(&allowed));
    }
    return processors <= 1 ? 0u : std::min(processors - 1, kMaxPrefaultThreads);
  }();
  return threads;
}

// Which pages a mapping takes. A huge page the kernel has at hand costs about a tenth of the
// 512 ordinary pages it replaces; one it must first put together (compacting memory, or, in a
// virtual machine, having the host supply memory the guest had handed back) costs far more
// (about 5 ms against 0.1 on this project's test machine, where memory freed a few seconds
// before is mostly such), and such a page is never one alone. Ordinary pages cost about the
// same every time.
//
// With helper threads, mappings take ordinary pages, and the helpers fault them in ahead of
// the reader: four of them keep ahead of it, so the faults stay off its thread whatever state
// memory is in (a first read of 64 MiB of attributes took 70-72 ms against 61-64 for a read
// into cached chunks; with one helper and huge pages while they came fast, 98-101 ms). Without
// helpers the faults are on the reading thread, and huge pages are taken while they come fast:
// each is faulted in on its own and timed, and after one slower than kHugeFaultLimit the rest
// of that mapping and the next kPlainStretch bytes mapped take ordinary pages.
//
// Which pages a mapping takes is settled when it is mapped: changing it later (madvise) takes
// the address space's lock for writing, which waits for every fault in progress on the helper
// threads and holds up the reader's own faults meanwhile.
constexpr std::int64_t kHugeFaultLimit = 400'000;  // ns per huge page
constexpr std::size_t kPlainStretch = std::size_t{128} << 20;
std::atomic<std::size_t> plainToGo{0};  // bytes still to map with ordinary pages
// Ordinary pages are asked for in steps of this many bytes, each of which holds the address
// space's lock for reading while it lasts.
constexpr std::size_t kPlainStep = std::size_t{512} << 10;

std::int64_t Nanoseconds() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Whether mappings made now are for huge pages, counting SIZE bytes of a mapping for ordinary
// ones off the stretch.
bool HugeNow(std::size_t size) noexcept {
  if (PrefaultThreads() > 0) return false;
  const std::size_t left = plainToGo.load(std::memory_order_relaxed);
  if (left == 0) return true;
  plainToGo.store(left > size ? left - size : 0, std::memory_order_relaxed);
  return false;
}

// Faults in SIZE bytes at START (a multiple of kHugePage, aligned to it), and stops early when
// STOP returns true between two steps. HUGE tells whether the mapping was made for huge pages:
// they are faulted in one at a time and timed. A kernel without MADV_POPULATE_WRITE leaves the
// pages to be faulted in on first use.
template <class Stop>
void Populate(char* start, std::size_t size, bool huge, Stop stop) noexcept {
#if defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
  std::size_t done = 0;
  while (done < size) {
    if (stop()) return;
    const std::size_t step = std::min(huge ? kHugePage : kPlainStep, size - done);
    const std::int64_t begin = Nanoseconds();
    if (::madvise(start + done, step, MADV_POPULATE_WRITE) != 0) return;
    done += step;
    if (huge && Nanoseconds() - begin > kHugeFaultLimit) {
      // The rest of this mapping takes ordinary pages too. Only a thread that maps memory
      // without helpers gets here, so no fault waits for the change.
      plainToGo.store(kPlainStretch, std::memory_order_relaxed);
      if (done < size) ::madvise(start + done, size - done, MADV_NOHUGEPAGE);
      huge = false;
    }
  }
#else
  (void)start;
  (void)size;
  (void)huge;
  (void)stop;
#endif
}

// Marks SIZE bytes at START, just mapped, for huge pages or for ordinary ones (which a kernel
// that gives huge pages to every mapping would otherwise give them too).
void Advise(char* start, std::size_t size, bool huge) noexcept {
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
  ::madvise(start, size, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
  (void)start;
  (void)size;
  (void)huge;
#endif
}

// SIZE bytes aligned to kHugePage, mapped on their own, or null when the system has no memory
// to map. The pages are left to fault in on use.
char* MapAligned(std::size_t size) noexcept {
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
  return aligned;
}

// Address space for chunks is mapped kReservation bytes at a time, one reservation for huge
// pages and one for ordinary ones, and chunks of at most a quarter of that are cut from them.
// A mapping, like a change of advice, waits for the faults in progress on the helper threads:
// mapping each chunk on its own cost the reader 9-15 ms of waiting on 64 MiB of attributes. A
// reservation's pages cost nothing until they are touched, and each chunk cut from it is
// unmapped on its own.
constexpr std::size_t kReservation = std::size_t{256} << 20;

struct TReservation {
  char* next = nullptr;
  std::size_t left = 0;
};

struct TReservations {
  std::mutex lock;
  TReservation huge;
  TReservation plain;
};

// SIZE bytes aligned to kHugePage (a multiple of it), or null when the system has no memory to
// map; HUGE tells whether they are for huge pages. The pages are left to fault in on use.
char* MapUnpopulated(std::size_t size, bool& huge) noexcept {
  huge = HugeNow(size);
  if (size > kReservation / 4) {
    char* mapped = MapAligned(size);
    if (mapped) Advise(mapped, size, huge);
    return mapped;
  }
  static TReservations* reservations = new TReservations;  // never destroyed, like the cache
  std::lock_guard<std::mutex> guard(reservations->lock);
  TReservation& reservation = huge ? reservations->huge : reservations->plain;
  if (reservation.left < size) {
    char* fresh = MapAligned(kReservation);
    if (!fresh) {
      char* mapped = MapAligned(size);
      if (mapped) Advise(mapped, size, huge);
      return mapped;
    }
    Advise(fresh, kReservation, huge);
    // What is left of the old reservation is given back; its pages were never touched.
    if (reservation.left) ::munmap(reservation.next, reservation.left);
    reservation.next = fresh;
    reservation.left = kReservation;
  }
  char* chunk = reservation.next;
  reservation.next += size;
  reservation.left -= size;
  return chunk;
}

// SIZE bytes aligned to kHugePage with all their pages faulted in, or null when the system
// has no memory to map.
char* MapChunk(std::size_t size) noexcept {
  bool huge = false;
  char* chunk = MapUnpopulated(size, huge);
  if (chunk) Populate(chunk, size, huge, [] { return false; });
  return chunk;
}

// Threads that fault in the pages of a store's next chunks while the store fills the current
// one, so that the page faults of a large document stay off the reading thread. Ordinary pages
// come in at about 2.5 GB/s on one thread, slower than a reader fills an attribute-heavy tree
// (about 4 GB/s), and at nearly twice that on four; so the work is cut into pieces of a huge
// page, taken in the order they were asked for by up to kMaxThreads threads. A store that is
// destroyed first takes its pieces back (Forget).
class TPrefaulter {
 public:
  static constexpr unsigned kMaxThreads = kMaxPrefaultThreads;

  static unsigned Threads() noexcept { return PrefaultThreads(); }
  static bool Worthwhile() noexcept { return Threads() > 0; }

  // Faults in SIZE bytes at START (a multiple of kHugePage, mapped for ordinary pages, as all
  // memory is while there are helpers) for OWNER, unless OWNER forgets them first. Without a
  // thread (none could be started) the pages come in as they are used.
  void Ask(const void* owner, char* start, std::size_t size) {
    std::lock_guard<std::mutex> guard(lock_);
    for (std::size_t at = 0; at < size; at += kHugePage) {
      jobs_.push_back(TJob{owner, start + at, std::min(kHugePage, size - at)});
    }
    // A thread for each piece waiting, up to the limit. Plain detached threads, which live as
    // long as the process; they own no heap memory, so a child of fork, which has no copy of
    // them, does not leak any either.
    while (started_ < Threads() && started_ < jobs_.size() + Busy()) {
      TWorker& worker = workers_[started_];
      worker.owner = this;
      pthread_t thread;
      if (::pthread_create(&thread, nullptr, &TPrefaulter::Start, &worker) != 0) break;
      ::pthread_detach(thread);
      ++started_;
    }
    wake_.notify_all();
  }

  // Drops the waiting pieces of OWNER and waits for those being done.
  void Forget(const void* owner) noexcept {
    std::unique_lock<std::mutex> guard(lock_);
    std::erase_if(jobs_, [owner](const TJob& job) { return job.owner == owner; });
    const auto working = [&] {
      bool any = false;
      for (TWorker& worker : workers_) {
        if (worker.current != owner) continue;
        worker.cancel.store(true, std::memory_order_relaxed);
        any = true;
      }
      return any;
    };
    done_.wait(guard, [&] { return !working(); });
  }

  // A child of fork has no helper threads: what was asked for is left to fault in on use, and
  // the next request starts threads of its own. The lock and the condition variables are made
  // anew there, since a thread of the parent may have been waiting on one of them.
  void BeforeFork() noexcept { lock_.lock(); }
  void AfterFork(bool child) noexcept {
    if (!child) {
      lock_.unlock();
      return;
    }
    jobs_.clear();
    for (TWorker& worker : workers_) worker.current = nullptr;
    started_ = 0;
    ::new (&wake_) std::condition_variable;
    ::new (&done_) std::condition_variable;
    ::new (&lock_) std::mutex;  // unlocked
  }

 private:
  struct TJob {
    const void* owner;
    char* start;
    std::size_t size;
  };
  struct TWorker {
    TPrefaulter* owner = nullptr;
    const void* current = nullptr;  // whose piece the thread is faulting in
    std::atomic<bool> cancel{false};
  };

  unsigned Busy() const noexcept {
    unsigned busy = 0;
    for (const TWorker& worker : workers_) busy += worker.current != nullptr;
    return busy;
  }

  static void* Start(void* worker) noexcept {
    auto* self = static_cast<TWorker*>(worker);
    self->owner->Run(*self);
    return nullptr;
  }

  void Run(TWorker& worker) noexcept {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      wake_.wait(guard, [&] { return !jobs_.empty(); });
      const TJob job = jobs_.front();
      jobs_.pop_front();
      worker.current = job.owner;
      worker.cancel.store(false, std::memory_order_relaxed);
      guard.unlock();
      Populate(job.start, job.size, false,
               [&] { return worker.cancel.load(std::memory_order_relaxed); });
      guard.lock();
      worker.current = nullptr;
      done_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<TJob> jobs_;
  TWorker workers_[kMaxThreads];
  unsigned started_ = 0;
};

TPrefaulter& Prefaulter() noexcept {
  static TPrefaulter* prefaulter = [] {
    auto* made = new TPrefaulter;  // never destroyed: its thread uses it
    ::pthread_atfork([] { Prefaulter().BeforeFork(); }, [] { Prefaulter().AfterFork(false); },
                     [] { Prefaulter().AfterFork(true); });
    return made;
  }();
  return *prefaulter;
}

// Mapped chunks of destroyed documents, kept for the next documents: a program that reads one
// document after another then touches no new pages. The cache keeps as much as the largest of
// the last kRemembered documents had mapped (its chunks and its input block), so that a
// program reading documents of one size keeps all it needs, and one that read a large
// document and then only small ones gives the memory back after a few of them.
//
// The chunks of the last document destroyed, up to what it had mapped, are kept as they are:
// they are what a next document like it takes. Everything else in the cache is handed to the
// kernel as free-on-demand, so memory pressure can still reclaim it. Writing into pages handed
// over so costs more later (the same page faults, about twice the system time): a read of
// 64 MiB of records into such chunks took 55 ms instead of 43.
constexpr unsigned kRemembered = 4;
// Set in the size of a cached chunk whose pages were handed over as free-on-demand (the sizes
// of mapped chunks are multiples of kHugePage, so the bit is otherwise clear).
constexpr std::size_t kLazyFree = 1;

struct TChunkCache {
  std::mutex lock;
  TNodeStore::Chunk* chunks = nullptr;
  std::size_t bytes = 0;
  std::size_t needed[kRemembered] = {};  // mapped bytes of the last documents destroyed
  unsigned next = 0;
  std::size_t limit = 0;          // the largest of NEEDED
  std::size_t resident = 0;       // bytes of the cached chunks kept as they are
  std::size_t residentLimit = 0;  // mapped bytes of the last document destroyed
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
    const std::size_t size = chunk->size & ~kLazyFree;
    if (size < minimum) continue;
    *link = chunk->next;
    cache.bytes -= size;
    if (!(chunk->size & kLazyFree)) cache.resident -= size;
    chunk->size = size;
    return chunk;
  }
  return nullptr;
}

// Hands the pages of CHUNK, a chunk being put into the cache or kept there, to the kernel as
// free-on-demand and marks it so. Called under the cache's lock.
void HandOverLazily(TNodeStore::Chunk* chunk) noexcept {
#ifdef MADV_FREE
  // Everything past the header may be dropped by the kernel; the header stays valid.
  ::madvise(reinterpret_cast<char*>(chunk) + kHugePage, chunk->size - kHugePage, MADV_FREE);
#endif
  chunk->size |= kLazyFree;
}

// Records that a document which had BYTES mapped is being destroyed, and unmaps cached chunks
// beyond the new limit.
void DocumentNeeded(std::size_t bytes) noexcept {
  TChunkCache& cache = Cache();
  TNodeStore::Chunk* excess = nullptr;
  {
    std::lock_guard<std::mutex> guard(cache.lock);
    cache.needed[cache.next] = bytes;
    cache.next = (cache.next + 1) % kRemembered;
    cache.limit = 0;
    for (const std::size_t n : cache.needed) cache.limit = n > cache.limit ? n : cache.limit;
    while (cache.bytes > cache.limit && cache.chunks) {
      TNodeStore::Chunk* chunk = cache.chunks;
      cache.chunks = chunk->next;
      const std::size_t size = chunk->size & ~kLazyFree;
      cache.bytes -= size;
      if (!(chunk->size & kLazyFree)) cache.resident -= size;
      chunk->size = size;
      chunk->next = excess;
      excess = chunk;
    }
    // What the earlier documents left in the cache and this one did not take is handed over;
    // this document's own chunks, which come next, are kept as they are.
    for (TNodeStore::Chunk* chunk = cache.chunks; chunk && cache.resident; chunk = chunk->next) {
      if (chunk->size & kLazyFree) continue;
      cache.resident -= chunk->size;
      HandOverLazily(chunk);
    }
    cache.residentLimit = bytes;
  }
  while (excess) {
    TNodeStore::Chunk* next = excess->next;
    ::munmap(excess, excess->size);
    excess = next;
  }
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
    if (cache.bytes + size <= cache.limit) {
      if (cache.resident + size <= cache.residentLimit) {
        cache.resident += size;
      } else {
        HandOverLazily(chunk);
      }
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
  if (aheadAsked_) Prefaulter().Forget(this);
  for (unsigned i = 0; i < spareCount_; ++i) {
    auto* spare = reinterpret_cast<Chunk*>(spares_[i].chunk);
    spare->next = chunks_;
    spare->size = spares_[i].size;
    chunks_ = spare;
  }
  std::size_t mapped = 0;
  for (const Chunk* c = chunks_; c; c = c->next) mapped += c->size >= kMappedChunk ? c->size : 0;
  for (const Retained* r = retained_; r; r = r->next) mapped += r->block.get_deleter().mapped;
  if (mapped) DocumentNeeded(mapped);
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
  // The sizes grow from what was asked for, not from what a spare or a cached chunk (which
  // may be a larger block given back) turned out to have.
  const std::size_t asked = size;
  char* raw;
  if (size >= kMappedChunk) {
    if (spareCount_ && spares_[0].size - kHeader >= bytes) {
      size = spares_[0].size;
      raw = spares_[0].chunk;
      std::move(spares_ + 1, spares_ + spareCount_, spares_);
      --spareCount_;
    } else if (Chunk* cached = TakeCachedChunk(size)) {
      size = cached->size;
      raw = reinterpret_cast<char*>(cached);
    } else {
      raw = MapChunk(size);
      if (!raw) throw std::bad_alloc();
    }
  } else {
    raw = static_cast<char*>(::operator new (size, std::align_val_t{kGranule}));
  }
  nextChunkSize_ = asked < kMaxChunk ? asked * 2 : asked;
  auto* chunk = reinterpret_cast<Chunk*>(raw);
  chunk->next = chunks_;
  chunk->size = size;
  chunks_ = chunk;
  cursor_ = raw + kHeader;
  limit_ = raw + size;
  // Chunks beyond kMaxChunk are for single large requests, not worth taking ahead.
  if (asked >= kMappedChunk && nextChunkSize_ <= kMaxChunk) {
    if (mappedStarted_ < kSpares) ++mappedStarted_;
    if (TPrefaulter::Worthwhile()) TakeAhead();
  }
}

// A document that fills mapped chunks will likely want more: as many chunks as it has started
// (up to kSpares) are mapped now and faulted in on the other threads while this one fills.
// Their headers are written only when they are used, so that no page of theirs is touched
// here. A cached chunk needs no faults.
void TNodeStore::TakeAhead() noexcept {
  while (spareCount_ < mappedStarted_) {
    TSpare& spare = spares_[spareCount_];
    if (Chunk* cached = TakeCachedChunk(nextChunkSize_)) {
      spare = TSpare{reinterpret_cast<char*>(cached), cached->size};
    } else if (bool huge = false; char* fresh = MapUnpopulated(nextChunkSize_, huge)) {
      spare = TSpare{fresh, nextChunkSize_};
      try {
        Prefaulter().Ask(this, fresh, nextChunkSize_);
        aheadAsked_ = true;
      } catch (...) {
        // Without the other threads the chunk's pages come in as they are used.
      }
    } else {
      return;
    }
    ++spareCount_;
  }
}

// A document read from a large input fills mapped chunks: rather than growing into them from
// small chunks of the heap, whose pages the reading thread faults in itself, it starts with
// them, with as many chunks ahead as a document that has started several, asked for now so
// that the helper threads work on them while the reader begins.
void TNodeStore::ExpectLarge() noexcept {
  if (nextChunkSize_ >= kMappedChunk || !TPrefaulter::Worthwhile()) return;
  nextChunkSize_ = kMaxChunk;
  mappedStarted_ = kSpares;
  TakeAhead();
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
  // The block is about to be filled from its start (the reader copies a file into it): the
  // part beyond this thread's share is faulted in on the helper threads while this one does
  // its share.
  bool huge = false;
  char* block = MapUnpopulated(rounded, huge);
  if (!block) throw std::bad_alloc();
  const auto never = [] { return false; };
  const std::size_t front = rounded / (TPrefaulter::Threads() + 1) / kHugePage * kHugePage;
  if (front > 0 && TPrefaulter::Worthwhile()) {
    try {
      Prefaulter().Ask(block, block + front, rounded - front);
      Populate(block, front, huge, never);
    } catch (...) {
      Populate(block, rounded, huge, never);
    }
  } else {
    Populate(block, rounded, huge, never);
  }
  return TTextBlock(block, TBlockDeleter{rounded});
}

void TNodeStore::TBlockDeleter::operator()(char* block) const noexcept {
  if (!mapped) {
    delete[] block;
    return;
  }
  Prefaulter().Forget(block);
  // Given back as a chunk, so that a later block or store can take it.
  auto* chunk = reinterpret_cast<Chunk*>(block);
  chunk->next = nullptr;
  chunk->size = mapped;
  FreeChunk(chunk);
}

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
