// The site settings page: the form of every setting and the logo, and its
// save, which publishes the whole site again when what every page shows
// changed.
#include <kainjow/mustache.hpp>

#include "funcs/media/media.h"
#include "funcs/water/water.h"
#include "stor/site/site.h"
#include "stor/water/water.h"
#include "util/strings.h"
#include "web/formfault.h"
#include "web/handler.h"
#include "web/input.h"
#include "web/log.h"
#include "web/sections.h"
#include "web/settings.h"

namespace web {

std::mutex& SettingsMu() {
  static std::mutex mu;
  return mu;
}

namespace {

namespace km = kainjow::mustache;
using stor::site::Site;

// The logo's height on the page, in pixels.
constexpr std::int64_t kLogoHeight = 160;

Data SiteData(const Site& s, const std::vector<stor::water::Water>& waters) {
  km::data d;
  d.set("Title", s.Title);
  d.set("SubTitle", s.SubTitle);
  d.set("Desc", s.Desc);
  d.set("Lang", s.Lang);
  d.set("URL", s.URL);
  d.set("DestPath", s.DestPath);
  d.set("UpLimitMB", std::to_string(s.UpLimitMB));
  d.set("Header", s.Header);
  d.set("Footer", s.Footer);
  d.set("DefaultCreator", s.DefaultCreator);
  d.set("DefaultCopyright", s.DefaultCopyright);
  d.set("IsAdult", s.DefaultRating.IsAdult());
  d.set("Reserve", s.Reserve);
  d.set("TDMPolicy", s.TDMPolicy);
  d.set("License", s.License);
  d.set("AcquireLicense", s.AcquireLicense);
  d.set("PreviewOptions", s.DefaultPreview.ShowOptions());
  const stor::ID& water = s.DefaultWatermark.IsSet() ? s.DefaultWatermark.ID : stor::ID::Unset;
  d.set("WaterOptions", funcs::water::ShowOptions(waters, water).html);
  d.set("HasLogo", s.HasLogo());
  d.set("Logo", funcs::media::Img(opt::mediaopt::Opts({kLogoHeight, std::string("height"), &s.Logo})).html);
  return d;
}

void Config(const Env& env, Request& req, Response& res) {
  auto site = stor::site::Fetch(env.db);
  if (!site) return Error(res, &req, 500, site.error().text());
  auto waters = stor::water::FetchList(env.db);
  if (!waters) return Error(res, &req, 500, waters.error().text());
  Data d = PageData(req, "config", env.version);
  d.set("Site", SiteData(*site, *waters));
  RenderPage(env, req, res, "site/config", d, "site config");
}

// The form field of each field of the settings' validation report.
const std::map<std::string, std::string, std::less<>> kSiteFields = {
    {"site.title", "title"},         {"site.desc", "desc"},       {"site.lang", "lang"},
    {"site.url", "url"},             {"site.dest_path", "dest_path"}, {"site.up_limit_mb", "up_limit_mb"},
    {"site.tdm_policy", "tdm_policy"}, {"site.license", "license"}, {"site.acquire_license", "acquire_license"},
};

// Copies the form's fields into s, noting in faults each field that does
// not convert.
void ReadFields(Request& req, Faults& faults, Site& s) {
  auto text = [&](std::string_view field) { return std::string(util::TrimSpace(req.PostValue(field))); };
  s.Title = text("title");
  s.SubTitle = text("sub_title");
  s.Desc = text("desc");
  s.Lang = text("lang");
  s.URL = text("url");
  s.DestPath = text("dest_path");
  s.Header = text("header");
  s.Footer = text("footer");
  s.DefaultCreator = text("def_creator");
  s.DefaultCopyright = text("def_copyright");
  if (auto limit = util::ParseInt64(text("up_limit_mb"))) {
    s.UpLimitMB = *limit;
  } else {
    faults.Add("up_limit_mb", "give a whole number of megabytes",
               "could not parse upload limit: " + limit.error().text());
  }
  s.DefaultPreview = opt::imgvar::ImgVar::Normal;
  if (const std::string preview = req.PostValue("def_preview"); !util::IsBlank(preview)) {
    auto [var, st] = opt::imgvar::FromStr(preview);
    if (st) s.DefaultPreview = var;
    else faults.Add("def_preview", "choose one of the variants", "parsing site default preview: " + st.error().text());
  }
  s.DefaultRating = opt::rating::Rating::General;
  if (const std::string rating = text("def_rating"); !rating.empty()) {
    auto r = opt::rating::FromStr(rating);
    if (r) s.DefaultRating = *r;
    else faults.Add("def_rating", "choose General or Adult", "parsing site default rating: " + r.error().text());
  }
  // The reservation is on unless the form says off.
  const std::string reserve = text("tdm_reserve");
  if (!reserve.empty() && reserve != "on" && reserve != "off") {
    faults.Add("tdm_reserve", "choose on or off", "could not parse TDM reservation: want on or off");
  }
  s.Reserve = reserve != "off";
  s.TDMPolicy = text("tdm_policy");
  s.License = text("license");
  s.AcquireLicense = text("acquire_license");
  s.DefaultWatermark = stor::NullID();
  if (const std::string water = text("def_watermark"); !water.empty()) {
    stor::ID id(water);
    if (auto st = id.Valid(); st) s.DefaultWatermark = stor::NullID{id, true};
    else faults.Add("def_watermark", "choose one of the watermarks", "default watermark id: " + st.error().text());
  }
}

// Answers a settings form that was not saved with the form as typed.
void AnswerSiteFaults(const Env& env, Request& req, Response& res, const Site& s, const Faults& faults) {
  auto waters = stor::water::FetchList(env.db);
  if (!waters) return Error(res, &req, 500, waters.error().text());
  Data d = PageData(req, "config", env.version);
  d.set("Site", SiteData(s, *waters));
  AnswerFaults(env, req, res, "site/config", d, faults, "site config");
}

void Save(const Env& env, Request& req, Response& res) {
  // The body is read before the lock is taken, so a slow upload holds up
  // no other change of the settings.
  auto parsed = req.ParseForm();
  std::unique_lock lock(SettingsMu());
  auto fetched = stor::site::Fetch(env.db);
  if (!fetched) return Error(res, &req, 500, fetched.error().text());
  const Site old = *fetched;
  Site s = std::move(*fetched);
  if (!parsed) return FormFailed(res, req, parsed.error());
  Faults faults;
  ReadFields(req, faults, s);
  if (faults.Any()) return AnswerSiteFaults(env, req, res, s, faults);
  auto logo = InputFile(faults, req, s.UpLimitBytes(), "logo",
                        [&s](util::Context& ctx, std::string_view mime, util::Reader& r) {
                          return s.Logo.ImgInput(ctx, mime, r);
                        });
  if (!logo.ok) return AnswerSiteFaults(env, req, res, s, faults);
  // Update marks a picture with bytes as the logo; so does the record kept.
  if (!logo.name.empty()) s.Logo.Logo = true;
  const bool del_logo = req.PostValue("del_logo") == "on";
  auto st = InTx(env.db, {kSiteTxBegin, kSiteTxCommit, kSiteTxRollback}, [&](stor::Tx& tx) -> util::Status {
    if (del_logo) {
      if (auto gone = s.Logo.Delete(tx); !gone) {
        util::log::Debug("deleting site logo", {s.Logo.LogGrp()});
        return util::Fail("deleting site logo failed: " + gone.error().text());
      }
      // Without its row the logo is no logo at all: pages must not point at
      // its icons, so the record keeps no picture either.
      s.Logo = stor::img::Img();
    }
    return s.Update(tx);
  });
  if (!st) {
    faults.AddError(st.error(), kSiteFields);
    return AnswerSiteFaults(env, req, res, s, faults);
  }
  env.renderer.SetSite(s);
  lock.unlock();
  bool published = true;
  if (s.Regen(old)) {
    render::Options full;
    full.Clean = true;
    if (auto pass = env.renderer.Website(full); !pass) {
      util::log::Warn("failed to render after saving site", {{"err", pass.error()}});
      published = false;
    } else if (env.published) {
      env.published();
    }
  }
  res.Redirect("/admin/site/config/" + DoneQuery("saved", published));
  Info(req, 302, "site save");
}

}  // namespace

void MountSite(Router& r, const Env& env) {
  r.Handle("GET /admin/site/config/", Bind(env, Config));
  r.Handle("POST /admin/site/save/", Bind(env, Save), Uploads(env, 1));
}

}  // namespace web
