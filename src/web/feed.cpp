// The feed pages: list, view (with the feed's posts), edit, delete; the
// save is in feedsave.cpp.
#include <kainjow/mustache.hpp>

#include <array>

#include "funcs/human/human.h"
#include "funcs/mark/mark.h"
#include "funcs/media/media.h"
#include "stor/feed/feed.h"
#include "stor/post/post.h"
#include "web/feedsave.h"
#include "web/records.h"
#include "web/sections.h"

namespace web {

namespace {

using stor::feed::Feed;
using stor::post::Post;

// Teaser lengths: a feed card and a grid tile hold a short one, a list
// entry a longer one.
constexpr std::int64_t kShortTeaser = 80;
constexpr std::int64_t kLongTeaser = 250;

std::string Tease(const std::string& text, std::int64_t limit) {
  std::array<funcs::mark::Arg, 2> args{limit, text};
  return funcs::mark::Tease(args);
}

// What every feed page prints of a feed.
Data FeedData(const Feed& f) {
  // Keys set only under a condition, LinkFault and Img, are missing otherwise, so the templates
  // can use their presence as the test.
  Data d;
  d.set("ID", f.ID.String());
  d.set("Name", f.Name);
  d.set("Desc", f.Desc);
  d.set("Link", f.Link);
  // A link that fails its check does not stop the page: the reason travels along as text and the
  // rest of the feed is still shown.
  if (auto st = f.CheckLink(); !st) d.set("LinkFault", st.error().text());
  d.set("Render", f.Canonical()->Path());
  Data links{Data::type::list};
  for (const auto& l : f.Links().Slice()) {
    Data ld;
    ld.set("Path", l->Path());
    links.push_back(ld);
  }
  d.set("Links", links);
  d.set("Create", TimeData(f.Create));
  d.set("Mod", TimeData(f.Mod));
  d.set("Tease", f.Tease);
  d.set("Ctrls", f.Ctrls);
  // Mustache data holds text, lists, objects and booleans but no numbers, so the limit goes in as
  // text.
  d.set("RSSLim", std::to_string(f.RSSLim));
  d.set("IsGrid", f.Disp.IsGrid());
  d.set("IsList", f.Disp.IsList());
  if (f.Img.HasImg()) d.set("Img", ImgInfo(f.Img));
  d.set("Alt", f.Img.Alt);
  return d;
}

// The feed's heading: its picture 160 pixels high and its description.
void AddHeading(Data& d, const Env& env, const Feed& f) {
  // The options are told apart by type: a number, a keyword and a pointer to the feed itself,
  // which must stay alive during the call. The height is fixed here, while the list page fixes the
  // width.
  SetText(d, "Picture", funcs::media::Img(opt::mediaopt::Opts({std::int64_t{160}, std::string("height"), &f})).html);
  std::array<funcs::mark::Arg, 1> args{f.Desc};
  SetText(d, "DescHTML", funcs::mark::Simple(env.db, args).html);
}

// One post of the feed's view page, laid out as the feed displays it.
Data PostEntry(const Post& p, const Feed& f) {
  Data d;
  d.set("ID", p.ID.String());
  d.set("Name", p.Name);
  d.set("Canonical", p.Canonical()->Path());
  SetText(d, "Thumb", funcs::media::Show(opt::mediaopt::Opts(
                          {std::int64_t{160}, std::string("width"), std::string("thumb"), &p})).html);
  // Three outcomes: a feed not shown as a list gets no Pub key, a listed post without a publishing
  // time gets false, and one with a time gets its time data.
  if (f.Disp.IsList()) d.set("Pub", p.Pub.IsSet() ? TimeData(p.Pub.Time) : Data(false));
  // With teasers switched on, a grid tile is given a limit of 80 and any other display 250; with
  // them off the key is missing.
  if (f.Tease) SetText(d, "Teaser", Tease(p.Body, f.Disp.IsGrid() ? kShortTeaser : kLongTeaser));
  return d;
}

// Shared by the feed pages so that they hand the same record names to RecordsData. The list page
// passes all its feeds, the others a vector holding just one.
Data FeedsData(const Request& req, const Env& env, std::string_view action, std::vector<Data> feeds) {
  return RecordsData(req, env, action, "Feed", "Feeds", feeds);
}

constexpr auto kFetch = [](stor::DB& db, const stor::ID& id) { return stor::feed::FetchByID(db, id); };

// When this returns nothing, callers return at once without touching res, so the answer to a bad
// or unknown id is left to PathRecord.
std::optional<Feed> PathFeed(const Env& env, const Request& req, Response& res) {
  return PathRecord(env, req, res, kFetch);
}

void List(const Env& env, Request& req, Response& res) {
  auto feeds = stor::feed::FetchList(env.db);
  if (!feeds) return Error(res, &req, 500, feeds.error().text());
  std::vector<Data> list;
  for (const auto& f : *feeds) {
    Data d = FeedData(f);
    SetText(d, "Thumb", funcs::media::Img(opt::mediaopt::Opts({std::int64_t{160}, std::string("width"), &f})).html);
    // This teaser is cut from the feed's own description and does not depend on the feed's Tease
    // setting, which only governs the teasers of its posts.
    SetText(d, "Teaser", Tease(f.Desc, kShortTeaser));
    list.push_back(std::move(d));
  }
  RenderPage(env, req, res, "feed/list", FeedsData(req, env, "list", std::move(list)), "feed list");
}

void View(const Env& env, Request& req, Response& res) {
  auto f = PathFeed(env, req, res);
  if (!f) return;
  auto posts = stor::post::FetchByFeed(env.db, f->ID);
  if (!posts) return Error(res, &req, 500, posts.error().text());
  // The feed's data must be complete before FeedsData is called: the braces copy it into the
  // vector, so a key added to fd afterwards would not reach the page.
  Data fd = FeedData(*f);
  AddHeading(fd, env, *f);
  Data d = FeedsData(req, env, "view", {fd});
  Data list{Data::type::list};
  for (const auto& p : *posts) list.push_back(PostEntry(p, *f));
  d.set("Posts", list);
  // A mustache section over Posts repeats for every post; this flag lets the template print
  // something once, or say that there are none.
  d.set("HasPosts", !posts->empty());
  RenderPage(env, req, res, "feed/view", d, "feed view");
}

// Serves both edit routes. Without an id in the path PathRecordOrNew supplies a new feed, and the
// empty parameter then marks the page as unsaved.
void Edit(const Env& env, Request& req, Response& res) {
  auto f = PathRecordOrNew(env, req, res, kFetch);
  if (!f) return;
  Data page = FeedsData(req, env, "edit", {FeedData(*f)});
  page.set("Unsaved", req.Param("id").empty());  // nothing published or stored to go to yet
  RenderPage(env, req, res, "feed/edit", page, "feed edit");
}

// The GET half of deleting: it only shows what would go. The POST to the same address does the
// deletion, so following a link removes nothing.
void DeleteConfirm(const Env& env, Request& req, Response& res) {
  auto f = PathFeed(env, req, res);
  if (!f) return;
  Data fd = FeedData(*f);
  AddHeading(fd, env, *f);
  RenderPage(env, req, res, "feed/delete", FeedsData(req, env, "delete", {fd}), "feed delete confirm");
}

void Delete(const Env& env, Request& req, Response& res) {
  auto f = PathFeed(env, req, res);
  if (!f) return;
  DeleteAndList(env, req, res, *f, "failed to clear feed from website", "/admin/feed/list/", "feed delete");
}

}  // namespace

// Shows the edit page again from the feed passed in, without fetching it, so the page holds the
// values of f and not those in the database. The save address carries no id, so unlike in Edit the
// caller has to say whether the feed is already stored.
void AnswerFeedFaults(const Env& env, Request& req, Response& res, const stor::feed::Feed& f, bool stored,
                      const Faults& faults) {
  Data page = FeedsData(req, env, "edit", {FeedData(f)});
  page.set("Unsaved", !stored);
  AnswerFaults(env, req, res, "feed/edit", page, faults, "feed edit");
}

void MountFeeds(Router& r, const Env& env) {
  r.Handle("GET /admin/feed/list/", Bind(env, List));
  r.Handle("GET /admin/feed/view/{id}/", Bind(env, View));
  r.Handle("GET /admin/feed/edit/", Bind(env, Edit));
  r.Handle("GET /admin/feed/edit/{id}/", Bind(env, Edit));
  r.Handle("POST /admin/feed/save/", Bind(env, SaveFeed), Uploads(env, 1));
  r.Handle("GET /admin/feed/delete/{id}/", Bind(env, DeleteConfirm));
  r.Handle("POST /admin/feed/delete/{id}/", Bind(env, Delete));
}

}  // namespace web
