// SPDX-License-Identifier: MIT
#pragma once
// The base of every exception the system raises: a message text, the class name of the
// exception as text, and the code address where it was raised.

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include <norvex/platform/export.h>

namespace norvex {

class NORVEX_API Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  // The message text, any bytes.
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // The exception's own class name, as written in the design ("EFOpenError").
  virtual const char* ClassName() const noexcept { return "Exception"; }

  // The code address where the exception was raised, or null when it was thrown directly
  // rather than through Raise().
  const void* RaiseAddress() const noexcept { return address_; }
  void SetRaiseAddress(const void* address) noexcept { address_ = address; }

 private:
  std::string message_;
  const void* address_ = nullptr;
};

// Declares an exception class that derives from BASE and reports NAME as its class name.
#define NORVEX_DECLARE_EXCEPTION(NAME, BASE)                          \
  class NORVEX_API NAME : public BASE {                               \
   public:                                                            \
    using BASE::BASE;                                                 \
    const char* ClassName() const noexcept override { return #NAME; } \
  }

NORVEX_DECLARE_EXCEPTION(EListError, Exception);        // "List index out of bounds"
NORVEX_DECLARE_EXCEPTION(EStreamError, Exception);      // base of the file-stream errors
NORVEX_DECLARE_EXCEPTION(EFOpenError, EStreamError);    // "Cannot open file %s"
NORVEX_DECLARE_EXCEPTION(EFCreateError, EStreamError);  // "Cannot create file %s"
NORVEX_DECLARE_EXCEPTION(EReadError, EStreamError);     // "Cannot read file %s"
NORVEX_DECLARE_EXCEPTION(EWriteError, EStreamError);    // "Cannot write file %s"
NORVEX_DECLARE_EXCEPTION(EOutOfMemory, Exception);      // "Out of memory"

// Raises an exception of class E built from ARGS, recording the caller's return address as
// the place where it was raised. Never returns.
template <class E, class... Args>
[[noreturn]] __attribute__((noinline)) void Raise(Args&&... args) {
  E e(std::forward<Args>(args)...);
  e.SetRaiseAddress(__builtin_extract_return_addr(__builtin_return_address(0)));
  throw e;
}

// The message "<text><file name>" used by the file-stream errors.
inline std::string FileMessage(std::string_view text, std::string_view fileName) {
  std::string m(text);
  m.append(fileName);
  return m;
}

}  // namespace norvex
