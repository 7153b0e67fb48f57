#include "render/dbfile.h"

#include <fmt/format.h>

#include <memory>

#include "render/filepath.h"
#include "render/output.h"
#include "render/robots.h"
#include "render/uptodate.h"
#include "stor/av/av.h"
#include "stor/file/file.h"
#include "stor/track/track.h"

namespace render {

namespace {

// The record behind a file link, without its bytes.
util::Result<std::unique_ptr<stor::DBFile>> FetchRecord(stor::Queryable& q, const lnk::Link& l) {
  const stor::Table& tbl = l.Table();
  if (tbl == "file") {
    auto f = TRY(util::Wrap(stor::file::FetchByID(q, l.ID()), "renderer failed to fetch file"));
    return std::make_unique<stor::file::File>(std::move(f));
  }
  if (tbl == "track") {
    auto t = TRY(util::Wrap(stor::track::FetchByID(q, l.ID()), "renderer failed to fetch media track"));
    return std::make_unique<stor::track::Track>(std::move(t));
  }
  if (tbl == "av") {
    auto a = TRY(util::Wrap(stor::av::FetchByID(q, l.ID()), "renderer failed to fetch media"));
    return std::make_unique<stor::av::AV>(std::move(a));
  }
  return util::Fail(fmt::format("cannot render file for table: {}", tbl));
}

}  // namespace

util::Status WriteDBFile(const Env& env, const lnk::Link& l) {
  const std::string path = FilePath(env.dest, l);
  // The robots file also names the sitemap, which moves with the site's
  // settings rather than with the file: it is written on every pass that
  // reaches it, as pages are.
  const bool robots = l.Table() == "file" && l.Path() == kRobotsLink;
  if (env.same_second != nullptr) env.same_second->Forget(path);
  if (!robots && UpToDate(path, l.Mod())) return {};

  std::unique_ptr<stor::DBFile> rec = TRY(FetchRecord(env.db, l));
  OutputFile out = TRY(OutputFile::Create(path));
  std::string_view bytes = TRY(util::Wrap(rec->Data(env.db), fmt::format("could not load {} to render", l.Table())));
  const std::string with_sitemap = robots ? RobotsText(bytes, env.site) : std::string();
  if (robots) bytes = with_sitemap;
  TRY(util::Wrap(out.Write(bytes), fmt::format("could not copy to render {}", l.Table())));
  TRY(out.Commit());
  if (env.same_second != nullptr && !robots) env.same_second->Written(path, l.Mod());
  return {};
}

}  // namespace render
