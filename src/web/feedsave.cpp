#include "web/feedsave.h"

#include <fmt/format.h>

#include "render/refs.h"
#include "stor/errors.h"
#include "stor/feed/feed.h"
#include "stor/site/site.h"
#include "util/strings.h"
#include "web/formfault.h"
#include "web/formnum.h"
#include "web/log.h"
#include "web/records.h"

namespace web {

namespace {

using stor::feed::Feed;

std::string Trimmed(std::string_view s) { return std::string(util::TrimSpace(s)); }

// The form field of each field of the feed's validation report.
const std::map<std::string, std::string, std::less<>> kFeedFields = {
    {"feed.name", "name"}, {"feed.desc", "desc"}, {"feed.rsslim", "rss_lim"}, {"feed.link", "link"},
    {"feed.disp", "disp"}, {"name", "name"},
};

// The form's fields into f, every field that does not convert noted.
void ReadFields(Request& req, Faults& faults, Feed& f) {
  f.Name = Trimmed(req.PostValue("name"));
  f.Desc = Trimmed(req.PostValue("desc"));
  f.Img.Alt = Trimmed(req.FormValue("alt"));
  f.Link = Trimmed(req.PostValue("link"));
  if (auto disp = stor::feed::DispFromStr(util::TrimSpace(req.PostValue("disp")))) {
    f.Disp = *disp;
  } else {
    faults.Add("disp", "choose Grid or List", disp.error().text());
  }
  if (auto lim = ParseInt32(req.PostValue("rss_lim"))) {
    f.RSSLim = *lim;
  } else {
    faults.Add("rss_lim", "give a whole number",
               util::Wrap(lim.error(), "failed to parse rsslim field as integer").text());
  }
  f.Tease = req.PostValue("tease") == "on";
  f.Ctrls = req.PostValue("ctrls") == "on";
}

// The logo upload "img" into the feed's picture, checked against the site's
// upload limit; a failure is noted in faults.
void ReadLogo(Request& req, Faults& faults, const stor::site::Site& site, Feed& f) {
  const Upload* file = req.GetForm().File("img");
  if (file == nullptr) return;
  const std::string type = file->MediaType();
  if (file->Size() > site.UpLimitBytes()) {
    faults.Add("img",
               fmt::format("{} is larger than the site's upload limit of {:.2f} MB", file->Filename(),
                           static_cast<double>(site.UpLimitBytes()) / 1e6),
               fmt::format("Logo size exceeds limit: {:.2f} MB ({} bytes)", static_cast<double>(file->Size()) / 1e6,
                           file->Size()));
    return;
  }
  auto reader = file->Open();
  if (!reader) {
    faults.Add("img", fmt::format("{} could not be read; choose it again", file->Filename()),
               "issue with logo upload: " + reader.error().text());
    return;
  }
  if (auto st = f.Img.ImgInput(req.Ctx, type, **reader); !st) {
    const bool theirs = StatusOf(st.error()) == 400;
    faults.Add("img",
               theirs ? fmt::format("{} could not be read as a picture; is it the file you meant?", file->Filename())
                      : fmt::format("{} could not be taken in: the program failed, not the file", file->Filename()),
               st.error().text(), theirs ? 400 : 500);
  }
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
  bool stored = false;
  if (auto found = stor::feed::FetchByID(env.db, *id)) {
    f = std::move(*found);
    stored = true;
  } else if (util::Is(found.error(), stor::ErrNotFound)) {
    f.ID = *id;
  } else {
    return Error(res, &req, 500, found.error().text());
  }
  auto site = stor::site::Fetch(env.db);
  if (!site) return Error(res, &req, 500, site.error().text());
  if (!parsed) return FormFailed(res, req, parsed.error());
  Faults faults;
  ReadFields(req, faults, f);
  if (!faults.Any()) ReadLogo(req, faults, *site, f);
  if (faults.Any()) return AnswerFeedFaults(env, req, res, f, stored, faults);

  auto st = InTx(env.db,
                 {"could not begin transation to save feed", "could not commit transation to save feed",
                  "failed to rollback feed save"},
                 [&](stor::Tx& tx) -> util::Status {
                   TRY(DeleteImg(req, tx, f));
                   TRY(f.Save(tx));
                   return render::SaveRefs(tx, f);
                 });
  if (!st) {
    faults.AddError(st.error(), kFeedFields);
    return AnswerFeedFaults(env, req, res, f, stored, faults);
  }
  ShowSaved(env, req, res, CleanIfFilesChange(req, {"del_img"}, {"img"}), "failed to render after saving feed",
            "/admin/feed/view/", f.ID, "feed save");
}

}  // namespace web
