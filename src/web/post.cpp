// The post pages: list (with the multi-file upload form), view, edit,
// delete. The save is in postsave.cpp, the multi-file upload in
// postupload.cpp.
#include <kainjow/mustache.hpp>

#include <array>

#include "funcs/feed/feed.h"
#include "funcs/human/human.h"
#include "funcs/mark/mark.h"
#include "funcs/media/media.h"
#include "funcs/tag/tag.h"
#include "funcs/time/time.h"
#include "funcs/water/water.h"
#include "opt/embed/embed.h"
#include "stor/item/item.h"
#include "stor/post/post.h"
#include "stor/site/site.h"
#include "stor/tag/tag.h"
#include "stor/water/water.h"
#include "web/formfault.h"
#include "web/placement.h"
#include "web/postsave.h"
#include "web/records.h"
#include "web/sections.h"

namespace web {

namespace {

using stor::post::Post;

// The teaser of a post's body in the information block.
constexpr std::int64_t kTeaser = 250;
// How many files one request may bring: the bulk upload's pictures, the
// caption files of one post. Their bytes are bounded by the site's upload
// limit each; these counts bound the request before it is read.
constexpr int kMaxBulkFiles = 1000;
constexpr int kMaxCaptionFiles = 32;

Data Names(const std::vector<stor::tag::Tag>& tags) {
  Data list{Data::type::list};
  for (const auto& t : tags) {
    Data d;
    d.set("ID", t.ID.String());
    d.set("Name", t.Name);
    list.push_back(d);
  }
  return list;
}

Data AVInfo(const stor::av::AV& av) {
  Data d;
  d.set("Size", funcs::human::Bytes(av.Size));
  d.set("Mime", av.Mime);
  d.set("Path", av.FileLink()->Path());
  d.set("String", av.FileLink()->String());
  if (av.HasVid()) d.set("Res", std::to_string(av.X) + "x" + std::to_string(av.Y));
  return d;
}

Data TracksData(const stor::track::Tracks& tracks) {
  Data list{Data::type::list};
  for (const auto& t : tracks) {
    Data d;
    d.set("Label", t.Label);
    d.set("Size", funcs::human::Bytes(t.Size));
    d.set("Path", t.FileLink()->Path());
    d.set("String", t.FileLink()->String());
    list.push_back(d);
  }
  return list;
}

// What every post page prints of a post.
Data PostData(const Post& p) {
  Data d;
  d.set("ID", p.ID.String());
  d.set("Name", p.Name);
  d.set("Render", p.Canonical()->Path());
  Data links{Data::type::list};
  for (const auto& l : p.Links().Slice()) {
    Data ld;
    ld.set("Path", l->Path());
    links.push_back(ld);
  }
  d.set("Links", links);
  d.set("Create", TimeData(p.Create));
  d.set("Mod", TimeData(p.Mod));
  d.set("Pub", p.Pub.IsSet() ? TimeData(p.Pub.Time) : Data(false));
  if (p.Feed) {
    Data f;
    f.set("ID", p.Feed->ID.String());
    f.set("Name", p.Feed->Name);
    d.set("Feed", f);
  }
  d.set("Tags", Names(p.Tags));
  d.set("HasTags", !p.Tags.empty());
  d.set("Tracks", TracksData(p.AV.Tracks));
  d.set("HasTracks", !p.AV.Tracks.empty());
  if (p.Img.HasImg()) d.set("Img", ImgInfo(p.Img));
  if (p.AV.HasAV()) d.set("AV", AVInfo(p.AV));
  d.set("HasMedia", p.HasMedia());
  d.set("Alt", p.Img.Alt);
  d.set("Caption", p.Caption);
  d.set("Body", p.Body);
  d.set("Creator", p.Creator);
  d.set("Copyright", p.Copyright);
  d.set("Link", p.Link);
  if (auto st = p.CheckLink(); !st) d.set("LinkFault", st.error().text());
  d.set("CW", p.CW);
  d.set("IsAdult", p.Rating.IsAdult());
  std::array<funcs::mark::Arg, 2> args{kTeaser, p.Body};
  SetText(d, "Teaser", funcs::mark::Tease(args));
  return d;
}

// A card of the list page: the post's thumbnail or media marker, its state
// and the warnings of what it lacks.
Data CardData(const Post& p) {
  Data d = PostData(p);
  SetText(d, "Thumb", funcs::media::Img(opt::mediaopt::Opts({std::int64_t{160}, std::string("width"), &p})).html);
  if (d.get("Thumb") == nullptr) {
    if (p.AV.HasVid()) d.set("Marker", "Video");
    else if (p.AV.HasAud()) d.set("Marker", "Audio");
    else if (p.HasEmbed()) d.set("Marker", "Embedded video");
    else d.set("Marker", "No media");
  }
  d.set("Unpublished", p.Feed.has_value() && !p.Pub.IsSet());
  Data warns{Data::type::list};
  auto warn = [&](const char* text) {
    Data w;
    w.set("Text", text);
    warns.push_back(w);
  };
  if (p.HasMedia() && p.Img.Alt.empty()) warn("No alternative text");
  if (p.Img.HasImg() && !p.Img.HasWater()) warn("No watermark");
  if (p.AV.HasVid() && p.AV.Tracks.empty()) warn("No captions");
  if (p.Creator.empty()) warn("No creator");
  if (p.Copyright.empty()) warn("No copyright");
  d.set("Warnings", warns);
  d.set("HasCW", !p.CW.empty());
  return d;
}

Data PostsData(const Request& req, const Env& env, std::string_view action, const std::vector<Data>& posts) {
  return RecordsData(req, env, action, "Post", "Posts", posts);
}

constexpr auto kFetch = [](stor::DB& db, const stor::ID& id) { return stor::post::FetchByID(db, id); };

void List(const Env& env, Request& req, Response& res) {
  auto posts = stor::post::FetchList(env.db);
  if (!posts) return Error(res, &req, 500, posts.error().text());
  std::vector<Data> cards;
  cards.reserve(posts->size());
  for (const auto& p : *posts) cards.push_back(CardData(p));
  RenderPage(env, req, res, "post/list", PostsData(req, env, "list", cards), "post list");
}

void View(const Env& env, Request& req, Response& res) {
  auto p = PathRecord(env, req, res, kFetch);
  if (!p) return;
  Data d = PostData(*p);
  SetText(d, "MediaHTML",
          funcs::media::Show(opt::mediaopt::Opts({std::string("lrg"), std::string("nocensor"), &*p})).html);
  std::array<funcs::mark::Arg, 2> args{std::string("nocensor"), p->Body};
  SetText(d, "BodyHTML", funcs::mark::Convert(env.db, args).html);
  RenderPage(env, req, res, "post/view", PostsData(req, env, "view", {d}), "post view");
}

// The choices of the edit form, each failure answered 500.
bool AddChoices(const Env& env, Request& req, Response& res, const Post& p, Data& d) {
  auto feeds = stor::item::FetchFeeds(env.db);
  if (!feeds) return Error(res, &req, 500, feeds.error().text()), false;
  auto tags = stor::tag::FetchAll(env.db);
  if (!tags) return Error(res, &req, 500, tags.error().text()), false;
  auto waters = stor::water::FetchList(env.db);
  if (!waters) return Error(res, &req, 500, waters.error().text()), false;
  d.set("FeedOptions", funcs::feed::ShowOptions(*feeds, p.Feed ? &*p.Feed : nullptr).html);
  d.set("TagOptions", funcs::tag::ShowOptions(*tags, p.Tags).html);
  d.set("HasTagChoices", !tags->empty());
  d.set("HasWaters", !waters->empty());
  d.set("WaterOptions", funcs::water::ShowOptions(*waters, p.Img.WaterID.ID).html);
  return true;
}

// The edit form's view of p with its choices; false when the answer is
// written.
bool EditForm(const Env& env, Request& req, Response& res, const Post& p, Data& d) {
  d = PostData(p);
  if (!AddChoices(env, req, res, p, d)) return false;
  SetText(d, "MediaHTML", funcs::media::Show(opt::mediaopt::Opts({std::string("nocensor"), &p})).html);
  d.set("HasImg", p.Img.HasImg());
  d.set("HasAV", p.AV.HasAV());
  d.set("ThumbVarOptions", p.Img.ThumbVar.ShowOptions());
  d.set("WaterIncl", p.Img.WaterIncl);
  d.set("WaterOverride", p.Img.WaterConf.has_value());
  d.set("WtrConf", PlacementData(p.Img.WaterConf.value_or(::img::WtrConf::Default())));
  d.set("EmbedSrc", p.EmbedSrc());
  d.set("EmbedRatioOptions", opt::embed::ShowOptions(p.EmbedRatio));
  d.set("PubValid", p.Pub.IsSet());
  d.set("PubInput", funcs::time::Format(p.Pub.IsSet() ? p.Pub.Time : funcs::time::Now(),
                                        funcs::time::Layout::InputDateTimeLocal));
  return true;
}

void Edit(const Env& env, Request& req, Response& res) {
  auto site = stor::site::Fetch(env.db);
  if (!site) return Error(res, &req, 500, site.error().text());
  const bool fresh = req.Param("id").empty();
  auto found = PathRecordOrNew(env, req, res, kFetch);
  if (!found) return;
  Post& p = *found;
  if (fresh) SetSiteDefaults(p, *site);
  if (!p.HasEmbed()) p.EmbedRatio = opt::embed::Aspect{1};  // 16:9 preselected

  Data d;
  if (!EditForm(env, req, res, p, d)) return;
  Data page = PostsData(req, env, "edit", {d});
  page.set("Unsaved", fresh);  // nothing published or stored to go to yet
  RenderPage(env, req, res, "post/edit", page, "post edit");
}

void DeleteConfirm(const Env& env, Request& req, Response& res) {
  auto p = PathRecord(env, req, res, kFetch);
  if (!p) return;
  RenderPage(env, req, res, "post/delete", PostsData(req, env, "delete", {PostData(*p)}), "post delete confirm");
}

void Delete(const Env& env, Request& req, Response& res) {
  auto p = PathRecord(env, req, res, kFetch);
  if (!p) return;
  const stor::item::Post& item = *p;
  DeleteAndList(env, req, res, item, "failed to clear post from website", "/admin/post/list/", "post delete");
}

}  // namespace

void AnswerPostFaults(const Env& env, Request& req, Response& res, const Post& p, bool stored, const Faults& faults) {
  Data d;
  if (!EditForm(env, req, res, p, d)) return;
  // What was typed but could not be read is shown as typed.
  if (faults.Has("published")) {
    d.set("PubValid", true);
    d.set("PubInput", req.PostValue("published"));
  }
  if (faults.Has("embed_url")) d.set("EmbedSrc", req.PostValue("embed_url"));
  Data page = PostsData(req, env, "edit", {d});
  page.set("Unsaved", !stored);
  AnswerFaults(env, req, res, "post/edit", page, faults, "post edit");
}

void MountPosts(Router& r, const Env& env) {
  r.Handle("GET /admin/post/list/", Bind(env, List));
  r.Handle("GET /admin/post/view/{id}/", Bind(env, View));
  r.Handle("GET /admin/post/edit/", Bind(env, Edit));
  r.Handle("GET /admin/post/edit/{id}/", Bind(env, Edit));
  r.Handle("POST /admin/post/upload/", Bind(env, UploadPosts), Uploads(env, kMaxBulkFiles));
  // A picture, a media file and its caption files.
  r.Handle("POST /admin/post/save/", Bind(env, SavePost), Uploads(env, 2 + kMaxCaptionFiles));
  r.Handle("GET /admin/post/delete/{id}/", Bind(env, DeleteConfirm));
  r.Handle("POST /admin/post/delete/{id}/", Bind(env, Delete));
}

}  // namespace web
