// SPDX-License-Identifier: MIT
#pragma once
// The mappings of the tuned node memory: blocks of address space aligned to the huge-page
// size, the choice between huge and ordinary pages, faulting pages in ahead of their use, and
// reservations that large blocks are cut from. Not part of the public interface.

#include <cstddef>
#include <cstdint>

namespace norvex::tuned {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// SIZE bytes (a multiple of kHugePage) aligned to kHugePage, with the pages left to fault in on
// use, or null when the system has no memory to map. HUGE: mapped for huge pages, else for
// ordinary ones. Large blocks are cut from reservations of address space (see mapping.cpp)
// unless the address space is limited.
char* MapUnpopulated(std::size_t size, bool huge) noexcept;

// Gives back SIZE bytes at BLOCK, a block of MapUnpopulated.
void Unmap(char* block, std::size_t size) noexcept;

// Faults in SIZE bytes at START (a multiple of kHugePage, aligned to it), and stops early when
// STOP returns true between two steps. HUGE tells whether the mapping was made for huge pages:
// they are faulted in one at a time and timed (see HugeNow). A kernel without
// MADV_POPULATE_WRITE leaves the pages to be faulted in on first use.
void Populate(char* start, std::size_t size, bool huge, bool (*stop)(void*),
              void* context) noexcept;

// Whether a mapping made now, of SIZE bytes, on a thread that faults it in itself, takes huge
// pages: while they come fast. A huge page the kernel has at hand costs about a tenth of the
// 512 ordinary pages it replaces; one it must first put together (compacting memory, or, in a
// virtual machine, having the host supply memory the guest had handed back) costs far more, and
// such a page is never one alone. So after one slower than the limit, the next stretch of
// mappings takes ordinary pages.
bool HugeNow(std::size_t size) noexcept;

// The reservations' lock, taken across fork (see TTunedNodeMemory).
void LockReservations() noexcept;
void UnlockReservations() noexcept;
void ResetReservationsInChild() noexcept;

}  // namespace norvex::tuned
