// SPDX-License-Identifier: MIT
#include "app/driver.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include <exception>
#include <new>
#include <stdexcept>

#include <norvex/platform/exception.h>
#include "platform/text.h"

namespace norvex::driver {
namespace {

// Small helpers around a program run, ending in RunReported, which calls the body and turns an
// escaping exception into text on a sink and a status of 1. On that path the code address goes
// through CodeAddressText, which makes it relative to its module, and WriteExceptionReport puts
// the pieces together. The module name is passed in by the caller; ProgramFileName can supply it.
// The functions share no state, so they need no order of calls.
std::string_view LastComponent(std::string_view path) noexcept {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string HexText(std::uintptr_t value) {
  // Room for "0x", two digits per byte and the terminator: 2 + 16 + 1 = 19 with 8-byte pointers,
  // so the text is not cut.
  char buffer[2 + 2 * sizeof(value) + 1];
  std::snprintf(buffer, sizeof buffer, "0x%" PRIxPTR, value);
  return buffer;
}

}  // namespace

std::string_view FileExtension(std::string_view fileName) noexcept {
  // The index runs one ahead of the character, so the unsigned count ends at 0 without wrapping.
  // "a.b.dtd" gives ".dtd"; "a.b:c" stops at the colon and gives nothing.
  for (std::size_t i = fileName.size(); i > 0; --i) {
    const char c = fileName[i - 1];
    if (c == '.') return fileName.substr(i - 1);
    if (c == ':' || c == '\\') break;
  }
  return {};
}

bool IsDTDFileName(std::string_view fileName) {
  return UpperCase(FileExtension(fileName)) == ".DTD";
}

std::string ProgramFileName(const char* argv0) {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink cuts a long path silently and adds no terminator. A completely filled buffer may hold
  // a cut path, so it is refused and argv0 is used.
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer) {
    std::string_view path(buffer, static_cast<std::size_t>(n));
    // The kernel marks an executable that was replaced or removed while it runs.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) {
      path.remove_suffix(kDeleted.size());
    }
    const std::string_view name = LastComponent(path);
    if (!name.empty()) return std::string(name);
  }
  return std::string(LastComponent(argv0 ? std::string_view(argv0) : std::string_view()));
}

std::string CodeAddressText(const void* address) {
  const auto absolute = reinterpret_cast<std::uintptr_t>(address);
  Dl_info info{};
  if (address && ::dladdr(address, &info) != 0 && info.dli_fbase) {
    const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    // With base 0x7f0000000000, address 0x7f0000001234 becomes "0x1234".
    if (absolute > base) return HexText(absolute - base);
  }
  return HexText(absolute);
}

// Inlined, this would yield the return address of its caller instead of a place inside the caller.
__attribute__((noinline)) const void* CallerAddress() noexcept {
  return __builtin_extract_return_addr(__builtin_return_address(0));
}

unsigned long long ResidentBytes() noexcept {
#if defined(__linux__)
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
#else
  return 0;
#endif
}

void WriteExceptionReport(TTextSink& out, std::string_view className, std::string_view module,
                          std::string_view address, std::string_view message) {
  out.Write("Exception ");
  out.Write(className);
  out.Write(" in module ");
  out.Write(module);
  out.Write(" at ");
  out.Write(address);
  out.Write(".\r\n");
  out.Write(message);
  if (!message.empty() && message.back() != '.') out.Write(".");
}

int RunReported(int (*body)(int, char**), int argc, char** argv, TTextSink& out,
                std::string_view module) {
  const auto report = [&](std::string_view className, std::string_view message,
                          const void* address) {
    // The address text is built before the first write, so running out of memory there leaves no
    // half-written report in front of the fallback text.
    WriteExceptionReport(out, className, module, CodeAddressText(address), message);
  };
  try {
    // An exception thrown inside a handler skips the handlers beside it; the outer try is what
    // catches a failure while reporting.
    try {
      return body(argc, argv);
    } catch (const Exception& e) {
      const void* address = e.RaiseAddress();
      report(e.ClassName(), e.Message(), address ? address : CallerAddress());
    } catch (const std::bad_alloc&) {
      // This type and std::length_error derive from std::exception, so their handlers must stand
      // before the general one.
      report("EOutOfMemory", "Out of memory", CallerAddress());
    } catch (const std::length_error&) {
      report("EOutOfMemory", "Out of memory", CallerAddress());
    } catch (const std::exception& e) {
      report("Exception", e.what(), CallerAddress());
    } catch (...) {
      report("Exception", "", CallerAddress());
    }
  } catch (...) {
    // Building the report ran out of memory itself; this fixed text needs none.
    out.Write("Exception EOutOfMemory in module ");
    out.Write(module);
    out.Write(" at 0x1.\r\nOut of memory.");
  }
  return 1;
}

}  // namespace norvex::driver
