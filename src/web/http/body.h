// The body of one request, read from its connection on demand, piece by
// piece, as the handler's form reader asks for it. It never reads past the
// body (the bytes after it start the next request), stops at the route's
// limit (413), and cuts off a client that sends slower than the minimum
// rate of limits.h (408).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "web/http/conn.h"
#include "web/http/fault.h"
#include "web/http/parser.h"

namespace web::http {

class BodyReader {
 public:
  // The parser has read head; its body is read through conn.
  BodyReader(Conn& conn, Parser& parser, const Head& head);

  // The next decoded piece of the body, valid until the next call; empty
  // once the whole body is in.
  std::expected<std::string_view, Fault> Next();

  // True once the body has been read to its end.
  bool Complete() const { return parser_.Done(); }

 private:
  Conn& conn_;
  Parser& parser_;
  bool send_continue_;
  bool started_ = false;
  Clock::time_point start_;
  std::int64_t received_ = 0;
  std::string piece_;
};

}  // namespace web::http
