// SPDX-License-Identifier: MIT
#pragma once
// The DOM exceptions: EDOMError carries the W3C DOM exception code in Code; each of its five
// subclasses is made from a context and has the message "<class name> in <context>".

#include <cstdint>
#include <string>
#include <string_view>

#include <norvex/platform/exception.h>
#include <norvex/platform/export.h>

namespace norvex {

inline constexpr std::int32_t INDEX_SIZE_ERR = 1;
inline constexpr std::int32_t HIERARCHY_REQUEST_ERR = 3;
inline constexpr std::int32_t WRONG_DOCUMENT_ERR = 4;
inline constexpr std::int32_t NOT_SUPPORTED_ERR = 9;
inline constexpr std::int32_t INUSE_ATTRIBUTE_ERR = 10;

class NORVEX_API EDOMError : public Exception {
 public:
  // CLASSNAME is the raising subclass's name, written into the message before " in ".
  EDOMError(std::int32_t code, std::string_view className, std::string_view context)
      : Exception(MakeMessage(className, context)), Code(code) {}
  const char* ClassName() const noexcept override { return "EDOMError"; }

  std::int32_t Code;

 private:
  static std::string MakeMessage(std::string_view className, std::string_view context) {
    std::string m(className);
    m.append(" in ");
    m.append(context);
    return m;
  }
};

#define NORVEX_DECLARE_DOM_EXCEPTION(NAME, CODE)                                 \
  class NORVEX_API NAME : public EDOMError {                                     \
   public:                                                                       \
    explicit NAME(std::string_view context) : EDOMError(CODE, #NAME, context) {} \
    const char* ClassName() const noexcept override { return #NAME; }            \
  }

NORVEX_DECLARE_DOM_EXCEPTION(EDOMIndexSize, INDEX_SIZE_ERR);
NORVEX_DECLARE_DOM_EXCEPTION(EDOMHierarchyRequest, HIERARCHY_REQUEST_ERR);
NORVEX_DECLARE_DOM_EXCEPTION(EDOMWrongDocument, WRONG_DOCUMENT_ERR);
NORVEX_DECLARE_DOM_EXCEPTION(EDOMNotSupported, NOT_SUPPORTED_ERR);
NORVEX_DECLARE_DOM_EXCEPTION(EDOMInUseAttribute, INUSE_ATTRIBUTE_ERR);

#undef NORVEX_DECLARE_DOM_EXCEPTION

}  // namespace norvex
