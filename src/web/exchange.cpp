#include "web/exchange.h"

#include <fmt/format.h>
#include <sys/socket.h>


#include "util/log/log.h"
#include "util/strings.h"
#include "web/formread.h"
#include "web/http/body.h"
#include "web/http/date.h"
#include "web/http/head.h"
#include "web/http/limits.h"
#include "web/http/parser.h"
#include "web/http/status.h"
#include "web/log.h"

namespace web {

namespace {

using http::Clock;

Request MakeRequest(const http::Head& head) {
  Request req;
  req.Method = head.method;
  req.Target = head.target;
  std::string_view target = head.target;
  std::size_t q = target.find('?');
  req.Path = PercentDecode(target.substr(0, q), Plus::Stays);
  if (q != std::string_view::npos) req.Query = ParseQuery(target.substr(q + 1));
  for (const auto& [k, v] : head.fields) req.Header.emplace(k, v);
  return req;
}

// A header value as it may go on the wire: without the line breaks and
// NULs that would end it early.
std::string WireValue(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (char c : v) {
    if (c != '\r' && c != '\n' && c != '\0') out.push_back(c);
  }
  return out;
}

bool IsFraming(std::string_view name) {
  return util::EqualFold(name, "Content-Length") || util::EqualFold(name, "Transfer-Encoding") ||
         util::EqualFold(name, "Connection") || util::EqualFold(name, "Date") || util::EqualFold(name, "Keep-Alive");
}

// Writes the answer; false when the client is gone.
bool Write(http::Conn& conn, Response& res, bool head_only, bool keep, int version) {
  const bool bodiless = res.Status < 200 || res.Status == 204 || res.Status == 304;
  if (!bodiless && !res.File && res.Get("Content-Type").empty()) res.Set("Content-Type", "text/plain; charset=utf-8");
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", res.Status, http::Reason(res.Status));
  for (const auto& [k, v] : res.Header) {
    if (IsFraming(k)) continue;
    out += WireValue(k);
    out += ": ";
    out += WireValue(v);
    out += "\r\n";
  }
  out += "Date: " + http::FormatDate(std::chrono::system_clock::now()) + "\r\n";
  const std::int64_t length = res.File ? res.File->length : static_cast<std::int64_t>(res.Body.size());
  if (!bodiless) out += fmt::format("Content-Length: {}\r\n", length);
  if (!keep) {
    out += "Connection: close\r\n";
  } else if (version == 10) {
    out += "Connection: keep-alive\r\n";
  }
  out += "\r\n";
  if (head_only || bodiless) return conn.Write(out);
  if (res.File) return conn.Write(out) && conn.SendFile(res.File->fd->get(), res.File->offset, length);
  out += res.Body;
  return conn.Write(out);
}

// The answer to a request the server refuses on its own; the connection
// closes after it.
void Refuse(http::Conn& conn, const Guard& guard, const http::Fault& fault, const Request* req,
            const std::string& peer) {
  if (fault.status == 0) return;  // nobody to answer
  Response res;
  SecureHeaders(guard, res);
  Error(res, req, fault.status, fault.reason, {{"peer", peer}});
  (void)Write(conn, res, req != nullptr && req->Method == "HEAD", false, 11);
}

// Closing with unread bytes in the socket makes the kernel reset the
// connection, and a client still sending its refused body may then lose
// the answer. So the sending side closes first and what still comes is read
// and dropped for a moment, never kept and never for long.
void Close(http::Conn& conn) {
  ::shutdown(conn.Fd(), SHUT_WR);
  const auto until = Clock::now() + std::chrono::seconds(1);
  std::size_t dropped = 0;
  while (dropped < (4u << 20) && conn.Fill(until) == http::Conn::Got::Data) {
    dropped += conn.Pending().size();
    conn.Consume(conn.Pending().size());
  }
}

}  // namespace

void Exchange(http::Conn& conn, const Router& router, const Guard& guard, ConnControl& control,
              std::optional<uid_t> peer_uid, const std::string& peer) {
  const bool allowed = UserAllowed(guard, peer_uid);
  // The first request must be in within the head deadline of the connect;
  // later ones may idle first, then have the deadline from their first byte.
  const auto connected = Clock::now();
  auto first_byte_by = connected + http::kHeadDeadline;
  bool first = true;
  while (true) {
    if (conn.Pending().empty()) {
      if (!control.Idle()) return;
      if (conn.Fill(first_byte_by) != http::Conn::Got::Data) return;
    }
    const auto head_by = (first ? connected : Clock::now()) + http::kHeadDeadline;
    first = false;
    http::HeadScanner scan;
    http::HeadScanner::State st;
    while ((st = scan.Scan(conn.Pending())) == http::HeadScanner::State::More) {
      switch (conn.Fill(head_by)) {
        case http::Conn::Got::Data:
          continue;
        case http::Conn::Got::TimedOut:
          Refuse(conn, guard, {408, "request head too slow"}, nullptr, peer);
          return Close(conn);
        default:
          return;
      }
    }
    control.Busy();
    if (st == http::HeadScanner::State::Failed) {
      Refuse(conn, guard, scan.GetFault(), nullptr, peer);
      return Close(conn);
    }
    conn.Consume(scan.Skip());
    http::Parser parser;
    auto head = parser.ParseHead(conn.Pending().substr(0, scan.Size()));
    conn.Consume(scan.Size());
    if (!head) {
      Refuse(conn, guard, head.error(), nullptr, peer);
      return Close(conn);
    }

    Request req = MakeRequest(*head);
    if (!allowed) {
      util::log::Warn("refused a connection of another local user",
                      {{"uid", peer_uid ? std::to_string(*peer_uid) : std::string("unknown")}, {"peer", peer}});
      Refuse(conn, guard, {403, "Forbidden: the console serves the site's owner only"}, &req, peer);
      return Close(conn);
    }
    Response res;
    SecureHeaders(guard, res);
    std::optional<http::Fault> body_fault;
    bool form_failed = false;
    bool body_done = parser.Done();
    if (auto refusal = Check(guard, req)) {
      if (refusal->status == 401) res.Set("WWW-Authenticate", "Basic realm=\"Plinthwick\", charset=\"UTF-8\"");
      Error(res, &req, refusal->status, refusal->msg);
    } else if (const std::int64_t limit = router.MaxBody(req);
               head->content_length && *head->content_length > static_cast<std::uint64_t>(limit)) {
      Error(res, &req, 413, fmt::format("request body too large: this address takes at most {} bytes", limit));
    } else {
      parser.SetBodyLimit(static_cast<std::uint64_t>(limit));
      http::BodyReader body(conn, parser, *head);
      const std::string content_type = req.HeaderValue("Content-Type");
      req.SetFormReader([&] {
        auto form = ReadForm(content_type, [&]() -> util::Result<std::string_view> {
          auto piece = body.Next();
          if (!piece) {
            body_fault = piece.error();
            return util::Fail(piece.error().reason);
          }
          return *piece;
        });
        form_failed = !form;
        // A form beyond its bounds is refused as a body too large would be.
        if (!form && form.error().code() == util::Code::TooLarge && !body_fault) {
          body_fault = http::Fault{413, form.error().text()};
        }
        return form;
      });
      router.Serve(req, res);
      if (body_fault) {
        if (body_fault->status == 0) return;  // the client is gone
        // The handler saw its form fail; the status says why.
        res = Response();
        SecureHeaders(guard, res);
        Error(res, &req, body_fault->status, body_fault->reason);
      }
      body_done = body.Complete();
    }
    // A body left unread (refused, or of no interest to the handler) would
    // be read as the next request, and what a failed one holds cannot be
    // trusted to end where it claimed: the connection ends instead.
    const bool keep = head->keep_alive && body_done && !body_fault && !form_failed && !control.Stopping();
    if (!Write(conn, res, req.Method == "HEAD", keep, head->version)) return;
    if (!keep) return Close(conn);
    first_byte_by = Clock::now() + http::kIdle;
  }
}

}  // namespace web
