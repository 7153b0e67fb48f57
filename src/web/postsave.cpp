/*
 * Turns the edit form into a stored post. SavePost loads the post of the form's ID or starts a new
 * one, then passes the record through four readers: text, picture settings, place and uploads.
 * Each changes the record in memory and, on failure, writes the answer itself and gives false,
 * which stops the chain before anything is saved. One transaction then deletes the media the form
 * wants gone and saves the post with its references.
 */
#include "web/postsave.h"

#include <chrono>

#include <fmt/format.h>

#include "stor/errors.h"
#include "stor/post/post.h"
#include "stor/ref/ref.h"
#include "stor/site/site.h"
#include "stor/tag/tag.h"
#include "util/langtag.h"
#include "util/strings.h"
#include "web/formtime.h"
#include "web/input.h"
#include "web/log.h"
#include "web/placement.h"
#include "web/records.h"

namespace web {

namespace {

using stor::post::Post;

// How long the thumbnail of an embedded video may take to fetch.
constexpr auto kThumbTimeout = std::chrono::seconds(60);

std::string Trimmed(std::string_view s) { return std::string(util::TrimSpace(s)); }

// The text fields, the embed and the labels of the form into p; false when
// the answer is written.
bool ReadText(const Env& env, Request& req, Response& res, const stor::site::Site& site, Post& p) {
  p.Name = Trimmed(req.PostValue("name"));
  // Unlike the fields around it, the body is kept as typed, with its leading and trailing white
  // space.
  p.Body = req.PostValue("body");
  p.Img.Alt = Trimmed(req.FormValue("alt"));
  p.Caption = Trimmed(req.FormValue("caption"));
  p.Creator = Trimmed(req.PostValue("creator"));
  p.Copyright = Trimmed(req.PostValue("copyright"));
  p.Link = Trimmed(req.FormValue("link"));
  p.CW = Trimmed(req.FormValue("cw"));

  // The embed is set before the thumbnail step below, whose HasEmbed check must see the form's
  // embed and not the stored one.
  if (auto st = p.SetEmbed(req.PostValue("embed_url")); !st) return Error(res, &req, 400, st.error().text()), false;
  const std::string ratio = Trimmed(req.PostValue("embed_ratio"));
  if (ratio.empty()) {
    p.EmbedRatio = opt::embed::Aspect::None;
  } else {
    auto a = opt::embed::AspectFromStr(ratio);
    if (!a) return Error(res, &req, 400, a.error().text()), false;
    p.EmbedRatio = *a;
  }
  // The embed's thumbnail becomes the picture once, while there is none.
  if (p.HasEmbed() && p.Img.Size < 1) {
    // The fetch runs inside the save request, so the limit of 60 seconds bounds the wait, and a
    // failure ends the save with 500. A picture uploaded in the same form is read later, by
    // ReadUploads, into the same p.Img.
    util::Context ctx = req.Ctx.WithTimeout(kThumbTimeout);
    auto input = [&p](util::Context& c, std::string_view mime, util::Reader& r) {
      return p.Img.ImgInput(c, mime, r);
    };
    if (auto st = p.ThumbFromEmbed(ctx, input, env.thumbs); !st) {
      return Error(res, &req, 500, st.error().text()), false;
    }
  }

  const std::string rating = Trimmed(req.FormValue("rating"));
  // An empty rating means the site's default, also for a stored post: its earlier rating is not
  // kept.
  if (rating.empty()) {
    p.Rating = site.DefaultRating;
  } else {
    auto r = opt::rating::FromStr(rating);
    if (!r) return Error(res, &req, 400, r.error().text()), false;
    p.Rating = *r;
  }
  return true;
}

// The picture's preview variant and watermark; false when the answer is
// written.
bool ReadImgSettings(Request& req, Response& res, Post& p) {
  const std::string var = Trimmed(req.PostValue("thumb_var"));
  // An empty variant keeps the one the record has, whereas an empty "water_id" below removes the
  // watermark.
  if (!var.empty()) {
    auto [v, st] = opt::imgvar::FromStr(var);
    if (!st) return Error(res, &req, 400, st.error().text()), false;
    p.Img.ThumbVar = v;
  }
  const std::string water = Trimmed(req.PostValue("water_id"));
  if (water.empty()) {
    p.Img.WaterID = stor::NullID{};
  } else {
    // Building an ID from text reports no failure by itself, so Valid has to be asked before the
    // ID goes into the record.
    stor::ID id(water);
    if (auto st = id.Valid(); !st) return Error(res, &req, 400, st.error().text()), false;
    p.Img.WaterID = stor::NullID{id, true};
  }
  p.Img.WaterIncl = req.PostValue("water_incl") == "on";
  if (req.PostValue("water_override") == "on") {
    // ReadPlacement writes through a reference, so a placement must exist before it is called; all
    // five of its numbers are then replaced from the form.
    if (!p.Img.WaterConf) p.Img.WaterConf = ::img::WtrConf::Default();
    if (!ReadPlacement(req, res, *p.Img.WaterConf)) return false;
  } else {
    // Without the override a stored placement is dropped, whatever the number fields hold.
    p.Img.WaterConf.reset();
  }
  return true;
}

// Publication time, feed and tags; false when the answer is written.
bool ReadPlace(const Env& env, Request& req, Response& res, Post& p) {
  // The checkbox decides, not the time field: when it is off the post becomes a draft even if
  // "published" holds a time, and that text is not parsed.
  if (req.PostValue("published_valid") == "on") {
    auto t = ParseLocalMinute(req.PostValue("published"));
    if (!t) return Error(res, &req, 400, "could not convert published to datetime: " + t.error().text()), false;
    p.Pub = stor::NullTime{*t, true};
  } else {
    p.Pub = stor::NullTime{};
  }
  const std::string feed = Trimmed(req.PostValue("feed_id"));
  if (feed.empty()) {
    p.Feed.reset();
  } else {
    stor::ID id(feed);
    if (auto st = id.Valid(); !st) return Error(res, &req, 400, st.error().text()), false;
    // Only the ID is known from the form; the time and both texts are left empty. The feed is not
    // looked up here, while each tag below is fetched.
    p.Feed = stor::item::Feed(id, stor::Time(), "", "");
  }
  // Tags are gathered apart and replace the old list as a whole, so a tag missing from the form is
  // removed from the post. One that cannot be fetched answers 400.
  std::vector<stor::tag::Tag> tags;
  for (const auto& v : req.PostValues("tags")) {
    auto t = stor::tag::FetchByID(env.db, stor::ID(v));
    if (!t) return Error(res, &req, 400, t.error().text()), false;
    tags.push_back(std::move(*t));
  }
  p.Tags = std::move(tags);
  return true;
}

// The uploads: picture, audio/video and its caption track; false when the
// answer is written.
bool ReadUploads(Request& req, Response& res, const stor::site::Site& site, Post& p) {
  const std::int64_t limit = site.UpLimitBytes();
  // A form without a file for the field still gives ok, so saving text alone goes on with the
  // stored media. The same holds for "av_data" and "captions".
  if (!InputFile(res, req, limit, "img_data",
                 [&p](util::Context& c, std::string_view mime, util::Reader& r) { return p.Img.ImgInput(c, mime, r); })
           .ok) {
    return false;
  }
  if (!InputFile(res, req, limit, "av_data",
                 [&p](util::Context& c, std::string_view mime, util::Reader& r) { return p.AV.AVInput(c, mime, r); })
           .ok) {
    return false;
  }
  // Comes after "av_data" so that captions can arrive together with their first video: the size
  // and the ID used below are then those of the new file.
  if (p.AV.Size > 0) {
    stor::track::Track track;
    if (!p.AV.Tracks.empty()) {
      // An existing first track is reused with its ID, language and label, so a new caption file
      // replaces its content; only a post without tracks gets a new one in the site's language.
      track = p.AV.Tracks.front();
    } else {
      track.ID = stor::NewID();
      track.AVID = p.AV.ID;
      track.Default = true;
      track.Kind = "captions";
      track.Lang = site.Lang;
      track.Label = "Captions " + util::LangSelfName(site.Lang);
    }
    auto in = InputFile(res, req, limit, "captions",
                        [&track](util::Context& c, std::string_view mime, util::Reader& r) {
                          return track.Input(c, mime, r);
                        });
    if (!in.ok) return false;
    // The track joins the record only when a file came, or a new track without content would be
    // saved. The list then holds just this track.
    if (!in.name.empty()) p.AV.Tracks = stor::track::Tracks{track};
  }
  // Checked after the upload, so the checkbox wins when the same request also brings a caption
  // file.
  if (req.PostValue("del_captions") == "on") p.AV.Tracks.clear();
  return true;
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
  if (auto found = stor::post::FetchByID(env.db, *id)) {
    p = std::move(*found);
  } else if (util::Is(found.error(), stor::ErrNotFound)) {
    // An unknown ID starts a new post under that same ID, so sending the form a second time
    // updates the post instead of adding another.
    p.ID = *id;
  } else {
    return Error(res, &req, 500, found.error().text());
  }
  auto site = stor::site::Fetch(env.db);
  if (!site) return Error(res, &req, 500, site.error().text());
  if (!parsed) return Error(res, &req, 400, "issue parsing multipart form data: " + parsed.error().text());
  if (!ReadText(env, req, res, *site, p) || !ReadImgSettings(req, res, p) || !ReadPlace(env, req, res, p) ||
      !ReadUploads(req, res, *site, p)) {
    return;
  }

  auto st = InTx(env.db,
                 {"could not begin transaction to save post", "could not commit transaction to save post",
                  "failed to rollback post save"},
                 [&](stor::Tx& tx) -> util::Status {
                   // Deletion comes before Save, which then stores the record with the media ID
                   // already unset. The references are written last, once the post itself is
                   // saved.
                   TRY(DeleteMedia(req, tx, "del_img", "image", p.Img));
                   TRY(DeleteMedia(req, tx, "del_av", "av", p.AV));
                   TRY(p.Save(tx));
                   return stor::ref::SavePost(tx, p);
                 });
  if (!st) return Fail(res, req, st.error());
  ShowSaved(env, req, res, Clean::No, "failed to render after saving post", "/admin/post/view/", p.ID, "post save");
}

}  // namespace web
