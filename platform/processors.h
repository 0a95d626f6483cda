// SPDX-License-Identifier: MIT
#pragma once
// How many processors work that runs beside the calling thread can have: the one rule for
// every pass of the program and every helper of the tuned node memory. Not part of the public
// interface.

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <thread>

namespace norvex::detail {

// The processors the process may run on: its affinity mask (a CPU set given with taskset or
// by a container), not all of the machine's; at least 1.
// Those of them that nothing runs on now (IdleProcessors): AllowedProcessors less the threads
// the system has runnable at this moment (the calling one among them, from /proc/loadavg).
// Several processes that share processors so leave each other room instead of starting
// threads that compete for the same ones. AllowedProcessors less one when the number runnable
// cannot be read.

inline unsigned AllowedProcessors() noexcept {
  unsigned processors = std::thread::hardware_concurrency();
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    processors = static_cast<unsigned>(CPU_COUNT(&allowed));
  }
#endif
  return processors ? processors : 1;
}

inline unsigned IdleProcessors() noexcept {
  const unsigned processors = AllowedProcessors();
  unsigned running = 1;  // the calling thread
#if defined(__linux__)
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n > 0) {
      text[n] = '\0';
      // "0.10 0.20 0.30 R/T last-pid": R entities runnable now, the caller among them.
      double load1 = 0, load5 = 0, load15 = 0;
      unsigned runnable = 0, total = 0;
      if (std::sscanf(text, "%lf %lf %lf %u/%u", &load1, &load5, &load15, &runnable, &total) == 5 &&
          runnable > running) {
        running = runnable;
      }
    }
  }
#endif
  return processors > running ? processors - running : 0;
}

// Whether the process runs under an address-space limit (RLIMIT_AS). Threads then cost more
// than they give: each takes a stack and, in the C library's allocator, an arena of tens of
// megabytes of address space, so that a run on threads would fail under a limit at which the
// same run on one thread passes. Work that would run beside the calling thread runs on it
// instead. Read once.
inline bool AddressSpaceLimited() noexcept {
#if defined(__linux__)
  static const bool limited = [] {
    rlimit limit{};
    return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  }();
  return limited;
#else
  return false;
#endif
}

}  // namespace norvex::detail
