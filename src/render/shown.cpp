/*
 * Collects the ids of what a page or feed displays: the Add methods fill Items, and AddPostPage
 * also keeps feed, tags and navigation apart.
 */
#include "render/shown.h"

#include "stor/ref/ref.h"

namespace render {

namespace {

stor::ID IDOf(const std::optional<stor::item::Post>& p) { return p ? p->ID : stor::ID::Unset; }

}  // namespace

NavIDs NavIDs::Of(const stor::post::Ctrls& c) { return {IDOf(c.First), IDOf(c.Prev), IDOf(c.Next), IDOf(c.Last)}; }

void Shown::Add(const stor::ID& id) {
  // Callers pass the ids of absent parts unchecked; they are dropped here.
  if (id.IsSet()) Items.insert(id);
}

void Shown::AddEntry(const stor::post::Post& p) {
  // The chain of shown media ends where the post record stopped loading it.
  for (const stor::post::Post* post = &p; post != nullptr; post = post->Media.get()) {
    Add(post->ID);
    Add(post->Img.ID);
    Add(post->AV.ID);
    for (const auto& t : post->AV.Tracks) Add(t.ID);
  }
}

void Shown::AddPostPage(const stor::post::Post& p) {
  AddEntry(p);
  if (p.Feed) {
    Feed = p.Feed->ID;
    Add(Feed);
  }
  for (const auto& t : p.Tags) {
    Tags.push_back(t.ID);
    Add(t.ID);
  }
  if (p.Ctrls) {
    // Nav keeps unset ids in their places, so a missing neighbour still shows by position, while
    // Add skips them for Items.
    Nav = NavIDs::Of(*p.Ctrls);
    for (const auto& id : {Nav->First, Nav->Prev, Nav->Next, Nav->Last}) Add(id);
  }
}

util::Status Shown::AddRefs(stor::Queryable& db, const stor::ID& src) {
  for (const auto& id : TRY(stor::ref::FetchDsts(db, src))) Add(id);
  return {};
}

}  // namespace render
