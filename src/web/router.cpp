/*
 * Finds the handler for a request by cutting both the registered patterns and the request path
 * into segments with one function and comparing them position by position. Serve calls Dispatch,
 * which runs a single handler or writes a redirect or error itself, and the finisher runs after
 * that. Routes are scanned in the order they were added and the first match wins. MaxBody walks
 * the same tables in the same order without running a handler, so a change to how Dispatch chooses
 * must be carried over to it.
 */
#include "web/router.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "web/log.h"

namespace web {

namespace {

// The segments of a path that starts with "/": "/a/b/" gives a, b and a
// final empty segment that stands for the trailing "/".
std::vector<std::string_view> Segments(std::string_view path) {
  // The views point into the caller's string, which must outlive them. Both "" and "/" give one
  // empty segment.
  std::vector<std::string_view> out;
  if (path.starts_with('/')) path.remove_prefix(1);
  while (true) {
    std::size_t slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// "GET /a/" gives "GET" and "/a/"; without a space the method is empty, which MethodMatches
// accepts for every request. The path part is still a view of the pattern.
std::pair<std::string, std::string_view> SplitMethod(std::string_view pattern) {
  std::size_t sp = pattern.find(' ');
  if (sp == std::string_view::npos) return {"", pattern};
  return {std::string(pattern.substr(0, sp)), pattern.substr(sp + 1)};
}

}  // namespace

bool MethodMatches(std::string_view route, std::string_view method) {
  return route.empty() || route == method || (route == "GET" && method == "HEAD");
}

void Router::Handle(std::string_view pattern, Handler h, BodyLimit limit) {
  auto [method, path] = SplitMethod(pattern);
  Route r{method, {}};
  for (auto s : Segments(path)) r.segments.emplace_back(s);
  routes_.push_back({std::move(r), std::move(h), std::move(limit)});
}

void Router::Mount(std::string_view prefix, Handler h) {
  auto [method, path] = SplitMethod(prefix);
  mounts_.push_back({method, std::string(path), std::move(h)});
  // Dispatch takes the first prefix that fits, so this order is what makes the longest one win.
  // Mounts of equal length keep the order in which they were added.
  std::stable_sort(mounts_.begin(), mounts_.end(),
                   [](const MountEntry& a, const MountEntry& b) { return a.prefix.size() > b.prefix.size(); });
}

void Router::Mount(std::string_view prefix, const Router& sub) {
  const Router* r = &sub;
  // The request goes on with its path uncut, so the sub-router's routes must be registered with
  // the full path. Calling Serve rather than Dispatch lets its own finisher run before this
  // router's.
  Mount(prefix, [r](Request& req, Response& res) { r->Serve(req, res); });
  for (auto& m : mounts_) {
    if (m.prefix == SplitMethod(prefix).second && m.sub == nullptr) m.sub = r;
  }
}

std::int64_t Router::MaxBody(const Request& req) const {
  const auto segs = Segments(req.Path);
  for (const auto& e : routes_) {
    if (!Match(e.route, segs, nullptr) || !MethodMatches(e.route.method, req.Method)) continue;
    if (e.limit) return e.limit();
    // A route without its own limit gets the default of its method; mounts are not asked, since
    // Dispatch would give the request to the route.
    break;
  }
  for (const auto& m : mounts_) {
    if (m.sub != nullptr && MethodMatches(m.method, req.Method) && req.Path.starts_with(m.prefix)) {
      return m.sub->MaxBody(req);
    }
  }
  const bool reads = !(req.Method == "GET" || req.Method == "HEAD");
  return reads ? kMaxFormBytes : 0;
}

bool Router::Match(const Route& r, const std::vector<std::string_view>& segs, Request* req) {
  // The final empty segment counts, so "/a" (one segment) does not match "/a/" (two).
  if (r.segments.size() != segs.size()) return false;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const std::string& want = r.segments[i];
    if (want.size() > 2 && want.front() == '{' && want.back() == '}') {
      if (segs[i].empty()) return false;
    } else if (want != segs[i]) {
      return false;
    }
  }
  // Parameters are written only once the whole path has matched, so a failed match leaves the
  // request as it was. A null req only tests.
  if (req != nullptr) {
    for (std::size_t i = 0; i < segs.size(); ++i) {
      const std::string& want = r.segments[i];
      if (want.size() > 2 && want.front() == '{') req->Params[want.substr(1, want.size() - 2)] = std::string(segs[i]);
    }
  }
  return true;
}

void Router::Serve(Request& req, Response& res) const {
  Dispatch(req, res);
  if (finish_) finish_(req, res);
}

void Router::Dispatch(Request& req, Response& res) const {
  const auto segs = Segments(req.Path);
  // A set, so a method registered twice for a path is named once: GET and POST routes give "GET,
  // POST".
  std::set<std::string> allowed;
  for (const auto& e : routes_) {
    if (!Match(e.route, segs, nullptr)) continue;
    if (MethodMatches(e.route.method, req.Method)) {
      Match(e.route, segs, &req);
      e.handler(req, res);
      return;
    }
    allowed.insert(e.route.method);
  }
  if (!allowed.empty()) {
    std::string allow;
    for (const auto& m : allowed) allow += (allow.empty() ? "" : ", ") + m;
    res.Set("Allow", allow);
    Error(res, &req, 405, "Method Not Allowed");
    return;
  }
  // Tried before the mounts, so a mount covering the path does not hide the redirect. The query is
  // taken from Target: "/a?x=1" goes to "/a/?x=1".
  if (!req.Path.ends_with('/')) {
    const std::string with_slash = req.Path + "/";
    const auto slashed = Segments(with_slash);
    for (const auto& e : routes_) {
      if (Match(e.route, slashed, nullptr)) {
        std::string to = req.Path + "/";
        if (std::size_t q = req.Target.find('?'); q != std::string::npos) to += req.Target.substr(q);
        res.Redirect(to, 301);
        return;
      }
    }
  }
  for (const auto& m : mounts_) {
    if (!MethodMatches(m.method, req.Method)) continue;
    if (req.Path.starts_with(m.prefix)) {
      m.handler(req, res);
      return;
    }
    if (req.Path + "/" == m.prefix) {
      res.Redirect(m.prefix, 301);
      return;
    }
  }
  Error(res, &req, 404, "404 page not found");
}

}  // namespace web
