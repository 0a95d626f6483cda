// SPDX-License-Identifier: MIT
#pragma once
// TRefClass, a reference-counted object, and TDOMNodeList, the list object GetChildNodes
// returns. The list stands for a node's children; it owns nothing.

#include <cstdint>
#include <string>
#include <string_view>

#include <norvex/platform/export.h>

namespace norvex {

class TDOMNode;

class NORVEX_API TRefClass {
 public:
  TRefClass() = default;
  TRefClass(const TRefClass&) = delete;
  TRefClass& operator=(const TRefClass&) = delete;

  // Increments the count and returns it.
  virtual std::int32_t AddRef() { return ++RefCount; }
  // Decrements the count and returns it; destroys the object when it drops to 0 or below.
  virtual std::int32_t Release() {
    const std::int32_t count = --RefCount;
    if (count <= 0) delete this;
    return count;
  }

  std::int32_t RefCount = 1;

 protected:
  virtual ~TRefClass() = default;
};

class NORVEX_API TDOMNodeList : public TRefClass {
 public:
  TDOMNodeList(TDOMNode* node, std::string_view filter)
      : Node(node), Filter(filter), UseFilter(filter != "*") {}

  TDOMNode* Node;
  std::string Filter;
  bool UseFilter;
};

}  // namespace norvex
