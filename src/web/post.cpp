// The post pages: list (with the multi-file upload form), view, edit,
// delete. The save is in postsave.cpp, the multi-file upload in
// postupload.cpp.
#include <fmt/format.h>
#include <kainjow/mustache.hpp>

#include <sys/stat.h>

#include <array>
#include <cctype>

#include "funcs/feed/feed.h"
#include "funcs/human/human.h"
#include "funcs/mark/mark.h"
#include "funcs/media/media.h"
#include "funcs/tag/tag.h"
#include "funcs/time/time.h"
#include "funcs/water/water.h"
#include "opt/embed/embed.h"
#include "render/filepath.h"
#include "stor/item/item.h"
#include "stor/post/list.h"
#include "stor/post/post.h"
#include "stor/site/site.h"
#include "stor/tag/tag.h"
#include "stor/water/water.h"
#include "util/strings.h"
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
// Cards on one page of the post list.
constexpr std::int64_t kPageSize = 48;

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

// Expects a post that has audio or video; PostData checks HasAV before calling.
Data AVInfo(const stor::av::AV& av) {
  Data d;
  d.set("Size", funcs::human::Bytes(av.Size));
  d.set("Mime", av.Mime);
  d.set("Path", av.FileLink()->Path());
  d.set("String", av.FileLink()->String());
  // Only video has a resolution, for example "1920x1080"; for audio the key stays unset and a
  // template can leave the line out.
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
  // A draft gives false instead of a time, so a template section on Pub is skipped for it.
  d.set("Pub", p.Pub.IsSet() ? TimeData(p.Pub.Time) : Data(false));
  if (p.Feed) {
    Data f;
    f.set("ID", p.Feed->ID.String());
    f.set("Name", p.Feed->Name);
    d.set("Feed", f);
  }
  d.set("Tags", Names(p.Tags));
  // A section over the list itself repeats for each tag; this flag lets a template print something
  // once around the list. HasTracks does the same for the caption tracks.
  d.set("HasTags", !p.Tags.empty());
  d.set("Tracks", TracksData(p.AV.Tracks));
  d.set("HasTracks", !p.AV.Tracks.empty());
  // Img and AV stay unset without media, so their template sections do not appear.
  if (p.Img.HasImg()) d.set("Img", ImgInfo(p.Img));
  if (p.AV.HasAV()) d.set("AV", AVInfo(p.AV));
  d.set("HasMedia", p.HasMedia());
  d.set("Alt", p.Img.Alt);
  d.set("Caption", p.Caption);
  d.set("Body", p.Body);
  d.set("Creator", p.Creator);
  d.set("Copyright", p.Copyright);
  d.set("Link", p.Link);
  // A failed link check only adds its text to the page data; the page is still shown.
  if (auto st = p.CheckLink(); !st) d.set("LinkFault", st.error().text());
  d.set("CW", p.CW);
  d.set("IsAdult", p.Rating.IsAdult());
  // The length comes first, then the body: the teaser is asked for with 250.
  std::array<funcs::mark::Arg, 2> args{kTeaser, p.Body};
  SetText(d, "Teaser", funcs::mark::Tease(args));
  return d;
}

// Whether every published view of the picture is in dest. An upload
// answers before its pictures are published, so the list may be shown
// while they are on their way.
bool Published(const std::string& dest, const stor::img::Img& im) {
  for (const auto& l : im.Links().Slice()) {
    if (l->kind() != lnk::Kind::Img) continue;
    struct stat st {};
    if (::stat(render::FilePath(dest, *l).c_str(), &st) != 0) return false;
  }
  return true;
}

// A card of the list page: the post's thumbnail or media marker, its state
// and the warnings of what it lacks. A thumbnail not yet published in dest
// is marked ThumbPending: the page says so instead of showing a broken
// picture, and its script shows the picture once it is written.
Data CardData(const Post& p, const std::string& dest) {
  Data d = PostData(p);
  const opt::mediaopt::ShowOpts thumb = opt::mediaopt::Opts({std::int64_t{160}, std::string("width"), &p});
  SetText(d, "Thumb", funcs::media::Img(thumb).html);
  if (d.get("Thumb") != nullptr && thumb.Img != nullptr && !Published(dest, *thumb.Img)) d.set("ThumbPending", true);
  if (d.get("Thumb") == nullptr) {
    if (p.AV.HasVid()) d.set("Marker", "Video");
    else if (p.AV.HasAud()) d.set("Marker", "Audio");
    else if (p.HasEmbed()) d.set("Marker", "Embedded video");
    else d.set("Marker", "No media");
  }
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

// The one way View, Edit and both delete handlers load a post by its ID, handed to PathRecord and
// PathRecordOrNew.
constexpr auto kFetch = [](stor::DB& db, const stor::ID& id) { return stor::post::FetchByID(db, id); };

// The first value of the query's key, or "".
std::string QueryValue(const Request& req, std::string_view key) {
  const auto it = req.Query.find(key);
  return it == req.Query.end() ? "" : std::string(util::TrimSpace(it->second));
}

// The list's filter from the query (q, feed, tag, state), each value
// as the owner gave it kept in shown for the form and the page links;
// false when the answer is written.
bool ReadFilter(const Request& req, Response& res, stor::post::ListFilter& f, std::map<std::string, std::string>& shown) {
  for (const char* key : {"q", "feed", "tag", "state"}) shown[key] = QueryValue(req, key);
  f.name = shown["q"];
  if (shown["feed"] == "none") {
    f.no_feed = true;
  } else if (!shown["feed"].empty()) {
    stor::ID id(shown["feed"]);
    if (auto st = id.Valid(); !st) return Fail(res, req, util::Wrap(st.error(), "feed")), false;
    f.feed = stor::NullID{id, true};
  }
  if (!shown["tag"].empty()) {
    stor::ID id(shown["tag"]);
    if (auto st = id.Valid(); !st) return Fail(res, req, util::Wrap(st.error(), "tag")), false;
    f.tag = stor::NullID{id, true};
  }
  auto state = stor::post::StateFromStr(shown["state"]);
  if (!state) return Error(res, &req, 400, state.error().text()), false;
  f.state = *state;
  return true;
}

// v percent-encoded for a query value: all but letters, digits and "-_.~".
std::string QueryEscape(std::string_view v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : v) {
    if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

// The query of the list with the filter of shown and the page.
std::string ListQuery(const std::map<std::string, std::string>& shown, std::int64_t page) {
  std::string q;
  auto add = [&q](std::string_view key, std::string_view value) {
    q.append(q.empty() ? "?" : "&").append(key).append("=").append(value);
  };
  for (const auto& [k, v] : shown) {
    if (!v.empty()) add(k, QueryEscape(v));
  }
  if (page > 1) add("page", std::to_string(page));
  return q;
}

// The choices of the filter form, the current one selected.
bool AddFilterChoices(const Env& env, Request& req, Response& res, const std::map<std::string, std::string>& shown,
                      Data& page) {
  auto feeds = stor::item::FetchFeeds(env.db);
  if (!feeds) return Error(res, &req, 500, feeds.error().text()), false;
  auto tags = stor::tag::FetchAll(env.db);
  if (!tags) return Error(res, &req, 500, tags.error().text()), false;
  auto choice = [](const std::string& value, const std::string& label, bool selected) {
    Data d;
    d.set("Value", value);
    d.set("Label", label);
    d.set("Selected", selected);
    return d;
  };
  Data feed_list{Data::type::list};
  feed_list.push_back(choice("", "Any feed", shown.at("feed").empty()));
  feed_list.push_back(choice("none", "No feed", shown.at("feed") == "none"));
  for (const auto& f : *feeds) feed_list.push_back(choice(f.ID.String(), f.Name, shown.at("feed") == f.ID.String()));
  Data tag_list{Data::type::list};
  tag_list.push_back(choice("", "Any tag", shown.at("tag").empty()));
  for (const auto& t : *tags) tag_list.push_back(choice(t.ID.String(), t.Name, shown.at("tag") == t.ID.String()));
  Data state_list{Data::type::list};
  for (const auto& [value, label] : {std::pair{"", "Any state"}, {"draft", "Drafts"}, {"scheduled", "Scheduled"},
                                     {"published", "Published"}}) {
    state_list.push_back(choice(value, label, shown.at("state") == value));
  }
  page.set("FeedChoices", feed_list);
  page.set("TagChoices", tag_list);
  page.set("StateChoices", state_list);
  page.set("Query", shown.at("q"));
  return true;
}

void List(const Env& env, Request& req, Response& res) {
  stor::post::ListFilter filter;
  std::map<std::string, std::string> shown;
  if (!ReadFilter(req, res, filter, shown)) return;
  std::int64_t number = 1;
  if (const std::string p = QueryValue(req, "page"); !p.empty()) {
    auto n = util::ParseInt64(p);
    if (!n || *n < 1) return Error(res, &req, 400, "page: want a whole number from 1 on");
    number = *n;
  }
  auto listed = stor::post::FetchPage(env.db, filter, kPageSize, (number - 1) * kPageSize);
  if (!listed) return Error(res, &req, 500, listed.error().text());
  std::vector<Data> cards;
  cards.reserve(listed->posts.size());
  const stor::Time now = stor::Time::Now();
  const std::string dest = env.renderer.Dest();
  for (const auto& p : listed->posts) {
    Data card = CardData(p, dest);
    card.set("Draft", !p.Pub.IsSet());
    card.set("Scheduled", p.Pub.IsSet() && p.Pub.Time.Unix() > now.Unix());
    cards.push_back(std::move(card));
  }
  Data page = PostsData(req, env, "list", cards);
  if (!AddFilterChoices(env, req, res, shown, page)) return;
  const std::int64_t pages = std::max<std::int64_t>(1, (listed->total + kPageSize - 1) / kPageSize);
  page.set("Total", listed->total == 1 ? std::string("1 post") : fmt::format("{} posts", listed->total));
  page.set("PageNumber", std::to_string(number));
  page.set("Pages", std::to_string(pages));
  page.set("Paged", pages > 1);
  page.set("Filtered", filter.state != stor::post::State::Any || !filter.name.empty() || filter.feed.IsSet() ||
                           filter.no_feed || filter.tag.IsSet());
  if (number > 1) page.set("PrevPage", "/admin/post/list/" + ListQuery(shown, std::min(number - 1, pages)));
  if (number < pages) page.set("NextPage", "/admin/post/list/" + ListQuery(shown, number + 1));
  RenderPage(env, req, res, "post/list", page, "post list");
}

// PathRecord has already written the answer when it gives nothing, so the handler just returns.
// Media and body are both rendered with "nocensor", which the list's thumbnails do not ask for.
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
  // The comma expression writes the answer and then gives false, so Edit knows to stop without
  // rendering.
  if (!feeds) return Error(res, &req, 500, feeds.error().text()), false;
  auto tags = stor::tag::FetchAll(env.db);
  if (!tags) return Error(res, &req, 500, tags.error().text()), false;
  auto waters = stor::water::FetchList(env.db);
  if (!waters) return Error(res, &req, 500, waters.error().text()), false;
  // A post without a feed passes a null pointer, meaning there is no current feed to preselect.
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

// Only asks for confirmation; the deletion is done by the POST to the same path.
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
  r.Handle("GET /admin/post/upload/progress/{token}/", Bind(env, UploadState));
  // A picture, a media file and its caption files.
  r.Handle("POST /admin/post/save/", Bind(env, SavePost), Uploads(env, 2 + kMaxCaptionFiles));
  r.Handle("GET /admin/post/delete/{id}/", Bind(env, DeleteConfirm));
  r.Handle("POST /admin/post/delete/{id}/", Bind(env, Delete));
}

}  // namespace web
