/*
 * Holds the links in a map ordered by path, so listing and log positions need no sorting. Add is
 * the only method that inserts and it drops null, which lets LogGrp dereference entries unchecked.
 */
#include "link/links.h"

#include <set>

namespace lnk {

Links& Links::Add(LinkPtr l) {
  if (l != nullptr) {
    std::string path = l->Path();
    m_.insert_or_assign(std::move(path), std::move(l));
  }
  return *this;
}

Links& Links::Combine(const Links& other) {
  if (&other == this) return *this;
  for (const auto& [path, l] : other.m_) Add(l);
  return *this;
}

LinkPtr Links::Get(std::string_view path) const {
  auto it = m_.find(path);
  return it == m_.end() ? nullptr : it->second;
}

std::vector<LinkPtr> Links::Slice() const {
  // std::string orders by unsigned bytes, which is the order wanted.
  std::vector<LinkPtr> out;
  out.reserve(m_.size());
  for (const auto& [path, l] : m_) out.push_back(l);
  return out;
}

bool Links::HasAllPaths(std::span<const LinkPtr> links) const {
  std::set<std::string_view> given;
  for (const LinkPtr& l : links) {
    if (l == nullptr || !m_.contains(l->Path())) return false;
    given.insert(l->Path());
  }
  // Each given path is in the map by now, so equal counts mean equal sets: /a, /a and /b count as
  // 2 and match a map of just /a and /b.
  return given.size() == m_.size();
}

util::log::Attr Links::LogGrp() const {
  util::log::Attrs members;
  members.reserve(m_.size());
  std::size_t i = 0;
  for (const auto& [path, l] : m_) members.push_back(l->LogGrp(i++));
  return util::log::Group("lnks", std::move(members));
}

}  // namespace lnk
