// A small HTTP client for GET requests with a deadline.
//
// `Init` must run before the process changes its root directory: it starts
// the client library and reads the trusted certificates into memory, since
// neither is reachable afterwards. Name resolution after that change needs
// help from outside (see Request::resolve).
//
// Thread-safe: each Get uses its own handle.
#pragma once

#include <functional>
#include <string>

#include "util/context.h"
#include "util/error.h"

namespace util::http {

// Starts the library and loads the certificate bundle (a missing bundle is
// no error here: https requests then fail at verification).
void Init();

struct Response {
  long status = 0;
  std::string content_type;  // the Content-Type header, "" when absent
  std::string body;
};

// Turns a host name into an address text ("192.0.2.1", "2001:db8::1") within
// the context's time, for processes that cannot resolve names themselves.
using Resolver = std::function<Result<std::string>(const Context& ctx, const std::string& host)>;

struct Request {
  std::string url;
  Resolver resolve;                  // optional; otherwise the system resolver
  size_t max_body = 64 * 1024 * 1024;  // larger bodies fail the request
};

// Sends a GET request, following up to ten redirects, with a time limit of
// whatever is left until the context's deadline. Transport failures
// (including an expired context and an oversized body) are errors; any HTTP
// status is a response.
Result<Response> Get(const Context& ctx, const Request& req);

}  // namespace util::http
