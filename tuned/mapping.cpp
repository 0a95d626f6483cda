// SPDX-License-Identifier: MIT
#include "tuned/mapping.h"

#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

#include "platform/processors.h"

namespace norvex::tuned {
namespace {

// A huge page that takes longer than this to fault in was put together for the request.
constexpr std::int64_t kHugeFaultLimit = 400'000;  // ns
// The ordinary pages taken after such a page.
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

// Marks SIZE bytes at START, just mapped, for huge pages or for ordinary ones (which a kernel
// that gives huge pages to every mapping would otherwise give them too). Settled when the
// memory is mapped: changing it later takes the address space's lock for writing, which waits
// for every fault in progress on the helper threads.
void Advise(char* start, std::size_t size, bool huge) noexcept {
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
  ::madvise(start, size, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
  (void)start;
  (void)size;
  (void)huge;
#endif
}

// SIZE bytes aligned to kHugePage, mapped on their own, or null.
char* MapAligned(std::size_t size) noexcept {
  if (size > SIZE_MAX - kHugePage) return nullptr;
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

// Address space for blocks is mapped kReservation bytes at a time, one reservation for huge
// pages and one for ordinary ones, and blocks of at most a quarter of that are cut from them.
// A mapping waits for the faults in progress on the helper threads: mapping each chunk on its
// own cost the reader 9-15 ms of waiting on 64 MiB of attributes. A reservation's pages cost
// nothing until they are touched, and each block cut from it is unmapped on its own. Under an
// address-space limit there are no reservations: they would take address space that the rest
// of the run needs.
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

TReservations& Reservations() noexcept {
  static TReservations* reservations = new TReservations;  // never destroyed, like the blocks
  return *reservations;
}

char* MapOnItsOwn(std::size_t size, bool huge) noexcept {
  char* mapped = MapAligned(size);
  if (mapped) Advise(mapped, size, huge);
  return mapped;
}

}  // namespace

char* MapUnpopulated(std::size_t size, bool huge) noexcept {
  if (size > kReservation / 4 || detail::AddressSpaceLimited()) return MapOnItsOwn(size, huge);
  TReservations& reservations = Reservations();
  std::lock_guard<std::mutex> guard(reservations.lock);
  TReservation& reservation = huge ? reservations.huge : reservations.plain;
  if (reservation.left < size) {
    char* fresh = MapAligned(kReservation);
    // Without room for a reservation, the block is mapped on its own.
    if (!fresh) return MapOnItsOwn(size, huge);
    Advise(fresh, kReservation, huge);
    // What is left of the old reservation is given back; its pages were never touched.
    if (reservation.left) ::munmap(reservation.next, reservation.left);
    reservation.next = fresh;
    reservation.left = kReservation;
  }
  char* block = reservation.next;
  reservation.next += size;
  reservation.left -= size;
  return block;
}

void Unmap(char* block, std::size_t size) noexcept { ::munmap(block, size); }

void Populate(char* start, std::size_t size, bool huge, bool (*stop)(void*),
              void* context) noexcept {
#if defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
  std::size_t done = 0;
  while (done < size) {
    if (stop && stop(context)) return;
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
  (void)context;
#endif
}

bool HugeNow(std::size_t size) noexcept {
  const std::size_t left = plainToGo.load(std::memory_order_relaxed);
  if (left == 0) return true;
  plainToGo.store(left > size ? left - size : 0, std::memory_order_relaxed);
  return false;
}

void LockReservations() noexcept { Reservations().lock.lock(); }
void UnlockReservations() noexcept { Reservations().lock.unlock(); }
void ResetReservationsInChild() noexcept {
  // The child's only thread: the reservations stay as they are (their address space is the
  // child's too), the lock is made anew, unlocked.
  ::new (&Reservations().lock) std::mutex;
}

}  // namespace norvex::tuned
