/*
 * Holds what each recorded page shows in pages_, with two reverse indexes derived from it,
 * shown_by_ and nav_in_. Put and Forget run the old page through Unlink before they change pages_,
 * since the stored Shows is what tells which index entries belong to it. Showing, WithNav and
 * Known then answer without looking into a page's Shows.
 */
#include "render/record.h"

namespace render {

namespace {

void Erase(std::map<stor::ID, std::set<stor::ID>>& index, const stor::ID& key, const stor::ID& id) {
  auto it = index.find(key);
  if (it == index.end()) return;
  it->second.erase(id);
  // An emptied set goes too: Known reports the keys of shown_by_ and would otherwise keep naming
  // an ID that no page shows.
  if (it->second.empty()) index.erase(it);
}

}  // namespace

void Record::Clear() {
  pages_.clear();
  shown_by_.clear();
  nav_in_.clear();
  SiteShows.clear();
  Menu.clear();
}

void Record::Unlink(const stor::ID& id, const Page& page) {
  for (const auto& shown : page.Shows.Items) Erase(shown_by_, shown, id);
  if (page.Shows.Nav) Erase(nav_in_, page.Shows.Feed, id);
}

void Record::Put(SharedItem item, Shown shown) {
  const stor::ID id = item->ID;
  // If A showed x and y and now shows y, inserting alone would leave A listed under x.
  if (auto it = pages_.find(id); it != pages_.end()) Unlink(id, it->second);
  for (const auto& s : shown.Items) shown_by_[s].insert(id);
  if (shown.Nav) nav_in_[shown.Feed].insert(id);
  pages_.insert_or_assign(id, Page{std::move(item), std::move(shown)});
}

void Record::Forget(const stor::ID& id) {
  auto it = pages_.find(id);
  if (it == pages_.end()) return;
  Unlink(id, it->second);
  pages_.erase(it);
}

const Record::Page* Record::Find(const stor::ID& id) const {
  auto it = pages_.find(id);
  return it == pages_.end() ? nullptr : &it->second;
}

std::set<stor::ID> Record::Showing(const std::set<stor::ID>& ids) const {
  std::set<stor::ID> out;
  for (const auto& id : ids) {
    if (auto it = shown_by_.find(id); it != shown_by_.end()) out.insert(it->second.begin(), it->second.end());
  }
  return out;
}

std::set<stor::ID> Record::WithNav(const stor::ID& feed) const {
  auto it = nav_in_.find(feed);
  return it == nav_in_.end() ? std::set<stor::ID>() : it->second;
}

std::set<stor::ID> Record::Known() const {
  std::set<stor::ID> out = SiteShows;
  for (const auto& [id, page] : pages_) out.insert(id);
  for (const auto& [id, pages] : shown_by_) out.insert(id);
  return out;
}

}  // namespace render
