/*
 * Hands out a request body in decoded pieces, alternating between bytes the connection already
 * holds and new reads. Just the bytes the parser used are consumed, so what follows the body stays
 * buffered. Faults with status 0 mean that no client is left to answer.
 */
#include "web/http/body.h"

#include "web/http/limits.h"

namespace web::http {

BodyReader::BodyReader(Conn& conn, Parser& parser, const Head& head)
    : conn_(conn), parser_(parser), send_continue_(head.expect_continue && head.version == 11) {}

std::expected<std::string_view, Fault> BodyReader::Next() {
  if (!started_) {
    started_ = true;
    start_ = Clock::now();
    // The client waits for this before it sends a body it announced with
    // "Expect: 100-continue"; it is sent only once a handler wants the body.
    if (send_continue_ && !parser_.Done() && !conn_.Write("HTTP/1.1 100 Continue\r\n\r\n")) {
      return std::unexpected(Fault{0, "client gone"});
    }
  }
  piece_.clear();
  while (piece_.empty()) {
    if (parser_.Done()) return std::string_view();
    std::string_view pending = conn_.Pending();
    if (!pending.empty()) {
      auto used = parser_.ParseBody(pending, piece_);
      if (!used) return std::unexpected(used.error());
      conn_.Consume(*used);
      received_ += static_cast<std::int64_t>(*used);
      // Bytes may be used without yielding any of the body, so the loop goes round again; with
      // none used the parser needs more input.
      if (*used > 0) continue;
    }
    // The deadline moves with progress: after twice kMinBodyRate bytes it is the grace plus two
    // seconds from the start.
    const auto deadline = start_ + kBodyGrace + std::chrono::seconds(received_ / kMinBodyRate);
    switch (conn_.Fill(deadline)) {
      case Conn::Got::Data:
        break;
      case Conn::Got::TimedOut:
        return std::unexpected(Fault{408, "request body too slow"});
      case Conn::Got::Closed:
      case Conn::Got::Failed:
        return std::unexpected(Fault{0, "client gone before the end of the body"});
    }
  }
  return std::string_view(piece_);
}

}  // namespace web::http
