// The grammar and framing of one HTTP/1.x request: its head, then its body
// decoded from Content-Length or chunked framing. The parsing is done by
// Boost.Beast's parser; this module adds the rules that keep a request's
// length unambiguous to every proxy in front of us (RFC 9112, section 6):
// only "chunked" as a transfer coding, never beside a Content-Length or in
// an HTTP/1.0 request, one Host, and an origin-form target.
//
// One Parser per request; not thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/http/fault.h"

namespace web::http {

struct Head {
  std::string method;
  std::string target;  // as sent: "/path?query", or "*"
  int version = 11;    // 10 or 11
  std::vector<std::pair<std::string, std::string>> fields;  // in order, names as sent
  std::optional<std::uint64_t> content_length;
  bool chunked = false;
  bool keep_alive = true;       // what the client asked (the version's default and Connection)
  bool expect_continue = false;  // "Expect: 100-continue"

  bool HasBody() const { return chunked || content_length.value_or(0) > 0; }
};

class Parser {
 public:
  Parser();
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Parses a complete head (request line through the blank line).
  std::expected<Head, Fault> ParseHead(std::string_view head);

  // From then on, the body: the decoded bytes of the body in data are
  // appended to out. Returns how many bytes of data were used; fewer than
  // given when the body ends inside data (the rest belongs to the next
  // request) or when a chunk's framing needs more bytes to be judged. A
  // body beyond the limit fails with 413: a declared one before any of it
  // is taken, a chunked one once a piece passes it.
  std::expected<std::size_t, Fault> ParseBody(std::string_view data, std::string& out);
  void SetBodyLimit(std::uint64_t bytes);
  // True once the whole body (or the head of a request without one) is in.
  bool Done() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace web::http
