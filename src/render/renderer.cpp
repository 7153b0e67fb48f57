#include "render/renderer.h"

#include <fmt/format.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "link/link.h"
#include "render/clean.h"
#include "render/filepath.h"
#include "render/image.h"
#include "render/output.h"
#include "render/page.h"
#include "render/pool.h"
#include "render/renderlink.h"
#include "render/sitetheme.h"
#include "render/watermarks.h"
#include "util/files.h"
#include "util/log/log.h"

namespace render {

namespace log = util::log;
using stor::item::ItemPtr;

namespace {

// "Rendered items": the items of the pass by table, and the time it took.
void LogCounts(const std::vector<ItemPtr>& items, std::chrono::steady_clock::duration took) {
  std::map<std::string, std::int64_t> n = {{"av", 0},  {"feed", 0}, {"file", 0}, {"img", 0},
                                           {"post", 0}, {"tag", 0},  {"track", 0}};
  for (const auto& item : items) ++n[item->Table()];
  log::Attrs attrs;
  for (const auto& [table, count] : n) attrs.emplace_back(table, count);
  attrs.emplace_back("time", fmt::format("{}ms", std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  log::Info("Rendered items", attrs);
}

}  // namespace

unsigned DefaultImgWorkers() { return std::max(1u, std::thread::hardware_concurrency()); }

Renderer::Renderer(stor::DB& db, stor::Time mod, stor::site::Site site, theme::Theme theme, unsigned img_workers)
    : db_(db),
      mod_(mod),
      cache_(lnk::Cache(mod)),
      theme_(std::move(theme)),
      img_workers_(img_workers),
      site_(std::move(site)) {}

void Renderer::SetSite(stor::site::Site site) {
  std::lock_guard lock(mu_);
  site_ = std::move(site);
}

stor::site::Site Renderer::Site() const {
  std::lock_guard lock(mu_);
  return site_;
}

util::Status Renderer::Website(const Options& opts) {
  std::lock_guard lock(mu_);
  const auto start = std::chrono::steady_clock::now();
  const Env env{db_, site_, theme_, cache_, CleanPath(site_.DestPath)};
  log::Info("Rendering...", {{"dest", env.dest}, opts.LogGrp()});

  std::vector<ItemPtr> items;
  if (opts.Clean) items = TRY(Clean(env));
  if (opts.Since.IsSet()) items = TRY(util::Wrap(stor::item::FetchSince(db_, opts.Since), "render failed"));
  if (items.empty()) items = TRY(util::Wrap(stor::item::FetchAll(db_), "render failed"));

  TRY(util::Wrap(RenderItems(env, items), "site link render failed"));
  LogCounts(items, std::chrono::steady_clock::now() - start);
  return {};
}

util::Result<std::vector<ItemPtr>> Renderer::Clean(const Env& env) {
  TRY(util::Wrap(util::MkdirAll(env.dest, kDirMode), "could not create site destination directory"));
  TRY(util::Wrap(SiteTheme(env), "could not render site theme"));
  auto items = TRY(util::Wrap(stor::item::FetchAll(db_), "fetching items to render"));
  TRY(util::Wrap(RemoveUnkept(env.dest, KeepSet(env.dest, items)), "cleaning destination directory failed"));
  return items;
}

util::Status Renderer::RenderItems(const Env& env, const std::vector<ItemPtr>& items) {
  // The pool's workers take vips' place in using the cores; a pass without
  // workers leaves vips its own threads.
  const unsigned cores = DefaultImgWorkers();
  vips_concurrency_set(img_workers_ == 0 ? 0 : static_cast<int>(std::max(1u, cores / img_workers_)));

  Watermarks marks(db_);
  WorkPool pool(img_workers_);
  for (const auto& item : items) {
    std::optional<std::string> page;  // the item's page, rendered once for all its page links
    for (const auto& l : item->Links().Slice()) {
      if (auto failed = pool.Failed()) return util::Fail(*failed);
      if (l->kind() == lnk::Kind::Img) {
        auto img = std::static_pointer_cast<const lnk::Img>(l);
        pool.Submit([&env, &marks, img] { return WriteImg(env, *img, marks); });
        continue;
      }
      if (l->kind() == lnk::Kind::Page) {
        TRY(WritePage(env, *l, page));
        continue;
      }
      TRY(RenderLink(env, *l, marks));
    }
  }
  return pool.Wait();
}

util::Result<std::unique_ptr<Renderer>> NewRenderer(stor::DB& db, theme::Theme theme) {
  auto site = TRY(util::Wrap(stor::site::Fetch(db), "failed to load site for new renderer"));
  return std::make_unique<Renderer>(db, stor::Time::Now(), std::move(site), std::move(theme));
}

}  // namespace render
