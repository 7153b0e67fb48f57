#include "ffmpeg/lookup.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "util/fd.h"

namespace ffmpeg {

namespace {

using util::UniqueFd;

// How often a wait without a nearer deadline looks at the context's cancel
// flag.
constexpr int kCancelPollMs = 50;

util::Error LookupError(const std::string& host, std::string_view reason) {
  return util::Error(fmt::format("lookup {}: {}", host, reason));
}

// The blocking lookup.
util::Result<std::string> Query(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // As without hints: no addresses of a family this machine cannot use, so
  // that the first one is worth connecting to.
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0) return util::Fail(LookupError(host, rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc)));
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(list, ::freeaddrinfo);
  if (list == nullptr) return util::Fail(LookupError(host, "no address"));
  char text[NI_MAXHOST];
  rc = ::getnameinfo(list->ai_addr, list->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
  if (rc != 0) return util::Fail(LookupError(host, ::gai_strerror(rc)));
  return std::string(text);
}

// The answer, handed from the lookup's thread to the waiting one. Both ends
// of the pipe live as long as the answer, so a thread whose caller gave up
// never writes into a closed pipe (which would raise SIGPIPE).
struct Answer {
  std::mutex mu;
  std::optional<util::Result<std::string>> result;
  UniqueFd ready;  // readable once the result is set
  UniqueFd done;   // written once the result is set
};


}  // namespace

bool PlausibleHostName(std::string_view host) {
  if (host.empty() || host.size() > kMaxHostName) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

util::Result<std::string> LookUpHost(const util::Context& ctx, const std::string& host, int hangup_fd) {
  if (!PlausibleHostName(host)) return util::Fail(fmt::format("lookup {:?}: not a valid host name", host));
  TRY(ctx.Err());

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return util::Fail(LookupError(host, std::strerror(errno)));
  auto answer = std::make_shared<Answer>();
  answer->ready.Reset(fds[0]);
  answer->done.Reset(fds[1]);
  try {
    // The thread owns a share of the answer: it may outlive this call.
    std::thread([host, answer] {
      auto result = Query(host);
      std::lock_guard lock(answer->mu);
      answer->result = std::move(result);
      char byte = 1;
      ssize_t n = ::write(answer->done.get(), &byte, 1);
      (void)n;
    }).detach();
  } catch (const std::system_error& e) {
    return util::Fail(LookupError(host, e.what()));
  }

  while (true) {
    pollfd p[2] = {{answer->ready.get(), POLLIN, 0}, {hangup_fd, POLLIN | POLLRDHUP, 0}};
    nfds_t n = hangup_fd >= 0 ? 2 : 1;
    int ready = ::poll(p, n, ctx.PollTimeoutMs(kCancelPollMs));
    if (ready < 0 && errno != EINTR) return util::Fail(LookupError(host, std::strerror(errno)));
    if (ready > 0 && p[0].revents != 0) break;  // an answer beats a deadline that passed meanwhile
    TRY(ctx.Err());
    if (ready > 0 && n == 2 && p[1].revents != 0) return util::Fail(util::ErrCanceled);
  }
  std::lock_guard lock(answer->mu);
  return *answer->result;
}

}  // namespace ffmpeg
