#include "web/postsave.h"

#include <chrono>

#include <fmt/format.h>

#include "render/refs.h"
#include "stor/errors.h"
#include "stor/post/post.h"
#include "stor/site/site.h"
#include "stor/tag/tag.h"
#include "util/langtag.h"
#include "util/strings.h"
#include "web/formfault.h"
#include "web/formtime.h"
#include "web/input.h"
#include "web/log.h"
#include "web/placement.h"
#include "web/records.h"

namespace web {

namespace {

using stor::post::Post;

// The form field of each field of the post's validation report and each
// column the database may find taken.
const std::map<std::string, std::string, std::less<>> kPostFields = {
    {"post.link", "link"},   {"embed.typ", "embed_url"}, {"track.lang", "captions"}, {"track.kind", "captions"},
    {"water.scale", "scale"}, {"water.angle", "angle"},   {"water.trans", "trans"},   {"water.x", "posx"},
    {"water.y", "posy"},     {"link", "link"},
};

// How long the thumbnail of an embedded video may take to fetch.
constexpr auto kThumbTimeout = std::chrono::seconds(60);

std::string Trimmed(std::string_view s) { return std::string(util::TrimSpace(s)); }

// The text fields, the embed and the labels of the form into p, every
// fault noted in faults.
void ReadText(const Env& env, Request& req, Faults& faults, const stor::site::Site& site, Post& p) {
  p.Name = Trimmed(req.PostValue("name"));
  p.Body = req.PostValue("body");
  p.Img.Alt = Trimmed(req.FormValue("alt"));
  p.Caption = Trimmed(req.FormValue("caption"));
  p.Creator = Trimmed(req.PostValue("creator"));
  p.Copyright = Trimmed(req.PostValue("copyright"));
  p.Link = Trimmed(req.FormValue("link"));
  p.CW = Trimmed(req.FormValue("cw"));
  // The database refuses a post without a name; say so before it has to.
  if (p.Name.empty()) {
    faults.Add("name", "a post needs a name", "post validation errors:\n\t[post.name]: missing post name\n");
  }

  bool embed_read = true;
  if (auto st = p.SetEmbed(req.PostValue("embed_url")); !st) {
    faults.Add("embed_url", "this is not the address of a YouTube video", st.error().text());
    embed_read = false;
  }
  const std::string ratio = Trimmed(req.PostValue("embed_ratio"));
  if (ratio.empty()) {
    p.EmbedRatio = opt::embed::Aspect::None;
  } else if (auto a = opt::embed::AspectFromStr(ratio)) {
    p.EmbedRatio = *a;
  } else {
    faults.Add("embed_ratio", "choose one of the aspects", a.error().text());
  }
  // The embed's thumbnail becomes the picture once, while there is none;
  // not for a form that will not be saved.
  if (embed_read && !faults.Any() && p.HasEmbed() && p.Img.Size < 1) {
    util::Context ctx = req.Ctx.WithTimeout(kThumbTimeout);
    auto input = [&p](util::Context& c, std::string_view mime, util::Reader& r) {
      return p.Img.ImgInput(c, mime, r);
    };
    if (auto st = p.ThumbFromEmbed(ctx, input, env.thumbs); !st) {
      faults.Add("embed_url", "the video's picture could not be fetched; try again later", st.error().text(), 500);
    }
  }

  const std::string rating = Trimmed(req.FormValue("rating"));
  if (rating.empty()) {
    p.Rating = site.DefaultRating;
  } else if (auto r = opt::rating::FromStr(rating)) {
    p.Rating = *r;
  } else {
    faults.Add("rating", "choose General or Adult", r.error().text());
  }
}

// The picture's preview variant and watermark, every fault noted.
void ReadImgSettings(Request& req, Faults& faults, Post& p) {
  const std::string var = Trimmed(req.PostValue("thumb_var"));
  if (!var.empty()) {
    auto [v, st] = opt::imgvar::FromStr(var);
    if (st) p.Img.ThumbVar = v;
    else faults.Add("thumb_var", "choose one of the variants", st.error().text());
  }
  const std::string water = Trimmed(req.PostValue("water_id"));
  if (water.empty()) {
    p.Img.WaterID = stor::NullID{};
  } else {
    stor::ID id(water);
    if (auto st = id.Valid(); st) p.Img.WaterID = stor::NullID{id, true};
    else faults.Add("water_id", "choose one of the watermarks", st.error().text());
  }
  p.Img.WaterIncl = req.PostValue("water_incl") == "on";
  if (req.PostValue("water_override") == "on") {
    if (!p.Img.WaterConf) p.Img.WaterConf = ::img::WtrConf::Default();
    if (auto st = ReadPlacement(req, *p.Img.WaterConf); !st) {
      faults.Add("water_override", "the placement's numbers could not be read", st.error().text());
    }
  } else {
    p.Img.WaterConf.reset();
  }
}

// Publication time, feed and tags, every fault noted.
void ReadPlace(const Env& env, Request& req, Faults& faults, Post& p) {
  if (req.PostValue("published_valid") == "on") {
    if (auto t = ParseLocalMinute(req.PostValue("published"))) {
      p.Pub = stor::NullTime{*t, true};
    } else {
      faults.Add("published", "give a date and time, such as 2026-12-24 18:00",
                 "could not convert published to datetime: " + t.error().text());
    }
  } else {
    p.Pub = stor::NullTime{};
  }
  const std::string feed = Trimmed(req.PostValue("feed_id"));
  if (feed.empty()) {
    p.Feed.reset();
  } else {
    stor::ID id(feed);
    if (auto st = id.Valid(); st) p.Feed = stor::item::Feed(id, stor::Time(), "", "");
    else faults.Add("feed_id", "choose one of the feeds", st.error().text());
  }
  std::vector<stor::tag::Tag> tags;
  for (const auto& v : req.PostValues("tags")) {
    auto t = stor::tag::FetchByID(env.db, stor::ID(v));
    if (t) tags.push_back(std::move(*t));
    else faults.Add("tags", "a chosen tag no longer exists", t.error().text(), StatusOf(t.error()) == 500 ? 500 : 400);
  }
  p.Tags = std::move(tags);
}

// The uploads: picture, audio/video and its caption track, until the
// first that fails, noted in faults.
void ReadUploads(Request& req, Faults& faults, const stor::site::Site& site, Post& p) {
  const std::int64_t limit = site.UpLimitBytes();
  if (!InputFile(faults, req, limit, "img_data",
                 [&p](util::Context& c, std::string_view mime, util::Reader& r) { return p.Img.ImgInput(c, mime, r); })
           .ok) {
    return;
  }
  if (!InputFile(faults, req, limit, "av_data",
                 [&p](util::Context& c, std::string_view mime, util::Reader& r) { return p.AV.AVInput(c, mime, r); })
           .ok) {
    return;
  }
  if (p.AV.Size > 0) {
    stor::track::Track track;
    if (!p.AV.Tracks.empty()) {
      track = p.AV.Tracks.front();
    } else {
      track.ID = stor::NewID();
      track.AVID = p.AV.ID;
      track.Default = true;
      track.Kind = "captions";
      track.Lang = site.Lang;
      track.Label = "Captions " + util::LangSelfName(site.Lang);
    }
    auto in = InputFile(faults, req, limit, "captions",
                        [&track](util::Context& c, std::string_view mime, util::Reader& r) {
                          return track.Input(c, mime, r);
                        });
    if (!in.ok) return;
    if (!in.name.empty()) p.AV.Tracks = stor::track::Tracks{track};
  }
  if (req.PostValue("del_captions") == "on") p.AV.Tracks.clear();
}

// Deletes the post's picture or audio/video in tx when the form asks for
// it; an upload of the same request lands in the record first and goes
// with it.
template <typename Media>
util::Status DeleteMedia(const Request& req, stor::Tx& tx, std::string_view field, std::string_view what,
                         Media& m) {
  if (req.FormValue(field) != "on") return {};
  if (auto st = m.Delete(tx); !st) {
    Log(util::log::Level::Debug, &req, 0, fmt::format("deleting post {}", what), {m.LogGrp()});
    return util::Fail(fmt::format("deleting post {} failed: {}", what, st.error().text()));
  }
  // The record is saved next in the same transaction and must no longer carry the ID of the
  // deleted media.
  m.ID = stor::ID::Unset;
  return {};
}

}  // namespace

// Overwrites without looking at what p holds, so it belongs on a new post, before its own values
// are set.
void SetSiteDefaults(Post& p, const stor::site::Site& site) {
  p.Copyright = site.DefaultCopyright;
  p.Creator = site.DefaultCreator;
  p.Rating = site.DefaultRating;
  p.Img.ThumbVar = site.DefaultPreview;
  p.Img.WaterID = site.DefaultWatermark;
}

void SavePost(const Env& env, Request& req, Response& res) {
  // The form is read before the ID is taken from it; a malformed form is
  // answered once the ID, the post and the site have been checked.
  auto parsed = req.ParseForm();
  auto id = FormID(req, res);
  if (!id) return;
  Post p;
  bool stored = false;
  if (auto found = stor::post::FetchByID(env.db, *id)) {
    p = std::move(*found);
    stored = true;
  } else if (util::Is(found.error(), stor::ErrNotFound)) {
    p.ID = *id;
  } else {
    return Error(res, &req, 500, found.error().text());
  }
  auto site = stor::site::Fetch(env.db);
  if (!site) return Error(res, &req, 500, site.error().text());
  if (!parsed) return FormFailed(res, req, parsed.error());
  Faults faults;
  ReadText(env, req, faults, *site, p);
  ReadImgSettings(req, faults, p);
  ReadPlace(env, req, faults, p);
  // Files are taken in only for a form that can be saved.
  if (!faults.Any()) ReadUploads(req, faults, *site, p);
  if (faults.Any()) return AnswerPostFaults(env, req, res, p, stored, faults);

  auto st = InTx(env.db,
                 {"could not begin transaction to save post", "could not commit transaction to save post",
                  "failed to rollback post save"},
                 [&](stor::Tx& tx) -> util::Status {
                   TRY(DeleteMedia(req, tx, "del_img", "image", p.Img));
                   TRY(DeleteMedia(req, tx, "del_av", "av", p.AV));
                   TRY(p.Save(tx));
                   return render::SaveRefs(tx, p);
                 });
  if (!st) {
    faults.AddError(st.error(), kPostFields);
    return AnswerPostFaults(env, req, res, p, stored, faults);
  }
  const Clean clean =
      CleanIfFilesChange(req, {"del_img", "del_av", "del_captions"}, {"img_data", "av_data", "captions"});
  ShowSaved(env, req, res, clean, "failed to render after saving post", "/admin/post/view/", p.ID, "post save");
}

}  // namespace web
