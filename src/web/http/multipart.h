// A streaming reader of multipart/form-data bodies (RFC 7578, RFC 2046
// section 5.1): bytes go in as they arrive, in pieces of any size, and come
// out as part heads and part data. It holds no more than one part's head
// and a delimiter's length of data at a time, and looks at each byte a
// bounded number of times, so a body of any size or shape costs linear time
// and constant memory.
//
// Not thread-safe; one reader per body.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace web::http {

struct PartHead {
  std::string name;          // the form field
  std::string filename;      // as sent; empty for a plain value
  std::string content_type;  // the part's Content-Type, or ""
};

class Multipart {
 public:
  // Called for each part's head, then with its data in pieces; a failure
  // stops the reading and is returned by Feed.
  using OnPart = std::function<util::Status(const PartHead&)>;
  using OnData = std::function<util::Status(std::string_view)>;

  // The boundary of a multipart Content-Type header value, or nothing when
  // it has none or an invalid one (RFC 2046: 1 to 70 characters).
  static std::optional<std::string> Boundary(std::string_view content_type);

  Multipart(std::string_view boundary, OnPart on_part, OnData on_data);

  // Reads the next piece of the body. Failures: "malformed multipart body",
  // "multipart: part head too large", or a callback's failure.
  util::Status Feed(std::string_view bytes);
  // The body ended: fails with "malformed multipart body" unless its closing
  // delimiter came.
  util::Status Finish();

 private:
  enum class State { Preamble, AfterDelimiter, Head, Data, Done };

  util::Status Step();
  util::Status ParseHead(std::string_view block);

  std::string delim_;  // CRLF "--" boundary
  OnPart on_part_;
  OnData on_data_;
  State state_ = State::Preamble;
  std::string buf_;          // bytes not yet consumed, from pos_ on
  std::size_t pos_ = 0;
  std::size_t padding_ = 0;  // transport padding skipped after a delimiter
  std::size_t scanned_ = 0;  // bytes of a part head already searched for its end
};

}  // namespace web::http
