// The console's HTTP/1.1 server: takes connections on one address and hands
// every request, after the console's safety checks (guard.h), to a Router.
//
// Every connection has a thread of its own, so a client that is slow to
// send or to read holds only its own thread, and each one lives within the
// bounds of http/limits.h: a head of bounded size that must arrive within a
// deadline, a body no larger than its route accepts (refused before it is
// read) that must keep up a minimum rate, and a bounded number of
// connections in all and per client address. A request whose framing is
// malformed or ambiguous, or whose body was refused or not read to its end,
// is answered and its connection closed. Bodies are read only when a
// handler asks for its form; multipart uploads larger than the in-memory
// budget are spooled to the temporary directory.
//
// Thread safety: Stop may be called from any thread (a signal watcher); it
// closes idle connections at once and lets open requests finish.
#pragma once

#include <memory>
#include <string>

#include "util/error.h"
#include "web/guard.h"
#include "web/router.h"

namespace web {

class Server {
 public:
  Server(const Router& router, Guard guard);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds host:port (port 0 picks a free one). Failure: "listen <address>:
  // <reason>".
  util::Status Bind(const std::string& host, int port);
  int Port() const { return port_; }
  // Serves until Stop, then waits for open requests to finish; fails when
  // the listening socket fails.
  util::Status Run();
  void Stop();
  // True while Run accepts connections.
  bool Running() const;
  // Connections open now, idle or busy.
  int OpenConnections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// Splits "host:port" (or "[v6]:port"). Failure: "invalid address <addr>".
util::Result<std::pair<std::string, int>> SplitHostPort(const std::string& addr);

}  // namespace web
