// The tag checkboxes of the post editor.
#pragma once

#include <vector>

#include "funcs/safe.h"
#include "stor/tag/tag.h"

namespace funcs::tag {

// A list with the id "tags": per tag a checkbox named "tags" with the tag's
// ID as value (checked when the tag is among selected) and its label.
SafeHTML ShowOptions(const std::vector<stor::tag::Tag>& all, const std::vector<stor::tag::Tag>& selected);

}  // namespace funcs::tag
