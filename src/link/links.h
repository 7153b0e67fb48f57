// A set of links keyed by URL path: a path occurs at most once, and adding
// a link under a present path replaces the earlier one.
//
// Built and read by one thread; the links themselves are shared.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/link.h"
#include "util/log/log.h"

namespace lnk {

using LinkPtr = std::shared_ptr<const Link>;

class Links {
 public:
  // Stores l under its path (replacing a link of the same path); a null
  // link changes nothing. Returns this map.
  Links& Add(LinkPtr l);
  // Stores every link of other under its path, replacing links of the same
  // path. Returns this map.
  Links& Combine(const Links& other);

  // The link stored under path, or null.
  LinkPtr Get(std::string_view path) const;
  std::size_t Len() const { return m_.size(); }

  // All links, ordered by path in ascending byte order.
  std::vector<LinkPtr> Slice() const;

  // True when the map's paths are exactly the paths of links: every given
  // path is present and the map holds no other. A path given twice counts
  // once; a null link makes the answer false.
  bool HasAllPaths(std::span<const LinkPtr> links) const;

  // A group "lnks" whose members are the links' own groups in path order,
  // each named with its position ("pg[0]", "img[1]", ...).
  util::log::Attr LogGrp() const;

 private:
  std::map<std::string, LinkPtr, std::less<>> m_;
};

}  // namespace lnk
