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
#include "render/menu.h"
#include "render/notfound.h"
#include "render/output.h"
#include "render/page.h"
#include "render/pool.h"
#include "render/refs.h"
#include "render/renderlink.h"
#include "render/reserve.h"
#include "render/rss.h"
#include "render/sitemap.h"
#include "render/sitetheme.h"
#include "render/unpub.h"
#include "render/watermarks.h"
#include "stor/errors.h"
#include "stor/post/post.h"
#include "util/defer.h"
#include "util/files.h"
#include "util/cores.h"
#include "util/log/log.h"
#include "util/tmpdir.h"

namespace render {

namespace log = util::log;
using stor::item::ItemPtr;

namespace {

// "Rendered items": the items of the pass by table, and the time it took.
std::vector<SharedItem> Share(std::vector<ItemPtr> items) {
  std::vector<SharedItem> out;
  out.reserve(items.size());
  for (auto& item : items) out.emplace_back(std::move(item));
  return out;
}

std::set<stor::ID> IDs(const std::vector<SharedItem>& items) {
  std::set<stor::ID> out;
  for (const auto& item : items) out.insert(item->ID);
  return out;
}

bool Meets(const std::set<stor::ID>& a, const std::set<stor::ID>& b) {
  return std::any_of(a.begin(), a.end(), [&](const stor::ID& id) { return b.contains(id); });
}

void LogCounts(const std::vector<SharedItem>& items, std::chrono::steady_clock::duration took) {
  std::map<std::string, std::int64_t> n = {{"av", 0},  {"feed", 0}, {"file", 0}, {"img", 0},
                                           {"post", 0}, {"tag", 0},  {"track", 0}};
  for (const auto& item : items) ++n[item->Table()];
  log::Attrs attrs;
  for (const auto& [table, count] : n) attrs.emplace_back(table, count);
  attrs.emplace_back("time", fmt::format("{}ms", std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  log::Info("Rendered items", attrs);
}

// Saves commit while a pass runs, so a record the pass listed may be gone,
// or may have lost something its pages show, by the time it is written.
// That save publishes its own change in a pass after it (the record tells
// that pass what showed the item), so this pass leaves the item alone
// rather than failing for everything after it.
util::Status GoneIsDone(util::Status st, const stor::ID& id) {
  if (st || !util::Is(st.error(), stor::ErrNotFound)) return st;
  log::Debug("item gone during the pass", {{"id", id.String()}, {"err", st.error()}});
  return {};
}

}  // namespace

unsigned DefaultImgWorkers() { return util::UsableCores(); }

Renderer::Renderer(stor::DB& db, stor::Time mod, stor::site::Site site, theme::Theme theme, unsigned img_workers)
    : db_(db),
      mod_(mod),
      cache_(lnk::ContentCache(theme.CSS + theme.JS)),
      theme_(std::move(theme)),
      img_workers_(img_workers),
      pool_(img_workers),
      site_(std::move(site)),
      dest_(CleanPath(site_.DestPath)),
      reserve_(site_.Reserve) {
  // The pool's workers take vips' place in using the cores; a renderer
  // without workers leaves vips its own threads. The setting is the
  // process's: it is made once here, never under a running upload.
  const unsigned cores = DefaultImgWorkers();
  const int threads = img_workers_ == 0 ? 0 : static_cast<int>(std::max(1u, cores / img_workers_));
  if (threads == 0 || vips_concurrency_get() != threads) vips_concurrency_set(threads);
}

void Renderer::SetSite(stor::site::Site site) {
  std::lock_guard lock(mu_);
  site_ = std::move(site);
  std::lock_guard dest_lock(dest_mu_);
  dest_ = CleanPath(site_.DestPath);
  reserve_ = site_.Reserve;
}

bool Renderer::Reserve() const {
  std::lock_guard lock(dest_mu_);
  return reserve_;
}

std::string Renderer::Dest() const {
  std::lock_guard lock(dest_mu_);
  return dest_;
}

stor::site::Site Renderer::Site() const {
  std::lock_guard lock(mu_);
  return site_;
}

Renderer::~Renderer() {
  // The work handed over and not begun is left: the next start's full
  // pass publishes it. The publisher goes first: its pass may start the
  // follow-up thread.
  {
    std::lock_guard lock(handed_mu_);
    handed_stop_ = true;
  }
  handed_cv_.notify_all();
  handed_done_cv_.notify_all();
  if (publisher_.joinable()) publisher_.join();
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  follow_cv_.notify_all();
  pass_in_cv_.notify_all();
  if (follower_.joinable()) follower_.join();
}

void Renderer::WaitSettled(std::unique_lock<std::mutex>& lock) {
  settled_cv_.wait(lock, [&] { return (later_.empty() && !following_) || stop_; });
}

void Renderer::WaitHandedOver() {
  std::unique_lock lock(handed_mu_);
  handed_done_cv_.wait(lock, [&] { return (handed_.empty() && !handing_) || handed_stop_; });
}

void Renderer::MarkWrittenCurrent() {
  Settle();
  std::unique_lock lock(mu_);
  same_second_.MarkCurrent();
}

void Renderer::Settle() {
  // The passes handed over may leave follow-up pages: those are waited for
  // after them.
  WaitHandedOver();
  std::unique_lock lock(mu_);
  WaitSettled(lock);
}

void Renderer::PublishLater(std::vector<HandedOver> work) {
  if (work.empty()) return;
  {
    std::lock_guard lock(handed_mu_);
    if (handed_stop_) return;
    handed_failure_.reset();
    for (auto& w : work) {
      pictures_left_ += w.pictures;
      handed_.push_back(std::move(w));
    }
    if (!publisher_.joinable()) publisher_ = std::thread([this] { Publisher(); });
  }
  handed_cv_.notify_all();
}

void Renderer::Publisher() {
  std::unique_lock lock(handed_mu_);
  while (true) {
    handed_cv_.wait(lock, [&] { return handed_stop_ || !handed_.empty(); });
    if (handed_stop_) return;
    HandedOver w = std::move(handed_.front());
    handed_.pop_front();
    handing_ = true;
    lock.unlock();
    // Through Website, so that it joins the console's passes asked
    // meanwhile rather than running beside them.
    util::Status st = Website(w.opts);
    if (!st) log::Warn(w.warn, {{"err", st.error()}});
    lock.lock();
    if (!st && !handed_failure_) handed_failure_ = ForOwner(st.error().text(), Dest());
    handing_ = false;
    pictures_left_ -= w.pictures;
    if (handed_.empty()) handed_done_cv_.notify_all();
  }
}

std::optional<std::string> Renderer::HandedOverFailure() const {
  std::lock_guard lock(handed_mu_);
  return handed_failure_;
}

util::Result<std::set<std::string>> Renderer::Unpublished() {
  WaitHandedOver();
  std::unique_lock lock(mu_);
  WaitSettled(lock);
  return UnpubFiles(db_, record_);
}

util::Status Renderer::Website(const Options& opts) {
  std::unique_lock lock(batch_mu_);
  if (next_ == nullptr) {
    next_ = std::make_shared<Batch>();
    next_->opts = opts;
  } else {
    next_->opts.Merge(opts);
  }
  const std::shared_ptr<Batch> mine = next_;
  batch_cv_.wait(lock, [&] { return mine->done || !passing_; });
  if (mine->done) return mine->result;
  // The first of the batch to get here runs its pass; whoever asks from
  // now on waits for the next one.
  passing_ = true;
  next_ = nullptr;
  lock.unlock();
  // Hands the result over on every way out, an exception included, so
  // that no caller waits for a pass that will never end.
  struct Handover {
    Renderer& r;
    Batch& batch;
    ~Handover() {
      std::lock_guard done(r.batch_mu_);
      batch.done = true;
      r.passing_ = false;
      r.batch_cv_.notify_all();
    }
  } handover{*this, *mine};
  mine->result = util::Fail(util::Error("render failed: the pass ended abnormally"));
  mine->result = Pass(mine->opts);
  return mine->result;
}

std::optional<std::string> Renderer::LastFailure() const {
  std::lock_guard lock(failure_mu_);
  return last_failure_;
}

Renderer::Activity Renderer::Busy() const {
  std::size_t pictures = 0;
  bool handing = false;
  {
    std::lock_guard handed(handed_mu_);
    pictures = pictures_left_;
    handing = handing_ || !handed_.empty();
  }
  // A pass or a follow-up batch holds mu_ for its whole run, so a lock
  // that cannot be had at once means one is writing.
  std::unique_lock lock(mu_, std::try_to_lock);
  if (!lock.owns_lock()) return {.writing = true, .pages_left = std::nullopt, .pictures_left = pictures};
  return {.writing = handing || !later_.empty(), .pages_left = later_.size(), .pictures_left = pictures};
}

void Renderer::SetLastFailure(std::optional<std::string> text) {
  std::lock_guard lock(failure_mu_);
  last_failure_ = std::move(text);
}

util::Status Renderer::Pass(const Options& opts) {
  ++passes_waiting_;
  std::unique_lock lock(mu_);
  --passes_waiting_;
  pass_in_cv_.notify_all();
  FeedNavs navs;
  const Env env{db_, site_, theme_, cache_, CleanPath(site_.DestPath), &navs, &record_.Menu, &same_second_};
  util::Status st = PassLocked(opts, env);
  SetLastFailure(st ? std::nullopt : std::optional(ForOwner(st.error().text(), env.dest)));
  if (st && opts.All()) {
    std::lock_guard handed(handed_mu_);
    handed_failure_.reset();
  }
  return st;
}

util::Status Renderer::PassLocked(const Options& opts, const Env& env) {
  ++passes_;
  const auto start = std::chrono::steady_clock::now();
  log::Info("Rendering...", {{"dest", env.dest}, opts.LogGrp()});
  published_.Begin(env.dest);
  const util::Defer save_published([this] { SavePublished(); });
  Failures failed;

  std::vector<ItemPtr> all;
  if (opts.Clean) all = TRY(Clean(env));
  std::vector<SharedItem> items;
  if (opts.Since.IsSet()) items = Share(TRY(util::Wrap(stor::item::FetchSince(db_, opts.Since), "render failed")));

  // What changed: the items saves named and those modified since, the
  // named ones that are gone and, when cleaning listed what exists, the
  // recorded ones that are gone.
  std::set<stor::ID> changed = IDs(items);
  std::vector<stor::ID> deleted;
  if (!opts.Changed.empty()) {
    std::set<stor::ID> wanted;
    for (const auto& id : opts.Changed) {
      if (!changed.contains(id)) wanted.insert(id);
    }
    auto named = Share(TRY(util::Wrap(stor::item::FetchIn(db_, wanted), "render failed")));
    for (const auto& item : named) wanted.erase(item->ID);
    changed.insert(opts.Changed.begin(), opts.Changed.end());
    deleted.assign(wanted.begin(), wanted.end());
    // Pages of one kind together, in the order a list of all items has them.
    items.insert(items.end(), named.begin(), named.end());
    std::stable_sort(items.begin(), items.end(),
                     [](const SharedItem& a, const SharedItem& b) { return a->Table() < b->Table(); });
  }
  const bool told = !items.empty() || !deleted.empty();
  if (opts.Clean && told) {
    std::set<stor::ID> exists;
    for (const auto& item : all) exists.insert(item->ID);
    for (const auto& id : record_.Known()) {
      if (!exists.contains(id) && !changed.contains(id)) deleted.push_back(id);
    }
    changed.insert(deleted.begin(), deleted.end());
  }
  std::set<stor::ID> site_shows = TRY(util::Wrap(SiteShows(), "render failed"));
  // Every page shows the menu: a feed added, renamed, moved or deleted
  // changes them all. The pages written from now on show the new one.
  std::vector<theme::MenuItem> menu = TRY(util::Wrap(FetchMenu(db_), "render failed"));
  const bool full = !told || Meets(changed, site_shows) || Meets(changed, record_.SiteShows) || menu != record_.Menu;
  // The sitemap holds the addresses and times of posts, feeds, tags and
  // files: a pass that saw none of them change or go leaves it as it is.
  const bool relist = full || !deleted.empty() ||
                      std::any_of(items.begin(), items.end(), [](const SharedItem& i) { return MayList(i->Table()); });

  if (full) {
    if (opts.Clean) {
      items = Share(std::move(all));
    } else {
      items = Share(TRY(util::Wrap(stor::item::FetchAll(db_), "render failed")));
    }
    record_.Clear();
    record_.SiteShows = std::move(site_shows);
    record_.Menu = std::move(menu);
    later_.clear();  // this pass writes them all
    // The page for missing addresses shows the site's frame, which may
    // name the changed items.
    published_.Note(env.dest + "/" + std::string(kNotFoundName));
    TRY(util::Wrap(WriteNotFound(env), "could not render site theme"));
    TRY(util::Wrap(RenderItems(env, items, failed), "site link render failed"));
  } else {
    record_.SiteShows = std::move(site_shows);
    // Before the changed items are rendered again, the record still tells
    // which pages showed them and which feeds they were in.
    std::set<stor::ID> showing = record_.Showing(changed);
    std::set<stor::ID> feeds;
    for (const auto& item : items) {
      if (item->Table() == "feed") feeds.insert(item->ID);
    }
    for (const auto& id : changed) {
      const Record::Page* page = record_.Find(id);
      if (page == nullptr) continue;
      if (page->Shows.Feed.IsSet()) feeds.insert(page->Shows.Feed);
      if (page->Item->Table() == "feed") feeds.insert(id);
    }
    for (const auto& id : deleted) record_.Forget(id);

    TRY(util::Wrap(RenderItems(env, items, failed), "site link render failed"));
    std::set<stor::ID> later;
    auto more = TRY(util::Wrap(Dependents(env, changed, showing, std::move(feeds), later), "render failed"));
    TRY(util::Wrap(RenderItems(env, more, failed), "site link render failed"));
    items.insert(items.end(), more.begin(), more.end());
    for (const auto& item : items) later_.erase(item->ID);
    if (!later.empty()) {
      later_.merge(later);
      if (!follower_.joinable()) follower_ = std::thread([this] { FollowUp(); });
      follow_cv_.notify_all();
    }
  }
  if (relist) TRY(RenderSitemap(env));
  LogCounts(items, std::chrono::steady_clock::now() - start);
  if (auto summary = failed.Summary()) return util::Fail(util::Wrap(*summary, "site link render failed"));
  return {};
}

util::Result<std::vector<ItemPtr>> Renderer::Clean(const Env& env) {
  TRY(util::Wrap(util::MkdirAll(env.dest, kDirMode), "could not create site destination directory"));
  for (const auto& f : ThemeFiles(env.dest)) published_.Note(f);
  TRY(util::Wrap(SiteTheme(env), "could not render site theme"));
  // With the reservation off its files are not kept, so cleaning takes
  // away those an earlier pass wrote.
  std::vector<std::string> reserve;
  if (env.site.Reserve) {
    reserve = ReserveFiles(env.dest);
    for (const auto& f : reserve) published_.Note(f);
    TRY(util::Wrap(WriteReserve(env), "could not render site theme"));
  }
  // Written once the items are; kept now, so that cleaning leaves it.
  std::vector<std::string> own = std::move(reserve);
  if (HasSitemap(env.site)) own.push_back(SitemapFile(env.dest));
  auto items = TRY(util::Wrap(stor::item::FetchAll(db_), "fetching items to render"));
  TRY(util::Wrap(RemoveStale(env.dest, published_, KeepSet(env.dest, items, own),
                             Guarded(db_.Path(), util::TmpDir())),
                 "cleaning destination directory failed"));
  return items;
}

util::Status Renderer::RenderSitemap(const Env& env) {
  if (!HasSitemap(env.site)) return {};
  published_.Note(SitemapFile(env.dest));
  return util::Wrap(WriteSitemap(env), fmt::format("could not render {}", kSitemapLink));
}

void Renderer::SavePublished() {
  if (auto st = published_.Save(); !st) log::Error("failed to save the list of published paths", {{"err", st.error()}});
}

util::Result<std::vector<SharedItem>> Renderer::Dependents(const Env& env, const std::set<stor::ID>& changed,
                                                           const std::set<stor::ID>& showing_before,
                                                           std::set<stor::ID> feeds, std::set<stor::ID>& later) {
  // Written now: the pages that list a changed post (feeds, tags) and the
  // posts next to it (their previous/next links). Every other post page
  // that shows a change (its feed's link, the first and latest post's
  // links, a reference in its text) follows the pass.
  std::set<stor::ID> want;
  // The changed posts are rendered by now: the record holds where they are.
  for (const auto& id : changed) {
    const Record::Page* page = record_.Find(id);
    if (page == nullptr) continue;
    if (page->Shows.Feed.IsSet()) {
      want.insert(page->Shows.Feed);
      feeds.insert(page->Shows.Feed);
    }
    want.insert(page->Shows.Tags.begin(), page->Shows.Tags.end());
  }
  std::set<stor::ID> near, far;
  for (const auto& feed : feeds) TRY(NavChanged(env, feed, near, far));
  want.merge(near);
  for (const auto& id : showing_before) {
    const Record::Page* page = record_.Find(id);
    const bool next_to_change = page != nullptr && page->Shows.Nav &&
                                (changed.contains(page->Shows.Nav->Prev) || changed.contains(page->Shows.Nav->Next));
    if (page != nullptr && page->Item->Table() == "post" && !next_to_change) {
      later.insert(id);
    } else {
      want.insert(id);
    }
  }
  later.merge(far);
  for (const auto& id : changed) {
    want.erase(id);
    later.erase(id);
  }
  for (const auto& id : want) later.erase(id);

  std::vector<SharedItem> out;
  out.reserve(want.size());
  for (const auto& id : want) {
    if (const Record::Page* page = record_.Find(id)) {
      out.push_back(page->Item);
      continue;
    }
    auto item = stor::item::FetchByID(db_, id);
    if (!item) {
      if (util::Is(item.error(), stor::ErrNotFound)) continue;
      return util::Fail(item.error());
    }
    out.emplace_back(std::move(*item));
  }
  // Pages of one kind together, in the order a list of all items has them.
  std::stable_sort(out.begin(), out.end(), [](const SharedItem& a, const SharedItem& b) { return a->Table() < b->Table(); });
  return out;
}

util::Status Renderer::NavChanged(const Env& env, const stor::ID& feed, std::set<stor::ID>& near,
                                  std::set<stor::ID>& far) {
  const auto& ctrls = *TRY(FeedCtrls(env, feed));
  for (const auto& [id, c] : ctrls) {
    const Record::Page* page = record_.Find(id);
    const NavIDs now = NavIDs::Of(c);
    if (page == nullptr || page->Shows.Feed != feed || !page->Shows.Nav) {
      near.insert(id);
    } else if (page->Shows.Nav->Prev != now.Prev || page->Shows.Nav->Next != now.Next) {
      near.insert(id);
    } else if (*page->Shows.Nav != now) {
      far.insert(id);
    }
  }
  for (const auto& id : record_.WithNav(feed)) {
    if (!ctrls.contains(id)) near.insert(id);
  }
  return {};
}

void Renderer::FollowUp() {
  // Small batches keep the pass mutex free for the console's own passes.
  constexpr std::size_t kBatch = 16;
  FeedNavs navs;
  std::uint64_t navs_after = 0;  // passes_ when navs began to be read
  std::unique_lock lock(mu_);
  while (true) {
    follow_cv_.wait(lock, [&] { return stop_ || !later_.empty(); });
    if (stop_) return;
    if (navs_after != passes_) {
      navs.clear();
      navs_after = passes_;
    }
    std::vector<stor::ID> ids;
    while (!later_.empty() && ids.size() < kBatch) ids.push_back(later_.extract(later_.begin()).value());
    following_ = true;
    auto st = FollowUpBatch(std::move(ids), navs);
    following_ = false;
    if (!st) log::Warn("failed to render pages that show a change", {{"err", st.error()}});
    if (later_.empty()) {
      navs.clear();
      settled_cv_.notify_all();
    }
    // A pass waiting for the mutex has it before the next batch: the wait
    // ends once every pass that was waiting got in (and, the mutex being
    // taken back, has ended).
    pass_in_cv_.wait(lock, [&] { return passes_waiting_ == 0 || stop_; });
  }
}

util::Status Renderer::FollowUpBatch(std::vector<stor::ID> ids, FeedNavs& navs) {
  const Env env{db_, site_, theme_, cache_, CleanPath(site_.DestPath), &navs, &record_.Menu, &same_second_};
  published_.Begin(env.dest);
  const util::Defer save_published([this] { SavePublished(); });
  std::vector<SharedItem> items;
  for (const auto& id : ids) {
    auto item = stor::item::FetchByID(db_, id);
    if (!item) {
      if (util::Is(item.error(), stor::ErrNotFound)) continue;  // deleted meanwhile
      return util::Fail(item.error());
    }
    items.emplace_back(std::move(*item));
  }
  Failures failed;
  TRY(RenderItems(env, items, failed));
  if (auto summary = failed.Summary()) return util::Fail(*summary);
  return {};
}

util::Result<std::set<stor::ID>> Renderer::SiteShows() {
  auto refs = TRY(Refs(db_, stor::ID::Unset, "site", {site_.Header, site_.Footer}));
  std::set<stor::ID> out;
  for (const auto& r : refs) out.insert(r.Dst);
  return out;
}

util::Status Renderer::RenderItems(const Env& env, const std::vector<SharedItem>& items, Failures& failed) {
  Watermarks marks(db_);
  for (const auto& item : items) {
    published_.NoteItem(*item);
    // An unsound link of the owner's is left out of Links; the rest of the
    // item is published, and the item reported.
    if (auto st = item->CheckLink(); !st) failed.Add(*item, st.error());
    std::optional<std::string> page;  // the item's page, rendered once for all its page links
    std::shared_ptr<Master> master;   // the item's picture, read once for all its variants
    Shown shown;
    util::Status written;
    for (const auto& l : item->Links().Slice()) {
      switch (l->kind()) {
        case lnk::Kind::Img: {
          auto img = std::static_pointer_cast<const lnk::Img>(l);
          if (!master || master->ID() != img->ID()) master = std::make_shared<Master>(img->ID());
          // Each job holds the master, which goes with the last of them. A
          // variant that fails is its picture's failure, not the pass's.
          pool_.Submit([&env, &marks, &failed, item, img, master] {
            if (auto st = GoneIsDone(WriteImg(env, *img, marks, *master), img->ID()); !st) failed.Add(*item, st.error());
            return util::Status{};
          });
          break;
        }
        case lnk::Kind::Page: written = WritePage(env, *l, page, &shown); break;
        case lnk::Kind::RSS: written = WriteRSS(env, *l, &shown); break;
        default: written = RenderLink(env, *l, marks);
      }
      if (!written) break;
    }
    if (!written) {
      // Not recorded: the record keeps what its pages showed.
      if (auto st = GoneIsDone(written, item->ID); !st) failed.Add(*item, st.error());
      continue;
    }
    const stor::Table& tbl = item->Table();
    if (tbl == "post" || tbl == "feed" || tbl == "tag") record_.Put(item, std::move(shown));
  }
  return pool_.Wait();
}

util::Result<std::unique_ptr<Renderer>> NewRenderer(stor::DB& db, theme::Theme theme) {
  auto site = TRY(util::Wrap(stor::site::Fetch(db), "failed to load site for new renderer"));
  return std::make_unique<Renderer>(db, stor::Time::Now(), std::move(site), std::move(theme));
}

}  // namespace render
