// SPDX-License-Identifier: MIT
// The program's exit when it holds much memory: a helper process that shares the address
// space keeps it alive until this process has ended, and the kernel then frees it in the
// helper, after whoever waits for the program has its answer.
#include "app/driver.h"

#include <unistd.h>

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#endif

namespace norvex::driver {

#if defined(__linux__)
namespace {

// The helper's stack. It lives in the shared address space, like everything the helper
// touches; the helper only makes system calls, so a few pages are plenty.
alignas(64) unsigned char gHelperStack[64 * 1024];

// Closes every descriptor but KEEP, so that the helper holds no file, pipe or terminal of the
// program open: a reader of the program's standard output sees its end when the program ends.
void CloseAllBut(int keep) noexcept {
#ifdef SYS_close_range
  const bool below = keep == 0 || ::syscall(SYS_close_range, 0u, unsigned(keep - 1), 0u) == 0;
  if (below && ::syscall(SYS_close_range, unsigned(keep + 1), ~0u, 0u) == 0) return;
#endif
  // A kernel without close_range: the descriptors a process of ordinary limits can have.
  for (int fd = 0; fd < 4096; ++fd) {
    if (fd != keep) ::syscall(SYS_close, fd);
  }
}

// The helper: waits until the read end of the pipe reports its end, which happens when the
// program's last thread has closed its descriptors, after it has let go of the address space;
// the helper is then its last user and its own exit frees it. Only raw system calls: the helper
// runs on the program's thread-local storage, which the program's last steps still use.
int HoldAddressSpace(void* argument) {
  const int readEnd = static_cast<int>(reinterpret_cast<std::intptr_t>(argument));
  CloseAllBut(readEnd);
  char byte;
  ::syscall(SYS_read, readEnd, &byte, 1);
  ::syscall(SYS_exit, 0);
  return 0;
}

// Below this resident size the kernel frees the memory faster than a helper starts.
constexpr unsigned long long kHelperFromBytes = 32ull << 20;

}  // namespace

unsigned long long ResidentBytes() noexcept {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  // "size resident shared ...", in pages.
  unsigned long long size = 0;
  unsigned long long resident = 0;
  if (std::sscanf(text, "%llu %llu", &size, &resident) != 2) return 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? resident * static_cast<unsigned long long>(page) : 0;
}

void ExitAheadOfTheFreeing(int status) noexcept {
  int pipeEnds[2];
  if (ResidentBytes() >= kHelperFromBytes && ::pipe2(pipeEnds, O_CLOEXEC) == 0) {
    // CLONE_VM without CLONE_THREAD: a process of its own (the program's exit does not end it)
    // that shares the address space, so the program's exit does not free it.
    // If no helper can be started, the exit frees the memory itself, as without one; the write
    // end is closed with the rest either way.
    ::clone(HoldAddressSpace, gHelperStack + sizeof gHelperStack, CLONE_VM | SIGCHLD,
            reinterpret_cast<void*>(static_cast<std::intptr_t>(pipeEnds[0])));
    ::close(pipeEnds[0]);
  }
  ::_exit(status);
}
#else
unsigned long long ResidentBytes() noexcept { return 0; }
void ExitAheadOfTheFreeing(int status) noexcept { ::_exit(status); }
#endif

}  // namespace norvex::driver
