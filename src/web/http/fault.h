// A request the server answers itself, before or instead of any handler: a
// malformed, oversized or too slow request. The connection is closed after
// the answer, since what follows on it can no longer be trusted to start a
// request.
#pragma once

#include <string>

namespace web::http {

struct Fault {
  int status;          // 400, 408, 413, 414, 431, 505; 0 when the client is gone and no answer can be sent
  std::string reason;  // for the log and the answer's body
};

}  // namespace web::http
