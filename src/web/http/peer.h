// Which local user holds the other end of a TCP connection. The kernel
// knows the owner of every socket on this machine; for a connection over
// loopback the client's socket is one of them, found by its address and
// port through the socket diagnostics interface (netlink), which needs no
// file system and so works after the program has moved into its jail.
#pragma once

#include <sys/types.h>

#include <optional>

namespace web::http {

// The user id of the client's socket of the accepted connection fd, or
// nothing when the client is not on this machine or the kernel did not say.
std::optional<uid_t> PeerUID(int fd);

}  // namespace web::http
