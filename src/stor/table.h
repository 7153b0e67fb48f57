// The name of a database table of a renderable kind: "post", "feed", "tag",
// "file", "img", "av", "track".
#pragma once

#include <string>

namespace stor {

using Table = std::string;

}  // namespace stor
