// Record IDs for templates.
#pragma once

#include "stor/id.h"

namespace funcs::id {

// A fresh random ID.
inline stor::ID New() { return stor::NewID(); }
// The empty ID (empty text), which selects nothing in pickers.
inline stor::ID Unset() { return stor::ID(); }

}  // namespace funcs::id
