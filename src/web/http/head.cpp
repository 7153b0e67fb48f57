/*
 * Finds the end of a request head by walking a growing buffer line by line, resuming at pos_.
 * Offsets count from the buffer's start, so its front must stay in place between calls.
 */
#include "web/http/head.h"

#include <cstring>

#include "web/http/limits.h"

namespace web::http {

HeadScanner::State HeadScanner::Fail(int status, const char* reason) {
  fault_ = Fault{status, reason};
  return State::Failed;
}

HeadScanner::State HeadScanner::Scan(std::string_view buf) {
  while (pos_ < buf.size()) {
    const void* nl = std::memchr(buf.data() + pos_, '\n', buf.size() - pos_);
    if (nl == nullptr) {
      pos_ = buf.size();
      break;
    }
    const std::size_t end = static_cast<const char*>(nl) - buf.data();
    pos_ = end + 1;
    std::size_t len = end - line_start_;
    // A bare "\n" at the buffer's start has no byte before it to look at, hence len > 0.
    if (len > 0 && buf[end - 1] == '\r') --len;
    const std::size_t start = line_start_;
    line_start_ = pos_;
    if (!have_request_line_) {
      if (len == 0) {  // an empty line before the request
        skip_ = pos_;
        if (skip_ > kMaxLine) return Fail(400, "too many empty lines before the request");
        continue;
      }
      if (len > kMaxLine) return Fail(414, "request line too long");
      have_request_line_ = true;
    } else {
      if (len == 0) {
        // For "\r\nGET / HTTP/1.1\r\n\r\n", skip_ is 2, pos_ is 20 and size_ is 18.
        size_ = pos_ - skip_;
        return State::Done;
      }
      if (buf[start] == ' ' || buf[start] == '\t') return Fail(400, "folded header line");
      if (len > kMaxLine) return Fail(431, "header line too long");
      if (++fields_ > kMaxFields) return Fail(431, "too many header fields");
    }
    if (pos_ - skip_ > kMaxHead) return Fail(431, "request head too large");
  }
  // The line still open may already be too long.
  if (pos_ - line_start_ > kMaxLine + 2) {
    // The spare 2 lets a line of exactly kMaxLine bytes wait with its CR for the LF.
    return have_request_line_ ? Fail(431, "header line too long") : Fail(414, "request line too long");
  }
  if (pos_ - skip_ > kMaxHead) return Fail(431, "request head too large");
  return State::More;
}

}  // namespace web::http
