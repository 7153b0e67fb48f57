#include "mark/simple/simple.h"

#include <cmark-gfm.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "mark/simple/autolink.h"
#include "mark/simple/node.h"
#include "util/html.h"

namespace mark::simple {

namespace {

// The parser has no switch to leave out block constructs. So a block that the
// dialect does not know is found in the parse, its marker is escaped (or, for
// indented code, its indentation removed) in the source and the source parsed
// again, until only paragraphs and lists are left. The escaped markers then
// read as the plain text they were written as, and paragraphs continue across
// them just as if the construct did not exist.

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// Code spans and backtick fences go at once: every backtick not yet escaped
// gets a backslash.
std::string EscapeBackticks(std::string_view src) {
  std::string out;
  out.reserve(src.size());
  size_t slashes = 0;
  for (char c : src) {
    if (c == '`' && slashes % 2 == 0) out += '\\';
    slashes = c == '\\' ? slashes + 1 : 0;
    out += c;
  }
  return out;
}

struct Lines {
  std::vector<size_t> start;  // byte offset of each line, 0-based line index

  explicit Lines(std::string_view s) {
    start.push_back(0);
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\n') start.push_back(i + 1);
    }
  }
  // Byte offset of the 1-based line and column, or npos when out of range.
  size_t Offset(std::string_view s, int line, int col) const {
    if (line < 1 || static_cast<size_t>(line) > start.size() || col < 1) return std::string::npos;
    size_t off = start[static_cast<size_t>(line) - 1] + static_cast<size_t>(col) - 1;
    return off <= s.size() ? off : std::string::npos;
  }
};

bool Unwanted(cmark_node_type t) {
  switch (t) {
    case CMARK_NODE_HEADING:
    case CMARK_NODE_CODE_BLOCK:
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_THEMATIC_BREAK:
    case CMARK_NODE_BLOCK_QUOTE:
      return true;
    default:
      return false;
  }
}

// The outermost blocks of doc that the dialect does not know, in document
// order. What lies inside them is parsed anew once they are rewritten.
std::vector<cmark_node*> UnwantedBlocks(cmark_node* doc) {
  std::vector<cmark_node*> found;
  cmark_iter* it = cmark_iter_new(doc);
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
    cmark_node* n = cmark_iter_get_node(it);
    if (ev == CMARK_EVENT_ENTER && Unwanted(cmark_node_get_type(n))) {
      found.push_back(n);
      cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
    }
  }
  cmark_iter_free(it);
  return found;
}

// One change of the source: erase bytes at an offset, or put a backslash
// there.
struct Edit {
  size_t at;
  size_t erase;  // 0: insert a backslash
};

// The escape of the marker at or after the given offset of src when it is one
// of markers.
std::optional<Edit> EscapeMarker(const std::string& src, size_t at, std::string_view markers) {
  if (at == std::string::npos) return std::nullopt;
  while (at < src.size() && IsSpace(src[at])) ++at;
  if (at >= src.size() || markers.find(src[at]) == std::string_view::npos) return std::nullopt;
  return Edit{at, 0};
}

// The change of src after which the block n no longer parses as such; none
// when the block is not where its source position says.
std::optional<Edit> Neutralise(const std::string& src, const Lines& lines, cmark_node* n) {
  int line = cmark_node_get_start_line(n);
  size_t at = lines.Offset(src, line, cmark_node_get_start_column(n));
  switch (cmark_node_get_type(n)) {
    case CMARK_NODE_HEADING: {
      if (auto e = EscapeMarker(src, at, "#")) return e;
      // An underlined heading: its last line is the underline. A heading
      // followed by a blank line ends at column 0 of the next line.
      int last = cmark_node_get_end_line(n);
      if (cmark_node_get_end_column(n) == 0) --last;
      return EscapeMarker(src, lines.Offset(src, last, cmark_node_get_start_column(n)), "=-");
    }
    case CMARK_NODE_THEMATIC_BREAK:
      return EscapeMarker(src, at, "-*_");
    case CMARK_NODE_BLOCK_QUOTE:
      return EscapeMarker(src, at, ">");
    case CMARK_NODE_HTML_BLOCK:
      return EscapeMarker(src, at, "<");
    case CMARK_NODE_CODE_BLOCK: {
      int fenceLen = 0, fenceOffset = 0;
      char fenceChar = 0;
      if (cmark_node_get_fenced(n, &fenceLen, &fenceOffset, &fenceChar)) {
        return EscapeMarker(src, at, "~`");
      }
      // Indented code starts at its first character: drop the indentation
      // in front of it, up to four columns.
      if (at == std::string::npos) return std::nullopt;
      size_t from = at;
      int width = 0;
      while (from > lines.start[static_cast<size_t>(line) - 1] && IsSpace(src[from - 1]) &&
             width < 4) {
        width += src[from - 1] == '\t' ? 4 : 1;
        --from;
      }
      if (from == at) return std::nullopt;
      return Edit{from, at - from};
    }
    default:
      return std::nullopt;
  }
}

constexpr int kOptions = CMARK_OPT_SMART;

util::Result<Doc> ParseSimple(std::string_view text) {
  std::string src = EscapeBackticks(text);
  // Each round rewrites every outermost unknown block. Blocks nested in them
  // and fences opened by a rewritten fence's closing line need more rounds;
  // their number is bounded by the lines of the text.
  size_t rounds = Lines(src).start.size() + 8;
  while (true) {
    Doc doc = Parse(src, kOptions);
    if (!doc) return util::Fail("markdown parser failed");
    if (rounds-- == 0) return doc;  // what is left renders as text
    Lines lines(src);
    std::vector<Edit> edits;
    for (cmark_node* n : UnwantedBlocks(doc.get())) {
      if (auto e = Neutralise(src, lines, n)) edits.push_back(*e);
    }
    if (edits.empty()) return doc;
    // From the end backwards, so the offsets of the others stay right.
    std::sort(edits.begin(), edits.end(), [](const Edit& x, const Edit& y) { return x.at > y.at; });
    for (const Edit& e : edits) {
      if (e.erase > 0) {
        src.erase(e.at, e.erase);
      } else {
        src.insert(e.at, 1, '\\');
      }
    }
  }
}

void Escape(std::string& out, std::string_view s) { util::AppendEscapedHTML(out, s); }

// A URL as an attribute value: characters outside the URL-safe set are
// percent-encoded, the rest HTML-escaped. URLs with a scheme that runs code
// or embeds content are left out.
void EscapeURL(std::string& out, std::string_view url) {
  std::string lower;
  for (char c : url.substr(0, 11)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view bad : {"javascript:", "vbscript:", "file:", "data:"}) {
    if (lower.starts_with(bad)) return;
  }
  static constexpr std::string_view kSafe = "-_.+!*(),%#@?=;:/$~";
  for (char c : url) {
    auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || kSafe.find(c) != std::string_view::npos) {
      out += c;
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '\'') {
      out += "&#x27;";
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
}

// The plain text of an image description.
std::string PlainText(cmark_node* image) {
  std::string out;
  cmark_iter* it = cmark_iter_new(image);
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
    cmark_node* n = cmark_iter_get_node(it);
    if (ev != CMARK_EVENT_ENTER) continue;
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
      case CMARK_NODE_HTML_INLINE:
        out += cmark_node_get_literal(n);
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        out += '\n';
        break;
      default:
        break;
    }
  }
  cmark_iter_free(it);
  return out;
}

void Title(std::string& out, cmark_node* n) {
  std::string_view title = cmark_node_get_title(n);
  if (title.empty()) return;
  out += " title=\"";
  Escape(out, title);
  out += '"';
}

// Writes one event of the walk over the tree. Returns the node whose end
// the walk is to jump to, skipping its children, or null.
cmark_node* Render(std::string& out, cmark_node* n, bool enter) {
  const char* lit = cmark_node_get_literal(n);
  std::string_view literal = lit != nullptr ? lit : "";
  switch (cmark_node_get_type(n)) {
    case CMARK_NODE_LIST: {
      bool ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
      int start = cmark_node_get_list_start(n);
      if (!enter) {
        out += ordered ? "</ol>\n" : "</ul>\n";
      } else if (!ordered) {
        out += "<ul>\n";
      } else if (start != 1) {
        out += "<ol start=\"" + std::to_string(start) + "\">\n";
      } else {
        out += "<ol>\n";
      }
      break;
    }
    case CMARK_NODE_ITEM:
      out += enter ? "<li>" : "</li>\n";
      break;
    case CMARK_NODE_TEXT:
    case CMARK_NODE_HTML_INLINE:  // raw HTML shows as text
    case CMARK_NODE_CODE_BLOCK:   // blocks the source rewrite could not undo
    case CMARK_NODE_HTML_BLOCK:
      Escape(out, literal);
      break;
    case CMARK_NODE_CODE:
      out += '`';
      Escape(out, literal);
      out += '`';
      break;
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK:
      out += "<br />\n";
      break;
    case CMARK_NODE_EMPH:
      out += enter ? "<em>" : "</em>";
      break;
    case CMARK_NODE_STRONG:
      out += enter ? "<strong>" : "</strong>";
      break;
    case CMARK_NODE_LINK:
      if (!enter) {
        out += "</a>";
        break;
      }
      out += "<a href=\"";
      EscapeURL(out, cmark_node_get_url(n));
      out += '"';
      Title(out, n);
      out += '>';
      break;
    case CMARK_NODE_IMAGE:
      if (!enter) break;
      out += "<img src=\"";
      EscapeURL(out, cmark_node_get_url(n));
      out += "\" alt=\"";
      Escape(out, PlainText(n));
      out += '"';
      Title(out, n);
      out += " />";
      return n;
    default:  // the document and paragraphs write only their content;
              // thematic breaks nothing
      break;
  }
  return nullptr;
}

}  // namespace

util::Result<std::string> Simple(std::string_view src) {
  Doc doc = TRY(ParseSimple(src));
  cmark_consolidate_text_nodes(doc.get());
  Linkify(doc.get());
  std::string out;
  cmark_iter* it = cmark_iter_new(doc.get());
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
    cmark_node* n = cmark_iter_get_node(it);
    if (cmark_node* skip = Render(out, n, ev == CMARK_EVENT_ENTER)) {
      cmark_iter_reset(it, skip, CMARK_EVENT_EXIT);
    }
  }
  cmark_iter_free(it);
  return out;
}

}  // namespace mark::simple
