// SPDX-License-Identifier: MIT
#pragma once
// The DOM exceptions: EDOMError carries the W3C DOM exception code in Code; each of its
// subclasses, one for every code of DOM Level 1, is made from a context and has the message
// "<class name> in <context>".

#include <cstdint>
#include <string>
#include <string_view>

#include <norvex/platform/exception.h>
#include <norvex/platform/export.h>

namespace norvex {

inline constexpr std::int32_t INDEX_SIZE_ERR = 1;
inline constexpr std::int32_t DOMSTRING_SIZE_ERR = 2;
inline constexpr std::int32_t HIERARCHY_REQUEST_ERR = 3;
inline constexpr std::int32_t WRONG_DOCUMENT_ERR = 4;
inline constexpr std::int32_t INVALID_CHARACTER_ERR = 5;
inline constexpr std::int32_t NO_DATA_ALLOWED_ERR = 6;
inline constexpr std::int32_t NO_MODIFICATION_ALLOWED_ERR = 7;
inline constexpr std::int32_t NOT_FOUND_ERR = 8;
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
// The codes that the operations above never raise keep their classes too, so that a program
// can name every Level 1 code: a string too long for the result, a character that a name may
// not hold and data given to a node that takes none have no test in this model (names and
// data are any bytes).
NORVEX_DECLARE_DOM_EXCEPTION(EDOMStringSize, DOMSTRING_SIZE_ERR);
NORVEX_DECLARE_DOM_EXCEPTION(EDOMInvalidCharacter, INVALID_CHARACTER_ERR);
NORVEX_DECLARE_DOM_EXCEPTION(EDOMNoDataAllowed, NO_DATA_ALLOWED_ERR);
// A change to the map that no document type owns (TDOMDocumentType::GetNotations).
NORVEX_DECLARE_DOM_EXCEPTION(EDOMNoModificationAllowed, NO_MODIFICATION_ALLOWED_ERR);
// A node that is not where the operation looks for it (not a child, not in the map).
NORVEX_DECLARE_DOM_EXCEPTION(EDOMNotFound, NOT_FOUND_ERR);

#undef NORVEX_DECLARE_DOM_EXCEPTION

}  // namespace norvex
