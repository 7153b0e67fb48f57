/*
 * Keeps the site's settings as name and value rows in the table `site`, with the logo stored apart
 * as a picture. Reading starts from built-in defaults and lays the stored rows over them, so a
 * missing row is no error. Saving validates first, then compares with what is stored to see
 * whether the pictures must be written again, and last writes the rows and the logo in the
 * caller's transaction. Two comparisons tell which changes matter to the output and which to the
 * pictures.
 */
#include "stor/site/site.h"

#include <filesystem>

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <tuple>

#include "stor/errors.h"
#include "util/files.h"
#include "util/langtag.h"
#include "util/tmpdir.h"
#include "util/strings.h"

namespace stor::site {

namespace {

// The parts of an address the rules look at.
struct URLParts {
  // A part that the address lacks stays empty, and the rules test for that.
  std::string scheme, host, path, query;
};

// Text without "://" is not refused here: "example.com/a?x=1" gives the path "example.com/a" and
// the query "x=1", and it is the empty scheme and host that make the rules reject it.
util::Result<URLParts> ParseURL(const std::string& text) {
  URLParts parts;
  if (text.find("://") == std::string::npos) {
    // No scheme and no host: what is there is a path (and maybe a query).
    size_t q = text.find('?');
    parts.path = text.substr(0, q);
    if (q != std::string::npos) parts.query = text.substr(q + 1);
    return parts;
  }
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  // The flag lets schemes through that curl itself does not support, so that such an address is
  // refused by the caller's scheme rule with its clearer message.
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return util::Fail(curl_url_strerror(rc));
  // curl allocates the string it hands out, so it is copied and then released with curl_free. A
  // part that is absent makes the call fail and leaves the result empty.
  auto part = [&](CURLUPart which) {
    char* p = nullptr;
    std::string out;
    if (curl_url_get(u.get(), which, &p, 0) == CURLUE_OK && p != nullptr) out = p;
    curl_free(p);
    return out;
  };
  parts.scheme = part(CURLUPART_SCHEME);
  parts.host = part(CURLUPART_HOST);
  parts.path = part(CURLUPART_PATH);
  parts.query = part(CURLUPART_QUERY);
  // curl reports an empty path as "/"; only a path written out counts.
  size_t after_host = text.find('/', text.find("://") + 3);
  if (after_host == std::string::npos) parts.path.clear();
  return parts;
}

}  // namespace

// These values are also what Fetch falls back on for a setting that has no row, so changing one
// here changes sites that never stored it.
Site New() {
  Site s;
  s.Title = "My Website";
  s.SubTitle = "\U0001F308\U0001F984\u2728";
  s.Desc = "Home of my creativity!";
  s.Lang = "en";
  s.URL = "https://example.com";
  s.DestPath = "www";
  // Placeholders the owner replaces in the console.
  s.Footer = "Powered by [plinthwick.example](https://plinthwick.example)";
  return s;
}

util::Result<Site> Fetch(Queryable& q) {
  Site s = New();
  auto rows = q.Query("SELECT name, value FROM site;");
  if (!rows) return util::Fail(util::Wrap(rows.error(), "database query for site failed"));
  while (rows->Next()) {
    std::string name, value;
    if (auto st = rows->Scan(name, value); !st) return util::Fail(util::Wrap(st.error(), "database scan for site failed"));
    // The names must match those that Update writes; a row with an unknown name is skipped without
    // an error.
    if (name == "title") s.Title = value;
    else if (name == "sub_title") s.SubTitle = value;
    else if (name == "desc") s.Desc = value;
    else if (name == "lang") s.Lang = value;
    else if (name == "url") s.URL = value;
    else if (name == "dest_path") s.DestPath = value;
    else if (name == "header") s.Header = value;
    else if (name == "footer") s.Footer = value;
    else if (name == "def_creator") s.DefaultCreator = value;
    else if (name == "def_copyright") s.DefaultCopyright = value;
    else if (name == "up_limit_mb") {
      s.UpLimitMB = TRY(util::Wrap(util::ParseInt64(value), "could not parse upload limit"));
    } else if (name == "def_preview") {
      auto [var, st] = opt::imgvar::FromStr(value);
      if (!st) return util::Fail(util::Wrap(st.error(), "parsing site default preview"));
      s.DefaultPreview = var;
    } else if (name == "def_rating") {
      s.DefaultRating = TRY(util::Wrap(opt::rating::FromStr(value), "parsing site default rating"));
    } else if (name == "def_watermark") {
      // Empty text, which Update writes for no watermark, and the text of the unset ID both mean
      // none.
      if (value.empty() || value == ID::Unset.String()) {
        s.DefaultWatermark = NullID();
      } else {
        ID id(value);
        TRY(util::Wrap(id.Valid(), fmt::format("`{}` default watermark id", value)));
        s.DefaultWatermark = NullID{id, true};
      }
    } else if (name == "tdm_reserve") {
      // Anything but the two words that Update writes fails the whole read, rather than passing
      // for "off".
      if (value != "on" && value != "off") {
        return util::Fail(util::Error(fmt::format("could not parse TDM reservation `{}`: want on or off", value)));
      }
      s.Reserve = value == "on";
    } else if (name == "tdm_policy") {
      s.TDMPolicy = value;
    } else if (name == "license") {
      s.License = value;
    } else if (name == "acquire_license") {
      s.AcquireLicense = value;
    } else if (name == "logo") {
      // Update writes no row of this name. A picture found through it is only provisional, since
      // the logo lookup after the loop takes precedence.
      if (value.empty() || value == ID::Unset.String()) {
        s.Logo.ID = ID::Unset;
      } else {
        ID id(value);
        TRY(util::Wrap(id.Valid(), fmt::format("`{}` logo id", value)));
        s.Logo = TRY(util::Wrap(stor::img::FetchByID(q, id), "fetching site logo"));
      }
    }
  }
  if (auto st = rows->Err(); !st) return util::Fail(util::Wrap(st.error(), "error occured while fetching site"));
  auto logo = stor::img::FetchLogo(q);
  if (logo) {
    s.Logo = std::move(*logo);
  } else if (!util::Is(logo.error(), ErrNotFound)) {
    // Having no logo is normal and leaves the one from the rows, if any; other failures end the
    // read.
    return util::Fail(util::Wrap(logo.error(), "fetching site logo"));
  }
  return s;
}

// Collects the failures instead of stopping at the first, so the owner sees them together. It is
// not a pure check: it creates the destination folder when that is missing.
FieldVal& Site::Valid(FieldVal& fv) const {
  if (util::IsBlank(Title)) fv.Add("site.title", "site title must not be blank");
  if (util::IsBlank(Desc)) fv.Add("site.desc", "site description must not be blank");
  // The canonical form is used for the check alone; Lang stays as it was entered.
  if (auto tag = util::CanonLangTag(Lang); !tag) {
    fv.Ins("site.lang", util::Wrap(tag.error(), "site language must be in BCP47 format (e.g. en, en-US, es, es-419)"));
  }
  if (URL.empty()) fv.Add("site.url", "site URL must not be blank");
  // An empty URL parses without error into empty parts, so it gets the scheme and hostname
  // messages besides the one for being blank.
  if (auto u = ParseURL(URL); !u) {
    fv.Ins("site.url", util::Wrap(u.error(), "site URL must be a valid URL"));
  } else {
    if (u->scheme != "https" && u->scheme != "http") fv.Add("site.url", "site URL must start with http:// or https://");
    if (u->host.empty()) fv.Add("site.url", "site URL must have a hostname");
    if (!u->path.empty() && u->path.back() == '/') fv.Add("site.url", "site URL must not end with a slash (/)");
    if (!u->query.empty()) fv.Add("site.url", "site URL must not have a query (?)");
  }
  // Optional addresses that others follow: absolute web addresses only.
  for (const auto& [value, key, what] : {std::tuple{&TDMPolicy, "site.tdm_policy", "TDM policy"},
                                         std::tuple{&License, "site.license", "license"},
                                         std::tuple{&AcquireLicense, "site.acquire_license", "license page"}}) {
    if (value->empty()) continue;
    // The parse result is tested first in the condition below, because its parts may be read only
    // after success.
    auto u = ParseURL(*value);
    if (!u || (u->scheme != "https" && u->scheme != "http") || u->host.empty()) {
      fv.Add(key, fmt::format("{} must be an absolute http:// or https:// URL", what));
    }
  }
  if (util::IsBlank(DestPath)) {
    fv.Add("site.dest_path", "site destination path must not be blank");
  } else if (auto st = util::MkdirAll(DestPath, 0750); !st) {
    fv.Ins("site.dest_path", util::Wrap(st.error(), "site destination path could not be made"));
  }
  if (UpLimitMB < 1) fv.Add("site.up_limit_mb", "site upload limit must be greater than 0");
  return fv;
}

// Knows nothing of the database's location, so a site that passes here can still be refused by
// Update, which adds CheckDest.
FieldVal Site::Valid() const {
  FieldVal fv("site validation errors:");
  Valid(fv);
  return fv;
}

namespace {

// Whether path is at or below dir, both made absolute and free of "." and
// ".." and of symbolic links where they exist.
bool Within(const std::filesystem::path& path, const std::filesystem::path& dir) {
  std::error_code ec;
  const auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  if (ec) return false;
  const auto d = std::filesystem::weakly_canonical(std::filesystem::absolute(dir, ec), ec);
  if (ec) return false;
  auto pi = p.begin();
  // Compares whole path components, not text: "/srv/www/a" is within "/srv/www", while "/srv/www2"
  // is not, though it begins with the same letters. Equal paths count as within.
  for (auto di = d.begin(); di != d.end(); ++di, ++pi) {
    if (di->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *di) return false;
  }
  return true;
}

// A full pass writes into the destination and cleans it, so it must not
// hold the database (its folder or one of that folder's parents), nor lie
// inside the temporary directory, which is emptied at every start, nor hold
// the temporary directory (a folder above it, such as /tmp).
void CheckDest(Queryable& q, const std::string& dest, FieldVal& fv) {
  std::string db_file;
  if (!q.QueryRow("SELECT file FROM pragma_database_list WHERE name = 'main'").Scan(db_file) || db_file.empty()) {
    return;  // an in-memory database has no folder
  }
  const auto db_dir = std::filesystem::path(db_file).parent_path();
  // The order of the arguments matters: with the database in /srv/data, the destinations /srv/data
  // and /srv are refused, but /srv/data/www is accepted.
  if (Within(db_dir, dest)) {
    fv.Add("site.dest_path",
           fmt::format("site destination path must not be the database's folder or a folder above it: {}", dest));
  }
  const std::string& tmp = util::TmpDir();
  if (tmp.empty()) return;
  // A destination equal to the temporary directory satisfies both tests and is reported by this
  // one alone.
  if (Within(dest, tmp)) {
    fv.Add("site.dest_path", fmt::format("site destination path must not lie inside the temporary directory: {}", dest));
  } else if (Within(tmp, dest)) {
    fv.Add("site.dest_path",
           fmt::format("site destination path must not be a folder above the temporary directory: {}", dest));
  }
}

}  // namespace

util::Status Site::Update(Tx& tx) const {
  util::log::Debug("save site", {LogGrp()});
  FieldVal fv = Valid();
  // Runs after Valid, so its findings join the same report. A blank path is left out, having been
  // reported already.
  if (!util::IsBlank(DestPath)) CheckDest(tx, DestPath, fv);
  if (fv.Fail()) return util::Fail(fv.AsError());
  // Named variables, because the table of keys below holds pointers to them; they must live until
  // its loop ends.
  const std::string limit = std::to_string(UpLimitMB);
  const std::string preview = DefaultPreview.String();
  const std::string rating = DefaultRating.String();
  const std::string water = DefaultWatermark.IsSet() ? DefaultWatermark.ID.String() : "";
  const std::string reserve = Reserve ? "on" : "off";
  // The pictures' variants carry settings in their metadata; they are
  // written again only when their image is newer than them.
  if (auto stored = Fetch(tx); !stored || PicturesDiffer(*stored)) {
    // The comparison has to come before the rows are written, or Fetch would return the new values
    // and find no difference. Stored settings that cannot be read count as changed. The statement
    // touches every picture, not just those in use.
    if (auto res = tx.Exec("UPDATE img SET mod = unixepoch()"); !res) {
      return util::Fail(util::Wrap(res.error(), "failed to mark pictures for publishing"));
    }
  }
  // A new setting needs its name here and a branch for the same name in Fetch, or it is lost on
  // the next read.
  const std::pair<const char*, const std::string*> keys[] = {
      {"title", &Title},           {"sub_title", &SubTitle},       {"desc", &Desc},
      {"lang", &Lang},             {"url", &URL},                  {"dest_path", &DestPath},
      {"header", &Header},         {"footer", &Footer},            {"def_creator", &DefaultCreator},
      {"def_copyright", &DefaultCopyright}, {"up_limit_mb", &limit}, {"def_preview", &preview},
      {"def_rating", &rating},     {"def_watermark", &water},      {"tdm_reserve", &reserve},
      {"tdm_policy", &TDMPolicy},  {"license", &License},           {"acquire_license", &AcquireLicense},
  };
  // Goes with the keys by position: index 4 is "url" there and "canonical URL" here. An entry
  // added to one list must be added at the same place in the other.
  const char* what[] = {"title",          "subtitle",        "description",      "language",
                        "canonical URL",  "destination path", "header",           "footer",
                        "default creator", "default copyright", "upload limit",   "default preview",
                        "default rating", "default watermark", "TDM reservation", "TDM policy", "license", "license page"};
  for (size_t i = 0; i < std::size(keys); ++i) {
    auto res = tx.Exec("INSERT OR REPLACE INTO site(name, value) VALUES(?, ?);", {keys[i].first, *keys[i].second});
    if (!res) return util::Fail(util::Wrap(res.error(), fmt::format("failed to update site {}", what[i])));
  }
  // Without picture data the stored logo is left as it is, so saving other settings does not
  // remove it. The copy lets this const method set the flag.
  if (Logo.Size > 0) {
    stor::img::Img logo = Logo;
    logo.Logo = true;
    TRY(util::Wrap(logo.Save(tx, stor::img::AsLogo::Yes), "site logo"));
  }
  return {};
}

bool Site::Regen(const Site& o) const {
  return Title != o.Title || SubTitle != o.SubTitle || Desc != o.Desc || Lang != o.Lang || URL != o.URL ||
         DestPath != o.DestPath || Header != o.Header || Footer != o.Footer || !Logo.Mod.Equal(o.Logo.Mod) ||
         Reserve != o.Reserve || TDMPolicy != o.TDMPolicy || License != o.License ||
         AcquireLicense != o.AcquireLicense;
}

// Covers a subset of what Regen compares, so a difference here is one there too. Update uses it to
// decide whether to mark the pictures.
bool Site::PicturesDiffer(const Site& o) const { return Reserve != o.Reserve || URL != o.URL; }

// An unset watermark appears as "NULL" in the log, though its stored row holds empty text.
util::log::Attr Site::LogGrp() const {
  return util::log::Group("site", {{"title", Title},
                                   {"subtitle", SubTitle},
                                   {"desc", Desc},
                                   {"lang", Lang},
                                   {"url", URL},
                                   {"dest_path", DestPath},
                                   {"header", Header},
                                   {"footer", Footer},
                                   {"up_limit_mb", UpLimitMB},
                                   {"def_prev", DefaultPreview.String()},
                                   {"def_rating", DefaultRating.String()},
                                   {"def_water", DefaultWatermark.IsSet() ? DefaultWatermark.ID.String() : "NULL"},
                                   {"tdm_reserve", Reserve},
                                   {"tdm_policy", TDMPolicy},
                                   {"license", License},
                                   {"acquire_license", AcquireLicense}});
}

}  // namespace stor::site
