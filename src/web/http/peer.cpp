#include "web/http/peer.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "util/fd.h"

namespace web::http {

namespace {

// Asks for the one TCP socket whose source is (src, sport) and destination
// (dst, dport): the client's end of our connection.
std::optional<uid_t> Lookup(int family, const void* src, std::uint16_t sport, const void* dst, std::uint16_t dport,
                            std::size_t addr_len) {
  util::UniqueFd nl(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!nl) return std::nullopt;
  // The server asks this for every connection it accepts: however the
  // kernel behaves, the question may not hold up the next connection.
  timeval wait{1, 0};
  ::setsockopt(nl.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  struct {
    nlmsghdr nlh;
    inet_diag_req_v2 req;
  } msg{};
  msg.nlh.nlmsg_len = sizeof msg;
  msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.nlh.nlmsg_flags = NLM_F_REQUEST;
  msg.req.sdiag_family = static_cast<std::uint8_t>(family);
  msg.req.sdiag_protocol = IPPROTO_TCP;
  msg.req.idiag_states = ~0U;
  msg.req.id.idiag_sport = sport;  // both already in network order
  msg.req.id.idiag_dport = dport;
  std::memcpy(msg.req.id.idiag_src, src, addr_len);
  std::memcpy(msg.req.id.idiag_dst, dst, addr_len);
  msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(nl.get(), &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    return std::nullopt;
  }
  alignas(nlmsghdr) char buf[8192];
  ssize_t n;
  do {
    n = ::recv(nl.get(), buf, sizeof buf, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  auto* h = reinterpret_cast<nlmsghdr*>(buf);
  for (int len = static_cast<int>(n); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // NLMSG_ERROR: no such socket
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
    auto* d = static_cast<inet_diag_msg*>(NLMSG_DATA(h));
    if (d->id.idiag_sport == sport && d->id.idiag_dport == dport) return static_cast<uid_t>(d->idiag_uid);
  }
  return std::nullopt;
}

}  // namespace

std::optional<uid_t> PeerUID(int fd) {
  sockaddr_storage local{}, peer{};
  socklen_t ll = sizeof local, pl = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0 || local.ss_family != peer.ss_family) {
    return std::nullopt;
  }
  if (local.ss_family == AF_INET) {
    auto& l = reinterpret_cast<sockaddr_in&>(local);
    auto& p = reinterpret_cast<sockaddr_in&>(peer);
    return Lookup(AF_INET, &p.sin_addr, p.sin_port, &l.sin_addr, l.sin_port, sizeof(in_addr));
  }
  if (local.ss_family == AF_INET6) {
    auto& l = reinterpret_cast<sockaddr_in6&>(local);
    auto& p = reinterpret_cast<sockaddr_in6&>(peer);
    if (IN6_IS_ADDR_V4MAPPED(&p.sin6_addr) && IN6_IS_ADDR_V4MAPPED(&l.sin6_addr)) {
      // An IPv4 client of a dual-stack socket: its own socket is IPv4.
      return Lookup(AF_INET, &p.sin6_addr.s6_addr[12], p.sin6_port, &l.sin6_addr.s6_addr[12], l.sin6_port,
                    sizeof(in_addr));
    }
    return Lookup(AF_INET6, &p.sin6_addr, p.sin6_port, &l.sin6_addr, l.sin6_port, sizeof(in6_addr));
  }
  return std::nullopt;
}

}  // namespace web::http
