// The allow-list of the sanitiser: which elements survive, which attributes
// they keep and which values those attributes may hold.
//
// The tables are built once, on first use, and only read afterwards, so every
// function here is safe to call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sanitize {

// What happens to an element of the given lower-case name.
enum class ElemRule {
  Keep,         // kept with its allowed attributes
  KeepIfAttrs,  // kept only while at least one attribute survives; else unwrapped
  Unwrap,       // the tag goes, its content stays
  Drop,         // the tag and everything inside it go
};
ElemRule RuleFor(std::string_view elem);

// The value to write for attribute attr (lower case) of element elem when it
// is allowed, or nothing when the attribute must go. value is the decoded
// attribute value. The result differs from value only for style, which keeps
// only its allowed declarations.
std::optional<std::string> FilterAttr(std::string_view elem, std::string_view attr,
                                      std::string_view value);

// True for a URL that links may carry: a relative URL, or an absolute one with
// the scheme http, https or mailto (any case). Control characters anywhere and
// a malformed scheme make the URL unacceptable.
bool AllowedURL(std::string_view url);

// True for an iframe src that points at the privacy-enhanced video embed
// endpoint: its /embed/ path and at least one word character or hyphen; the
// rest is not inspected.
bool AllowedEmbedSrc(std::string_view url);

}  // namespace sanitize
