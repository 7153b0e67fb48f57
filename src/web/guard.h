// The console's protections against other web pages and other machines.
// The console has no login of its own and is meant to listen on loopback,
// where any page open in the owner's browser could still reach it:
//  - a state-changing request (any method but GET, HEAD, OPTIONS) whose
//    Origin, or without one whose Referer, names another host than the
//    request's Host is refused with 403 (cross-site forms);
//  - on a loopback address, a request whose Host is not a loopback name or
//    address is refused with 421 (a foreign name pointed at 127.0.0.1);
//  - when credentials are set (they must be on any other address), every
//    request must carry them as HTTP Basic authorisation, else 401;
//  - on a loopback address, a connection from another local user than the
//    owner of the site (or root) is refused with 403: any account on the
//    machine can reach loopback, and the console has no login;
//  - every answer forbids framing and content sniffing; console pages also
//    allow only the console's own scripts and styles.
// Requests without Origin, Referer or Host (command-line clients) pass the
// checks that need them.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "web/request.h"
#include "web/response.h"

namespace web {

struct Guard {
  bool loopback = true;              // the server listens on a loopback address
  std::optional<std::string> basic;  // "user:password" every request must carry
  // On loopback, the local users besides root whose connections are served.
  std::vector<uid_t> users{::geteuid()};
  bool console = true;  // serves the console (else the site's preview)
};

// True when a loopback connection from the local user uid (nothing when
// the kernel could not tell) may be served.
bool UserAllowed(const Guard& g, std::optional<uid_t> uid);

struct Refusal {
  int status;
  std::string msg;
};

// Why the request must be refused, or nothing when it may be served.
std::optional<Refusal> Check(const Guard& g, const Request& req);

// Sets the headers every answer of the guarded server carries.
void SecureHeaders(const Guard& g, Response& res);

// True for "localhost" (and names below it), 127.0.0.0/8 and ::1, given
// without a port.
bool IsLoopbackHost(std::string_view host);

// The guard for serving on host for the local user owner (and root):
// loopback or not, with the credentials
// from the environment: PLINTHWICK_AUTH_FILE names a file whose first line
// is "user:password", or PLINTHWICK_USER and PLINTHWICK_PASSWORD hold them.
// Failures: on an address that is not loopback without credentials,
// "refusing to serve on <host> without a password: set PLINTHWICK_AUTH_FILE
// or PLINTHWICK_USER and PLINTHWICK_PASSWORD"; an unreadable or malformed
// file, "credentials file <path>: <reason>".
util::Result<Guard> GuardFromEnv(std::string_view host, uid_t owner);

}  // namespace web
