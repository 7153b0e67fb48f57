// One connection's requests, one after another: read and check the head,
// refuse what must be refused before any body is read, hand the rest to
// the router, write the answer, and decide whether the connection may carry
// another request.
#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

#include "web/guard.h"
#include "web/http/conn.h"
#include "web/router.h"

namespace web {

// What the server tells a connection and learns from it.
class ConnControl {
 public:
  virtual ~ConnControl() = default;
  // The connection waits for its next request. False when the server is
  // stopping: the connection ends.
  virtual bool Idle() = 0;
  // A request has arrived and is being served.
  virtual void Busy() = 0;
  virtual bool Stopping() const = 0;
};

// Serves the connection until it closes, fails, idles out or the server
// stops. peer_uid: the local user of the client, when known; peer: its
// address, for the log.
void Exchange(http::Conn& conn, const Router& router, const Guard& guard, ConnControl& control,
              std::optional<uid_t> peer_uid, const std::string& peer);

}  // namespace web
