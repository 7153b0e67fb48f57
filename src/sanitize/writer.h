// The output of the sanitiser: allowed elements with their allowed
// attributes (policy.h), escaped text, and the end tags owed.
//
// Every text and attribute value is escaped and every name written comes
// from the allow-list, so the output is safe whatever tree the caller
// builds; the caller keeps it well formed by ending what it started.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sanitize/tokenizer.h"

namespace sanitize {

class Writer {
 public:
  // expected is the likely size of the output, reserved up front.
  explicit Writer(size_t expected) { out_.reserve(expected); }

  // Writes the start tag of element name (lower case) when the policy keeps
  // it with attrs, holding only the attributes it allows. Returns whether it
  // wrote the tag; EndTag(name) is then owed unless the element is void.
  bool StartTag(std::string_view name, const std::vector<Attr>& attrs);

  void EndTag(std::string_view name);

  void Text(std::string_view text);

  // The output so far; the writer is empty afterwards.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
  bool afterPre_ = false;  // the last thing written is a <pre> start tag
};

}  // namespace sanitize
