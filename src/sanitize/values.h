// The shapes an attribute value must have to be kept by the sanitiser.
//
// Every check tests the whole value in one pass over it, without
// backtracking or recursion, so a value of any length costs linear time.
#pragma once

#include <string_view>

namespace sanitize {

// One or more ASCII digits.
bool IsDigits(std::string_view v);

// Digits, optionally followed by a percent sign ("20", "50%").
bool IsSize(std::string_view v);

// A decimal number with optional sign: "1", "-0.5", "+.5", "3.".
bool IsDecimal(std::string_view v);

// An ISO 8601 date, optionally with a time ("T" or a space, hh:mm, optional
// :ss and fraction) and after the time a zone ("Z", "+hh:mm", "-hhmm").
bool IsISO8601(std::string_view v);

// Words of ASCII letters, digits, "_" and "-" separated by HTML white space;
// empty or blank values pass.
bool IsWords(std::string_view v);

// Integers separated by single commas: "0,0,10,10".
bool IsCoords(std::string_view v);

// A language: 2 to 20 ASCII letters and nothing else.
bool IsLang(std::string_view v);

// An element id: one or more letters or digits of any script, ":", "-", "_"
// or ".".
bool IsID(std::string_view v);

// Text such as titles and alternative texts: letters and digits of any
// script, white space and - _ ' , [ ] ! . / \ ( ); nothing that could start
// markup or a URL scheme. Malformed UTF-8 never passes.
bool IsParagraph(std::string_view v);

// A name: one or more letters or digits of any script, "_" or "-".
bool IsName(std::string_view v);

// The srcset of a picture of the site's own: one or more candidates
// separated by a comma and optional blanks, each a site-relative path (one
// "/" first, then ASCII letters, digits and - _ . / ~ ? = %) followed by
// blanks and a width (digits and "w"). Nothing else: no scheme, no other
// host, no density descriptor.
bool IsSiteSrcSet(std::string_view v);

// The sizes of a picture: media conditions and lengths, written with ASCII
// letters, digits, blanks and ( ) , . : % - only.
bool IsSizes(std::string_view v);

}  // namespace sanitize
