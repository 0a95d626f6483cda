// SPDX-License-Identifier: MIT
// norvex_scaling: norvex's time per input byte on hostile shapes at n, 2n, 4n, 8n ... bytes.
// A cost that grows faster than the input shows up as a time per byte that rises with the
// size. Every size runs in a child process of its own, so that a crash or a run past the time
// budget is reported for that size (and larger sizes of the shape are skipped) instead of
// ending the whole run, and so that the child's peak resident memory can be read.
//
//   norvex_scaling [--base=SIZE] [--steps=N] [--reps=N] [--budget=SECONDS] [--shapes=a,b,...]
//
// SIZE takes a K, M or G suffix. Defaults: --base=1M --steps=4 --reps=3 --budget=120 and the
// hostile shapes. Prints one markdown table per shape.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <norvex/app/dump.h>
#include <norvex/dom/dom.h>
#include <norvex/platform/exception.h>
#include <norvex/platform/text_sink.h>
#include <norvex/reader/reader.h>
#include <norvex/writer/writer.h>
#include "bench/corpus.h"

namespace norvex::bench {
namespace {

using TClock = std::chrono::steady_clock;

class TCountingSink final : public TTextSink {
 public:
  void Write(std::string_view text) override { Bytes += text.size(); }
  std::size_t Bytes = 0;
};

constexpr std::size_t kPhases = 4;
// A phase that takes less than this at some size (destroying the one node of long-text, say)
// is left out of the flatness verdict at that size: its time is timer noise, not growth.
constexpr double kShortest = 0.010;  // seconds

// What a child reports for one size: the median seconds of each phase.
struct TMeasurement {
  std::array<double, kPhases> Seconds{};
  std::size_t InputBytes = 0;
  std::size_t DumpBytes = 0;
  std::size_t WriteBytes = 0;
};

struct TOutcome {
  bool Ok = false;
  std::string Failure;  // why not, when not Ok
  TMeasurement Measurement;
  long PeakKiB = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Since(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

// Runs in the child: generates the input, then reads, dumps, writes and destroys it REPS
// times.
TMeasurement Measure(TShape shape, std::size_t bytes, int reps) {
  TCorpusOptions options;
  options.Shape = shape;
  options.Bytes = bytes;
  options.MaxDepth = 0;  // one chain as deep as the size allows
  const std::string text = GenerateCorpus(options);

  TMeasurement result;
  result.InputBytes = text.size();
  std::array<std::vector<double>, kPhases> samples;
  for (int rep = 0; rep < reps; ++rep) {
    TXMLDocument* document = nullptr;
    auto start = TClock::now();
    ReadXMLText(document, text, "scaling.xml");
    samples[0].push_back(Since(start));
    std::unique_ptr<TXMLDocument> owner(document);

    TCountingSink dump;
    start = TClock::now();
    DumpNode(document, "| ", dump);
    samples[1].push_back(Since(start));
    result.DumpBytes = dump.Bytes;

    TCountingSink written;
    start = TClock::now();
    WriteXML(document, written);
    samples[2].push_back(Since(start));
    result.WriteBytes = written.Bytes;

    start = TClock::now();
    owner.reset();
    samples[3].push_back(Since(start));
  }
  for (std::size_t i = 0; i < kPhases; ++i) result.Seconds[i] = Median(samples[i]);
  return result;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The child being measured, so that stopping this program stops it too.
volatile pid_t runningChild = 0;

void StopChild(int signal) {
  if (runningChild > 0) ::kill(runningChild, SIGKILL);
  ::_exit(128 + signal);
}

// Bytes of memory the kernel says could be had without swapping; 0 when unknown.
std::size_t AvailableMemory() {
  std::FILE* file = std::fopen("/proc/meminfo", "r");
  if (!file) return 0;
  char line[256];
  std::size_t kib = 0;
  while (std::fgets(line, sizeof line, file)) {
    if (std::sscanf(line, "MemAvailable: %zu kB", &kib) == 1) break;
  }
  std::fclose(file);
  return kib * 1024;
}

TOutcome RunChild(TShape shape, std::size_t bytes, int reps, unsigned budget) {
  TOutcome outcome;
  int fds[2];
  if (::pipe(fds) != 0) {
    outcome.Failure = "pipe failed";
    return outcome;
  }
  std::fflush(stdout);
  pid_t pid = ::fork();
  if (pid < 0) {
    outcome.Failure = "fork failed";
    return outcome;
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(budget);  // the default action of SIGALRM ends the child
    int status = 0;
    try {
      TMeasurement m = Measure(shape, bytes, reps);
      status = WriteAll(fds[1], &m, sizeof m) ? 0 : 3;
    } catch (const Exception& error) {
      std::fprintf(stderr, "%s: %s\n", error.ClassName(), error.Message().c_str());
      status = 4;
    }
    ::_exit(status);
  }
  runningChild = pid;
  ::close(fds[1]);
  TMeasurement m;
  std::size_t got = 0;
  while (got < sizeof m) {
    ssize_t n = ::read(fds[0], reinterpret_cast<char*>(&m) + got, sizeof m - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  runningChild = 0;
  outcome.PeakKiB = usage.ru_maxrss;
  if (WIFSIGNALED(status)) {
    int signal = WTERMSIG(status);
    outcome.Failure =
        signal == SIGALRM ? "over the time budget" : std::string("killed by ") + strsignal(signal);
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got != sizeof m) {
    outcome.Failure =
        WIFEXITED(status) && WEXITSTATUS(status) == 4 ? "raised an exception" : "failed";
  } else {
    outcome.Ok = true;
    outcome.Measurement = m;
  }
  return outcome;
}

std::string Bytes(std::size_t bytes) {
  char text[32];
  if (bytes >= (std::size_t{1} << 20)) {
    std::snprintf(text, sizeof text, "%.0f MiB", static_cast<double>(bytes) / (1 << 20));
  } else {
    std::snprintf(text, sizeof text, "%.0f KiB", static_cast<double>(bytes) / (1 << 10));
  }
  return text;
}

struct TSettings {
  std::size_t Base = std::size_t{1} << 20;
  int Steps = 4;
  int Reps = 3;
  unsigned Budget = 120;
  std::vector<TShape> Shapes = ScalingShapes();
};

bool TakeFlag(std::string_view argument, std::string_view flag, std::string_view& value) {
  if (argument.size() <= flag.size() + 1 || argument.substr(0, flag.size()) != flag ||
      argument[flag.size()] != '=') {
    return false;
  }
  value = argument.substr(flag.size() + 1);
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: norvex_scaling [--base=SIZE] [--steps=N] [--reps=N] [--budget=SECONDS] "
               "[--shapes=a,b,...]\n");
  return 2;
}

int Run(int argc, char** argv) {
  TSettings settings;
  for (int i = 1; i < argc; ++i) {
    std::string_view value;
    if (TakeFlag(argv[i], "--base", value)) {
      auto bytes = ParseByteCount(value);
      if (!bytes || *bytes == 0) return Usage();
      settings.Base = *bytes;
    } else if (TakeFlag(argv[i], "--steps", value)) {
      settings.Steps = std::atoi(std::string(value).c_str());
    } else if (TakeFlag(argv[i], "--reps", value)) {
      settings.Reps = std::atoi(std::string(value).c_str());
    } else if (TakeFlag(argv[i], "--budget", value)) {
      settings.Budget = static_cast<unsigned>(std::atoi(std::string(value).c_str()));
    } else if (TakeFlag(argv[i], "--shapes", value)) {
      settings.Shapes.clear();
      while (!value.empty()) {
        std::size_t comma = value.find(',');
        auto shape = ShapeByName(value.substr(0, comma));
        if (!shape) return Usage();
        settings.Shapes.push_back(*shape);
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
      }
    } else {
      return Usage();
    }
  }
  if (settings.Steps < 1 || settings.Reps < 1 || settings.Budget < 1) return Usage();
  std::signal(SIGINT, StopChild);
  std::signal(SIGTERM, StopChild);

  std::printf(
      "\nMedian of %d runs per size, each size in a process of its own; \"(short)\" marks a "
      "phase under %.0f ms, left out of the highest / lowest ratio.\n",
      settings.Reps, kShortest * 1e3);
  bool allFlat = true;
  bool allRan = true;
  for (TShape shape : settings.Shapes) {
    std::printf("\n**%s**\n\n", std::string(ShapeName(shape)).c_str());
    std::printf(
        "| input | read ns/B | dump ns/B | write ns/B | destroy ns/B | peak RSS / input "
        "| dump output / input | write output / input |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    // Lowest and highest time per byte of each phase over the sizes that count.
    std::array<double, kPhases> lowest, highest;
    lowest.fill(1e300);
    highest.fill(0);
    int measured = 0;
    double peakPerByte = 0;  // of the last size measured
    for (int step = 0; step < settings.Steps; ++step) {
      std::size_t bytes = settings.Base << step;
      // Skip a size whose expected peak (the last size's peak per byte, with some margin) does
      // not fit in the memory available now, rather than push the machine into swapping or
      // the out-of-memory killer.
      std::size_t available = AvailableMemory();
      if (peakPerByte > 0 && available > 0 &&
          peakPerByte * 1.25 * static_cast<double>(bytes) > static_cast<double>(available)) {
        std::printf(
            "| %s | needs about %.1f GiB, %.1f GiB available; larger sizes skipped "
            "| | | | | | |\n",
            Bytes(bytes).c_str(), peakPerByte * 1.25 * static_cast<double>(bytes) / (1 << 30),
            static_cast<double>(available) / (1 << 30));
        allRan = false;
        break;
      }
      TOutcome outcome = RunChild(shape, bytes, settings.Reps, settings.Budget);
      if (!outcome.Ok) {
        std::printf("| %s | %s; larger sizes skipped | | | | | | |\n", Bytes(bytes).c_str(),
                    outcome.Failure.c_str());
        allRan = false;
        break;
      }
      const TMeasurement& m = outcome.Measurement;
      std::printf("| %s |", Bytes(m.InputBytes).c_str());
      for (std::size_t i = 0; i < kPhases; ++i) {
        double perByte = m.Seconds[i] * 1e9 / static_cast<double>(m.InputBytes);
        if (m.Seconds[i] >= kShortest) {
          lowest[i] = std::min(lowest[i], perByte);
          highest[i] = std::max(highest[i], perByte);
          std::printf(" %.2f |", perByte);
        } else {
          std::printf(" %.2f (short) |", perByte);
        }
      }
      double input = static_cast<double>(m.InputBytes);
      peakPerByte = static_cast<double>(outcome.PeakKiB) * 1024.0 / input;
      std::printf(" %.1f | %.2f | %.2f |\n", static_cast<double>(outcome.PeakKiB) * 1024.0 / input,
                  static_cast<double>(m.DumpBytes) / input,
                  static_cast<double>(m.WriteBytes) / input);
      ++measured;
    }
    if (measured > 1) {
      std::printf("| highest / lowest |");
      for (std::size_t i = 0; i < kPhases; ++i) {
        double ratio = lowest[i] < 1e300 ? highest[i] / lowest[i] : 0;
        bool flat = ratio <= 2.0;
        if (!flat) allFlat = false;
        if (lowest[i] < 1e300) {
          std::printf(" %.2f%s |", ratio, flat ? "" : " (not flat)");
        } else {
          std::printf(" - |");
        }
      }
      std::printf(" | | |\n");
    }
  }
  std::printf("\nscaling: %s, %s\n", allRan ? "every size ran" : "some sizes did not run",
              allFlat ? "time per byte within 2x at every size" : "time per byte grew past 2x");
  return 0;
}

}  // namespace
}  // namespace norvex::bench

int main(int argc, char** argv) { return norvex::bench::Run(argc, argv); }
