/*
 * Expands block definitions and inclusions into one flat template text. Split separates a file
 * into its definitions and the text around them; Compose then pastes definitions into a text by
 * recursion, looking names up in a map the caller may have changed in between. Both search for an
 * opening sigil and let ReadTag read the rest of the tag. Nothing is kept between calls, and the
 * first failure ends the whole call.
 */
#include "theme/blocks.h"

#include <fmt/format.h>

#include <optional>

namespace theme::blocks {
namespace {

// Deeper than any theme needs; it only stops a block that includes itself.
constexpr int kMaxDepth = 4;

struct Tag {
  std::string name;
  std::size_t end = 0;  // just after the closing braces
};

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The tag whose sigil ends just before i: blanks, a name, blanks, "}}".
std::optional<Tag> ReadTag(std::string_view s, std::size_t i) {
  while (i < s.size() && s[i] == ' ') ++i;
  std::size_t start = i;
  while (i < s.size() && IsNameChar(s[i])) ++i;
  Tag t{std::string(s.substr(start, i - start)), 0};
  while (i < s.size() && s[i] == ' ') ++i;
  // i must not exceed the size of s, or substr throws; callers pass the index just after a
  // three-character match. At the very end substr gives an empty view, which counts as unclosed.
  if (t.name.empty() || s.substr(i, 2) != "}}") return std::nullopt;
  t.end = i + 2;
  return t;
}

// Takes one line end per side at most: "\n\nx\n" becomes "\nx", and a lone "\n" becomes empty.
std::string_view TrimLineEnds(std::string_view s) {
  if (s.starts_with('\n')) s.remove_prefix(1);
  if (s.ends_with('\n')) s.remove_suffix(1);
  return s;
}

// Where the blanks that end out begin, when they are all that its last line
// holds so far; npos otherwise.
std::size_t BlankLineTail(const std::string& out) {
  std::size_t i = out.size();
  while (i > 0 && (out[i - 1] == ' ' || out[i - 1] == '\t')) --i;
  // "a\n  " gives 2, "a  " gives npos, and an empty text gives 0.
  return i == 0 || out[i - 1] == '\n' ? i : std::string::npos;
}

util::Result<std::string> ComposeAt(std::string_view text, const Defs& defs, int depth) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t at; (at = text.find("{{>", pos)) != std::string_view::npos;) {
    out.append(text.substr(pos, at - pos));
    auto tag = ReadTag(text, at + 3);
    if (!tag) return util::Fail("unclosed tag");
    auto def = defs.find(tag->name);
    if (def == defs.end()) return util::Fail(fmt::format("no block named {}", tag->name));
    // The outermost text has depth 0, so four inclusions may nest and a fifth fails.
    if (depth >= kMaxDepth) return util::Fail(fmt::format("blocks nested too deep at {}", tag->name));
    std::string block = TRY(ComposeAt(def->second, defs, depth + 1));
    pos = tag->end;
    // With x empty, "a\n  {{>x}}\nb" becomes "a\nb": the indent already written is cut off and the
    // line end skipped.
    if (std::size_t tail = BlankLineTail(out);
        block.empty() && text.substr(pos, 1) == "\n" && tail != std::string::npos) {
      out.resize(tail);
      ++pos;
    }
    out.append(block);
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

util::Result<File> Split(std::string_view src) {
  File f;
  std::size_t pos = 0;
  for (std::size_t at; (at = src.find("{{$", pos)) != std::string_view::npos;) {
    f.Rest.append(src.substr(pos, at - pos));
    auto open = ReadTag(src, at + 3);
    if (!open) return util::Fail("unclosed tag");
    // The closing tag is matched literally, so it may hold no spaces, unlike the opening one.
    const std::string close = "{{/" + open->name + "}}";
    std::size_t end = src.find(close, open->end);
    if (end == std::string_view::npos) return util::Fail(fmt::format("block {} is not closed", open->name));
    std::string_view body = src.substr(open->end, end - open->end);
    // Compose knows only inclusions, so an inner definition would stay in the body as raw tags.
    if (std::size_t inner = body.find("{{$"); inner != std::string_view::npos) {
      auto tag = ReadTag(body, inner + 3);
      return util::Fail(fmt::format("block {} is inside block {}", tag ? tag->name : "", open->name));
    }
    if (!f.Blocks.emplace(open->name, std::string(TrimLineEnds(body))).second) {
      return util::Fail(fmt::format("block {} is defined twice", open->name));
    }
    pos = end + close.size();
    // A definition alone on its lines leaves no empty line behind.
    if (src.substr(pos, 1) == "\n") ++pos;
  }
  f.Rest.append(src.substr(pos));
  return f;
}

bool IsBlank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r') {
      ++i;
    } else if (text.substr(i, 3) == "{{!") {
      // A comment ends at its first closing braces; an unclosed one counts as text.
      std::size_t end = text.find("}}", i + 3);
      if (end == std::string_view::npos) return false;
      i = end + 2;
    } else {
      return false;
    }
  }
  return true;
}

util::Result<std::string> Compose(std::string_view text, const Defs& defs) { return ComposeAt(text, defs, 0); }

}  // namespace theme::blocks
