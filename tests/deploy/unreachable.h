// A port on 127.0.0.1 where connections go unanswered, as with a host that
// is down or behind a firewall that drops: a listening socket whose queue of
// connections is kept full and never accepted, so the system drops every
// further attempt to connect without a word, and the client waits until its
// own connect timeout.
#pragma once

#include <vector>

namespace deploytest {

class UnreachablePort {
 public:
  UnreachablePort();
  ~UnreachablePort();
  UnreachablePort(const UnreachablePort&) = delete;
  UnreachablePort& operator=(const UnreachablePort&) = delete;

  // 0 when the socket could not be made.
  int port() const { return port_; }

 private:
  int listener_ = -1;
  std::vector<int> queued_;  // the connections that fill the queue
  int port_ = 0;
};

}  // namespace deploytest
