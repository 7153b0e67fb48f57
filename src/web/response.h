// What a handler answers: a status, headers and a body that is either text
// held in memory or a slice of an open file, which the server streams.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/fd.h"
#include "web/request.h"

namespace web {

// A byte range of an open file.
struct FileBody {
  std::shared_ptr<util::UniqueFd> fd;
  std::int64_t offset = 0;
  std::int64_t length = 0;
};

class Response {
 public:
  int Status = 200;
  Headers Header;
  std::string Body;
  std::shared_ptr<FileBody> File;  // when set, the body is this file range instead

  // Replaces every value of the header.
  void Set(std::string_view name, std::string_view value);
  std::string Get(std::string_view name) const;

  // The status with a body of that media type.
  void Send(int status, std::string_view content_type, std::string body);
  // A redirect to location (302 unless told otherwise).
  void Redirect(std::string_view location, int status = 302);
  // True once a handler has decided the answer (status or body set by
  // Send, Redirect or an error answer).
  bool Written() const { return written_; }
  void MarkWritten() { written_ = true; }

 private:
  bool written_ = false;
};

}  // namespace web
