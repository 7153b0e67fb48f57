// BCP 47 language tags ("en", "en-US", "es-419", "zh-Hant-TW").
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace util {

// The canonical form of a BCP 47 tag: subtags in their registered case,
// deprecated codes replaced ("iw" gives "he", "i-klingon" "tlh") and a
// script that is the language's usual one dropped ("en-Latn-US" gives
// "en-US").
//
// Fails when the tag is empty, when the whole text is not one well-formed
// tag ("_" is not a separator, "en-" is incomplete), or when its language,
// script or region subtag names nothing known ("english", "zz", "en-YY").
// Three-letter languages are accepted as long as they are well-formed.
Result<std::string> CanonLangTag(std::string_view tag);

}  // namespace util

namespace util {

// The name of the language of tag in that language itself ("English" for
// en, "Deutsch" for de, "español (México)" for es-MX); the tag as given
// when it names nothing the name table knows.
std::string LangSelfName(std::string_view tag);

}  // namespace util
