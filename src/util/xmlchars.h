// Text reduced to what XML 1.0 documents may hold.
#pragma once

#include <string>
#include <string_view>

namespace util {

// s as XML 1.0 may hold it: the characters it does not allow (controls
// other than tab, line feed and carriage return; U+FFFE and U+FFFF) are
// left out, and each byte that is not part of well-formed UTF-8 becomes
// U+FFFD. XML encoders escape markup but pass these through, and one of
// them makes the whole document unreadable to a conforming parser.
std::string XMLChars(std::string_view s);

}  // namespace util
