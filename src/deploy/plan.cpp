/*
 * Compares the site's paths and hashes with the remote's list, touching neither disk nor network.
 * NewPaths gives the paths a caller has to look up on the remote; those found there come back to
 * MakePlan as occupied.
 */
#include "deploy/plan.h"

#include <string_view>

namespace deploy {

namespace {

enum class Group { Asset, Page, Feed };

// Looks at the last path element only and minds case: "v1.html/pic" and "A.HTML" are both Asset.
Group GroupOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  if (ext == ".html" || ext == ".htm") return Group::Page;
  if (ext == ".rss") return Group::Feed;
  return Group::Asset;
}

}  // namespace

std::vector<std::string> NewPaths(const Manifest& site, const Manifest& remote) {
  std::vector<std::string> out;
  for (const auto& [path, hash] : site) {
    if (!remote.contains(path)) out.push_back(path);
  }
  return out;
}

Plan MakePlan(const Manifest& site, const Manifest& remote, const std::set<std::string>& occupied) {
  Plan plan;
  // With remote {a: h1, b: h2} and site {a: h9}, claimed ends as {a: "", b: h2}, completed as {a:
  // h9}, and b is in deletions.
  plan.claimed = remote;
  std::vector<std::string> feeds;
  for (const auto& [path, hash] : site) {
    const auto listed = remote.find(path);
    // Checked before anything is recorded, so a foreign path enters neither list.
    if (listed == remote.end() && occupied.contains(path)) {
      plan.foreign.push_back(path);
      continue;
    }
    plan.completed[path] = hash;
    if (listed != remote.end() && listed->second == hash) {
      ++plan.unchanged;
      continue;
    }
    plan.claimed[path] = "";
    if (listed == remote.end() || listed->second.empty()) plan.unknown.insert(path);
    switch (GroupOf(path)) {
      case Group::Asset: plan.assets.push_back(path); break;
      case Group::Page: plan.pages.push_back(path); break;
      case Group::Feed: feeds.push_back(path); break;
    }
  }
  // Feeds wait apart because site runs in path order, which would put "feed.rss" ahead of
  // "index.html".
  plan.pages.insert(plan.pages.end(), feeds.begin(), feeds.end());
  for (const auto& [path, hash] : remote) {
    if (!site.contains(path)) plan.deletions.push_back(path);
  }
  return plan;
}

}  // namespace deploy
