// The list type of the portable core. The stub's own build of the core
// (QUILL_LIGHT_TEXT, the <library>-stub targets) takes LightList
// (services/lightlist.h), whose growth is one function for all element
// types; the builder, the tests and everything else use std::vector.
#pragma once
#include <vector>

#ifdef QUILL_LIGHT_TEXT
#include "services/lightlist.h"
#endif

namespace quill {
#ifdef QUILL_LIGHT_TEXT
template <class T>
using List = LightList<T>;
#else
template <class T>
using List = std::vector<T>;
#endif
}  // namespace quill
