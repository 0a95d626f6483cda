// SPDX-License-Identifier: MIT
// run_all: runs a command and counts everything it starts. It makes itself a child subreaper,
// so that every process the command starts, however deeply and however detached, comes back
// to it when its own parent ends, and waits for all of them (clones with another exit signal
// too). It then writes one line of JSON:
//   {"wall": seconds until the last of them ended, "main": seconds until the command itself
//    ended, "user": ..., "sys": ... (the CPU time of all of them, every thread counted),
//    "peak_kib": the largest peak resident memory of any one of them, "processes": how many
//    it waited for, "status": the command's exit status (128 + N for a signal N)}
// to FILE (-o FILE) or to standard error, and exits with the command's status.
//
//   run_all [-o FILE] COMMAND [ARGUMENT...]
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const char* reportPath = nullptr;
  if (argc > 2 && std::strcmp(argv[1], "-o") == 0) {
    reportPath = argv[2];
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: run_all [-o FILE] COMMAND [ARGUMENT...]\n");
    return 2;
  }
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::perror("run_all: PR_SET_CHILD_SUBREAPER");
    return 2;
  }
  using TClock = std::chrono::steady_clock;
  const TClock::time_point start = TClock::now();
  const pid_t command = ::fork();
  if (command < 0) {
    std::perror("run_all: fork");
    return 2;
  }
  if (command == 0) {
    ::execvp(argv[first], argv + first);
    std::fprintf(stderr, "run_all: cannot run %s: %s\n", argv[first], std::strerror(errno));
    _exit(127);
  }
  int commandStatus = 0;
  double commandSeconds = 0;
  unsigned processes = 0;
  for (;;) {
    int status = 0;
    // __WALL: a clone whose exit signal is not SIGCHLD is waited for too.
    const pid_t ended = ::waitpid(-1, &status, __WALL);
    if (ended < 0) {
      if (errno == EINTR) continue;
      break;  // ECHILD: nothing of the command is left
    }
    ++processes;
    if (ended == command) {
      commandStatus = status;
      commandSeconds = std::chrono::duration<double>(TClock::now() - start).count();
    }
  }
  const double wall = std::chrono::duration<double>(TClock::now() - start).count();
  // Every process waited for, with what each of them waited for in turn.
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  std::FILE* report = reportPath ? std::fopen(reportPath, "w") : stderr;
  if (!report) {
    std::perror("run_all: cannot open the report");
    return 2;
  }
  std::fprintf(report,
               "{\"wall\": %.6f, \"main\": %.6f, \"user\": %.6f, \"sys\": %.6f, "
               "\"peak_kib\": %ld, \"processes\": %u, \"status\": %d}\n",
               wall, commandSeconds, Seconds(usage.ru_utime), Seconds(usage.ru_stime),
               usage.ru_maxrss, processes, StatusOf(commandStatus));
  if (report != stderr) std::fclose(report);
  return StatusOf(commandStatus);
}
