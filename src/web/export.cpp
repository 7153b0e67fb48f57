// The export page: publishing the whole site (optionally into a new
// destination), and downloading the destination as www.zip (without what
// only drafts and posts scheduled for later own) or a backup of the
// database as website.db.
//
// Both downloads build their file in the temporary directory, open it and
// remove its name before answering: the open file is what the server
// streams after the handler returns, and nothing is left behind however
// the download ends.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include <fmt/format.h>

#include <kainjow/mustache.hpp>

#include "render/manifest.h"
#include "stor/backup.h"
#include "stor/site/site.h"
#include "util/cleanup.h"
#include "util/defer.h"
#include "util/files.h"
#include "util/tmpdir.h"
#include "web/handler.h"
#include "web/log.h"
#include "web/sections.h"
#include "web/settings.h"
#include "web/static.h"
#include "web/zipdir.h"

namespace web {

namespace {

namespace km = kainjow::mustache;

// The archive's name is fixed, so one archive is built at a time.
std::mutex zip_mu;
// Two backups in the same second would take the same name.
std::mutex backup_mu;

util::Status Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return util::Fail(util::PathError("remove", path, errno));
  return {};
}

// Opens the file at path for reading and removes its name; a failed removal
// is logged with msg and attrs.
util::Result<util::UniqueFd> OpenAndRemove(const std::string& path, std::string_view msg,
                                           util::log::Attrs attrs = {}) {
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  const int err = errno;
  util::LogErrStr(Remove, path, msg, std::move(attrs));
  if (!fd) return util::Fail(util::PathError("open", path, err));
  return fd;
}

// Answers with the open file as a download named name.
void SendDownload(const Request& req, Response& res, util::UniqueFd fd, std::string_view name) {
  // The names are plain ASCII and need no percent-encoding.
  res.Set("Content-Disposition", fmt::format("attachment; filename*=UTF-8''{}", name));
  SendFile(req, res, std::move(fd), name);
}

void View(const Env& env, Request& req, Response& res) {
  const stor::site::Site site = env.renderer.Site();
  Data d = PageData(req, "gen", env.version);
  km::data s;
  s.set("DestPath", site.DestPath);
  d.set("Site", s);
  RenderPage(env, req, res, "export/export", d, "page list");
}

void Generate(const Env& env, Request& req, Response& res) {
  if (auto st = req.ParseForm(); !st) {
    return FormFailed(res, req, st.error());
  }
  const std::string dest = req.FormValue("dest_path");
  {
    std::lock_guard lock(SettingsMu());
    stor::site::Site s = env.renderer.Site();
    if (dest != s.DestPath) {
      s.DestPath = dest;
      auto st = InTx(env.db, {kSiteTxBegin, kSiteTxCommit, kSiteTxRollback},
                     [&s](stor::Tx& tx) { return s.Update(tx); });
      if (!st) return Error(res, &req, 500, st.error().text());
      env.renderer.SetSite(std::move(s));
    }
  }
  render::Options full;
  full.Clean = true;
  if (auto st = env.renderer.Website(full); !st) return Error(res, &req, 500, st.error().text());
  // The whole site was written again, maybe into another folder: it goes
  // out to the targets that deploy after saves, as a save's pass does.
  if (env.published) env.published();
  res.Redirect("/admin/export/?saved");
  Info(req, 302, "generate");
}

void Zip(const Env& env, Request& req, Response& res) {
  const std::string path = util::TmpDir() + "/www.zip";
  const std::string dest = env.renderer.Site().DestPath;
  // Drafts and posts scheduled for later stay in the local preview.
  auto unpub = env.renderer.Unpublished();
  if (!unpub) return Error(res, &req, 500, "while writing zip file: " + unpub.error().text());
  util::Result<util::UniqueFd> fd;
  {
    std::lock_guard lock(zip_mu);
    auto zw = ZipWriter::Create(path);
    if (!zw) return Error(res, &req, 500, fmt::format("failed to create zip file at {}: {}", path, zw.error().text()));
    // On the ways out that do not reach the download.
    bool opened = false;
    util::Defer remove([&] {
      if (!opened) util::LogErrStr(Remove, path, "failed to remove zip file");
    });
    if (auto st = zw->AddDir(dest, "www", render::kManifestName, *unpub); !st) {
      return Error(res, &req, 500, "while writing zip file: " + st.error().text());
    }
    if (auto st = zw->Close(); !st) {
      // An archive that could not be completed is not worth sending.
      util::log::Error("failed to close zip writer", {{"err", st.error()}});
      return Error(res, &req, 500, "while writing zip file: " + st.error().text());
    }
    opened = true;
    fd = OpenAndRemove(path, "failed to remove zip file");
  }
  if (!fd) return Error(res, &req, 500, fd.error().text());
  SendDownload(req, res, std::move(*fd), "www.zip");
  Info(req, res.Status, "export zip");
}

void DB(const Env& env, Request& req, Response& res) {
  util::Result<util::UniqueFd> fd;
  {
    std::lock_guard lock(backup_mu);
    auto path = stor::Backup(env.db, util::TmpDir());
    if (!path) return Error(res, &req, 500, path.error().text());
    fd = OpenAndRemove(*path, "failed to remove database backup", {{"path", *path}});
  }
  if (!fd) return Error(res, &req, 500, fd.error().text());
  SendDownload(req, res, std::move(*fd), "website.db");
  Info(req, res.Status, "export db");
}

}  // namespace

void MountExport(Router& r, const Env& env) {
  r.Handle("GET /admin/export/", Bind(env, View));
  r.Handle("POST /admin/export/gen/", Bind(env, Generate));
  r.Handle("GET /admin/export/zip/", Bind(env, Zip));
  r.Handle("GET /admin/export/db/", Bind(env, DB));
}

}  // namespace web
