// The feed picker of the post editor.
#pragma once

#include <vector>

#include "funcs/safe.h"
#include "stor/item/item.h"

namespace funcs::feed {

// An option "--No Feed--" with an empty value, selected when no feed (or
// one without an ID) is selected, then one option per feed, by ID, with its
// escaped name.
SafeHTML ShowOptions(const std::vector<stor::item::Feed>& feeds, const stor::item::Feed* selected);

}  // namespace funcs::feed
