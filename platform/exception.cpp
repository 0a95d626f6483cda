#include "platform/exception.h"

// Anchors the vtable of the base class in this library.
namespace norvex {
static_assert(sizeof(Exception) > 0);
}  // namespace norvex
