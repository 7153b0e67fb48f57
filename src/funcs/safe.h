// Typed markup for templates: text that our own code built or sanitised and
// that a template therefore inserts unescaped (a triple mustache). Every
// other value a template prints is escaped by the engine.
#pragma once

#include <string>

namespace funcs {

// Markup safe to insert as element content.
struct SafeHTML {
  std::string html;

  bool empty() const { return html.empty(); }
  bool operator==(const SafeHTML&) const = default;
};

// Attributes safe to insert inside a start tag (with their leading blank).
struct SafeAttrs {
  std::string attrs;

  bool empty() const { return attrs.empty(); }
  bool operator==(const SafeAttrs&) const = default;
};

}  // namespace funcs
