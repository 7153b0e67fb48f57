#include "web/feedsave.h"

#include <fmt/format.h>

#include "stor/errors.h"
#include "stor/feed/feed.h"
#include "stor/ref/ref.h"
#include "stor/site/site.h"
#include "util/strings.h"
#include "web/formnum.h"
#include "web/log.h"
#include "web/records.h"

namespace web {

namespace {

using stor::feed::Feed;

std::string Trimmed(std::string_view s) { return std::string(util::TrimSpace(s)); }

// The form's fields into f; false when the answer is written.
bool ReadFields(Request& req, Response& res, Feed& f) {
  f.Name = Trimmed(req.PostValue("name"));
  f.Desc = Trimmed(req.PostValue("desc"));
  f.Img.Alt = Trimmed(req.FormValue("alt"));
  f.Link = Trimmed(req.PostValue("link"));
  auto disp = stor::feed::DispFromStr(util::TrimSpace(req.PostValue("disp")));
  if (!disp) {
    Error(res, &req, 400, disp.error().text());
    return false;
  }
  f.Disp = *disp;
  auto lim = ParseInt32(req.PostValue("rss_lim"));
  if (!lim) {
    Error(res, &req, 400, util::Wrap(lim.error(), "failed to parse rsslim field as integer").text());
    return false;
  }
  f.RSSLim = *lim;
  f.Tease = req.PostValue("tease") == "on";
  f.Ctrls = req.PostValue("ctrls") == "on";
  return true;
}

// The logo upload "img" into the feed's picture, checked against the site's
// upload limit; false when the answer is written.
bool ReadLogo(Request& req, Response& res, const stor::site::Site& site, Feed& f) {
  const Upload* file = req.GetForm().File("img");
  if (file == nullptr) return true;
  const std::string type = file->MediaType();
  if (file->Size() > site.UpLimitBytes()) {
    Error(res, &req, 400,
          fmt::format("Logo size exceeds limit: {:.2f} MB ({} bytes)", static_cast<double>(file->Size()) / 1e6,
                      file->Size()));
    return false;
  }
  auto reader = file->Open();
  if (!reader) {
    Error(res, &req, 400, "issue with logo upload: " + reader.error().text());
    return false;
  }
  if (auto st = f.Img.ImgInput(req.Ctx, type, **reader); !st) {
    Error(res, &req, 500, st.error().text());
    return false;
  }
  return true;
}

// Deletes the feed's picture in tx when the form asks for it; an upload of
// the same request lands in the picture first and goes with it.
util::Status DeleteImg(const Request& req, stor::Tx& tx, Feed& f) {
  if (req.FormValue("del_img") != "on") return {};
  if (auto st = f.Img.Delete(tx); !st) {
    Log(util::log::Level::Debug, &req, 0, "deleting feed image", {f.Img.LogGrp()});
    return util::Fail(fmt::format("deleting feed image failed: {}", st.error().text()));
  }
  f.Img.ID = stor::ID::Unset;
  return {};
}

}  // namespace

void SaveFeed(const Env& env, Request& req, Response& res) {
  // The form is read before the ID is taken from it; a malformed form is
  // answered once the ID, the feed and the site have been checked.
  auto parsed = req.ParseForm();
  auto id = FormID(req, res);
  if (!id) return;
  Feed f;
  if (auto found = stor::feed::FetchByID(env.db, *id)) {
    f = std::move(*found);
  } else if (util::Is(found.error(), stor::ErrNotFound)) {
    f.ID = *id;
  } else {
    return Error(res, &req, 500, found.error().text());
  }
  auto site = stor::site::Fetch(env.db);
  if (!site) return Error(res, &req, 500, site.error().text());
  if (!parsed) return Error(res, &req, 400, "issue parsing multipart form data: " + parsed.error().text());
  if (!ReadFields(req, res, f) || !ReadLogo(req, res, *site, f)) return;

  auto st = InTx(env.db,
                 {"could not begin transation to save feed", "could not commit transation to save feed",
                  "failed to rollback feed save"},
                 [&](stor::Tx& tx) -> util::Status {
                   TRY(DeleteImg(req, tx, f));
                   TRY(f.Save(tx));
                   return stor::ref::SaveFeed(tx, f);
                 });
  if (!st) return Fail(res, req, st.error());
  ShowSaved(env, req, res, Clean::No, "failed to render after saving feed", "/admin/feed/view/", f.ID, "feed save");
}

}  // namespace web
