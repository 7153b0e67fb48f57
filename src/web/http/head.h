// Finding the end of a request head in bytes that arrive piece by piece,
// within the bounds of limits.h. The scanner looks at each byte once,
// however the head is split, so a head sent one byte at a time costs no
// more than one sent whole. It judges only lines and sizes; the grammar of
// the head is the parser's (parser.h).
#pragma once

#include <cstddef>
#include <string_view>

#include "web/http/fault.h"

namespace web::http {

class HeadScanner {
 public:
  enum class State { More, Done, Failed };

  // Looks at buf: the bytes given before, with more appended. Done once the
  // blank line that ends the head is in; Failed on a line or head that is
  // too long, too many fields or a folded line.
  State Scan(std::string_view buf);

  // Done: empty lines before the request line, which are dropped (a client
  // may send a stray line break after a body), and the head's size from
  // there through its blank line.
  std::size_t Skip() const { return skip_; }
  std::size_t Size() const { return size_; }
  // Failed: the answer.
  const Fault& GetFault() const { return fault_; }

 private:
  State Fail(int status, const char* reason);

  std::size_t pos_ = 0;         // bytes looked at
  std::size_t line_start_ = 0;  // where the current line begins
  std::size_t skip_ = 0;
  std::size_t size_ = 0;
  bool have_request_line_ = false;
  int fields_ = 0;
  Fault fault_{0, ""};
};

}  // namespace web::http
