// Request routing. A Router holds two kinds of entry:
//  - routes, "METHOD /path/{name}/": the path must match exactly, each
//    {name} standing for one non-empty segment, which the handler reads with
//    Request::Param;
//  - mounts, a prefix ending in "/" (optionally for one method) that takes
//    every path below it; of several mounts that match, the longest wins.
// Routes are tried before mounts. A path that matches a route pattern but
// not its method is answered 405; a path that would match a route with a
// final "/" is redirected to it (301); anything else without a mount is
// answered 404.
//
// Each entry also says how large a body it accepts, so that the server can
// refuse a larger one before reading it: a route's own limit, else none for
// GET and HEAD and a form's worth (kMaxFormBytes) for other methods; a
// mount of another router asks that router.
//
// Entries are added before serving starts; serving is then read-only and
// may run on many threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "web/request.h"
#include "web/response.h"

namespace web {

using Handler = std::function<void(Request&, Response&)>;
// The largest body, in bytes, an entry accepts; asked once per request.
using BodyLimit = std::function<std::int64_t()>;

// What a form of text fields may take in all, with its framing.
inline constexpr std::int64_t kMaxFormBytes = 11'000'000;

class Router {
 public:
  // pattern: "GET /admin/tag/view/{id}/".
  void Handle(std::string_view pattern, Handler h, BodyLimit limit = nullptr);
  // prefix: "/admin/" or, for one method, "GET /admin/assets/".
  void Mount(std::string_view prefix, Handler h);
  // The same with another router (which must outlive this one) answering.
  void Mount(std::string_view prefix, const Router& sub);

  // Answers the request through the matching entry, then lets the finisher,
  // if any, see the answer.
  void Serve(Request& req, Response& res) const;
  // Runs after every answer this router gives, its mounted routers'
  // included: the console dresses its error answers there.
  void Finish(Handler h) { finish_ = std::move(h); }
  // The largest body the request's entry accepts.
  std::int64_t MaxBody(const Request& req) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;  // "{id}" for a parameter
  };
  struct Entry {
    Route route;
    Handler handler;
    BodyLimit limit;  // null: the default for the method
  };
  struct MountEntry {
    std::string method;  // "" for every method
    std::string prefix;
    Handler handler;
    const Router* sub = nullptr;  // set when a router answers
  };

  static bool Match(const Route& r, const std::vector<std::string_view>& segs, Request* req);

  std::vector<Entry> routes_;
  std::vector<MountEntry> mounts_;  // longest prefix first
  Handler finish_;

  void Dispatch(Request& req, Response& res) const;
};

// A method matches a route's method; GET routes also answer HEAD.
bool MethodMatches(std::string_view route, std::string_view method);

}  // namespace web
