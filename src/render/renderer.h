// The renderer: writes the public website into the destination folder that
// the site settings name, item by item, each link of an item to one file.
//
// Thread safety: a Renderer is shared by every request of the console. One
// mutex serialises whole passes and the replacement of the site settings,
// so two passes never write the same files at once and a pass sees one set
// of settings from start to end. Within a pass, image variants are made on
// a pool of worker threads; everything else runs on the caller's thread in
// the order of the item list.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "render/env.h"
#include "render/failures.h"
#include "render/manifest.h"
#include "render/options.h"
#include "render/pool.h"
#include "render/record.h"
#include "stor/db.h"
#include "stor/item/item.h"
#include "stor/site/site.h"
#include "stor/time.h"
#include "theme/theme.h"
#include "util/error.h"

namespace render {

// One image worker per core that the process may run on.
unsigned DefaultImgWorkers();

class Renderer {
 public:
  // img_workers 0 makes image variants on the pass's own thread.
  Renderer(stor::DB& db, stor::Time mod, stor::site::Site site, theme::Theme theme,
           unsigned img_workers = DefaultImgWorkers());
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // One publishing pass. Clean first deletes what earlier passes wrote and
  // no item produces any more (nothing else: see Manifest) and writes the
  // theme files. Changed limits the pass to the items saves name (those
  // that no longer exist count as deleted), Since to the items modified at
  // or after its second; with neither, the pass takes every item. An
  // incremental pass also renders every page that shows, or showed, a
  // changed item or one deleted (named, or found when cleaning): its tags'
  // and feeds' pages and RSS, the posts whose navigation names it, and the
  // pages whose texts refer to it; every page when the site's header or
  // footer does, or when the site menu (render/menu.h) is not the one the
  // pages were written with. The record of what each written page shows is
  // the one answer to which pages those are. The destination then holds
  // what a full pass would write.
  //
  // An item that fails (its link breaks the rules of lnk::Valid, its page
  // or file cannot be written, its picture does not decode, ...) keeps
  // what it had published and is logged; the pass goes on with the next
  // one and fails at the end with "site link render failed: could not
  // publish ..." (Failures::Summary). An item's unsound link is never
  // written, but its other links are. Any other failure stops the pass,
  // leaving the files written so far: "could not create site destination
  // directory: <cause>", "could not render site theme: <cause>",
  // "fetching items to render: <cause>", "cleaning destination directory
  // failed: <cause>", "render failed: <cause>", "could not render
  // /sitemap.xml: <cause>".
  //
  // The sitemap (render/sitemap.h) is written after the items, by every
  // pass that renders everything and by every incremental pass in which a
  // post, feed, tag or file changed or went; the cleaning step keeps it
  // while the site has a URL.
  //
  // An incremental pass writes the changed items, the feed and tag pages
  // that list them and the posts next to them; the other post pages that
  // show a change (every post of a feed links the feed and names its first
  // and latest post, with cache tokens that move with them) are written
  // shortly after by a follow-up thread, a few at a time between the
  // console's own passes, so that a save on a large feed is published at
  // once and the rest follows. Settle waits for them.
  //
  // Callers that ask while a pass runs wait for it together, and then one
  // pass serves them all (Options::Merge: every item when one asked for
  // all, else the earliest Since and every Changed asked; it cleans when
  // one asked to), and each caller gets its result. Every caller's change
  // was committed before it asked, so that pass sees all of them; eight
  // saves at once cost two passes, not eight in a row.
  util::Status Website(const Options& opts);

  // Publishing handed over by a request that answers before it is done:
  // each entry is one pass (as Website), run in the order given on a
  // thread of the renderer after the passes handed over before. pictures
  // is how many pictures the entry's pass publishes (for Busy); a failed
  // pass is logged at warning level with warn and kept for
  // HandedOverFailure.
  struct HandedOver {
    Options opts;
    std::size_t pictures = 0;
    std::string warn;
  };
  void PublishLater(std::vector<HandedOver> work);

  // Waits until the work handed over and the follow-up pages are written.
  void Settle();

  // For a clean stop, when nothing can ask for a pass any more: waits as
  // Settle does, then moves the time of the pictures and files written in
  // their item's own second to now, so that the next start keeps them
  // (render/samesecond.h).
  void MarkWrittenCurrent();

  // The files of the destination that only drafts and posts scheduled for
  // later own (UnpubFiles), as the pages written so far show them: what a
  // deploy and the zip export leave out. Waits for a running pass and the
  // follow-up pages. Failure: that of UnpubFiles.
  util::Result<std::set<std::string>> Unpublished();
  ~Renderer();

  // What the last pass that ended could not do, as the console shows it to
  // the owner (ForOwner: without the machine's paths); nothing when that
  // pass succeeded or none ran. Does not wait for a running pass.
  std::optional<std::string> LastFailure() const;

  // What the renderer is doing, as the console shows it: whether a pass or
  // a batch of follow-up pages is being written, and how many follow-up
  // pages wait (nullopt while a pass or batch holds them). Never waits.
  // pictures_left counts the pictures of the work handed over
  // (PublishLater) not yet published; it is known even while a pass runs.
  struct Activity {
    bool writing = false;
    std::optional<std::size_t> pages_left;
    std::size_t pictures_left = 0;
  };
  Activity Busy() const;

  // The failure of a pass handed over by the last PublishLater, as the
  // console shows it to the owner (ForOwner); the first one when several
  // failed. Work handed over later forgets it, and so does a pass of every
  // item that succeeds (it wrote everything again). Never waits.
  std::optional<std::string> HandedOverFailure() const;

  // Replaces the settings; waits for a running pass to end.
  void SetSite(stor::site::Site site);
  // A copy of the settings in force.
  stor::site::Site Site() const;
  // The cleaned destination of the settings in force. Unlike Site, it does
  // not wait for a running pass (the preview asks on every request).
  std::string Dest() const;
  // Whether the settings in force reserve the works against text and data
  // mining; does not wait for a running pass either.
  bool Reserve() const;

  const theme::Theme& Theme() const { return theme_; }
  stor::Time Mod() const { return mod_; }
  const std::string& Cache() const { return cache_; }

 private:
  // The callers waiting for one pass, and what they asked together.
  struct Batch {
    Options opts;
    bool done = false;
    util::Status result;
  };
  // One pass with opts, keeping its failure for LastFailure; the body of
  // Website.
  util::Status Pass(const Options& opts);
  // Waits, with mu_ held through lock, until the follow-up has nothing
  // left to write (or the renderer stops).
  void WaitSettled(std::unique_lock<std::mutex>& lock);
  // The pass itself, with mu_ held.
  util::Status PassLocked(const Options& opts, const Env& env);
  util::Result<std::vector<stor::item::ItemPtr>> Clean(const Env& env);
  // Writes the sitemap when the site has one, noting it as published.
  util::Status RenderSitemap(const Env& env);
  // Writes the manifest when it changed; a failure is logged.
  void SavePublished();
  // Renders each item's links in order and records what its pages show;
  // an item that fails goes into failed and is not recorded.
  util::Status RenderItems(const Env& env, const std::vector<SharedItem>& items, Failures& failed);
  // After the modified items of an incremental pass were rendered: the
  // pages that show what changed (recorded before), the feeds and tags that
  // now list a changed post, and the posts of the affected feeds whose
  // navigation changed, less those already rendered.
  // The post pages that may follow the pass go into later instead.
  util::Result<std::vector<SharedItem>> Dependents(const Env& env, const std::set<stor::ID>& changed,
                                                   const std::set<stor::ID>& showing_before,
                                                   std::set<stor::ID> feeds, std::set<stor::ID>& later);
  // The follow-up thread: writes the pages in later_, a batch per turn of
  // the pass mutex. The feeds' navigation read for one batch serves the
  // next ones until a pass runs in between (which may have changed it, and
  // records what it finds changed against what the batches wrote) or the
  // pages are all written.
  void FollowUp();
  util::Status FollowUpBatch(std::vector<stor::ID> ids, FeedNavs& navs);
  void SetLastFailure(std::optional<std::string> text);
  // The thread that runs the work handed over, one entry at a time.
  void Publisher();
  // Waits until the work handed over so far is done (or the renderer stops).
  void WaitHandedOver();
  // The posts of feed whose navigation differs from the recorded one: in
  // near when their previous or next post changed (or they are new to the
  // record), in far when only the first or latest did.
  util::Status NavChanged(const Env& env, const stor::ID& feed, std::set<stor::ID>& near, std::set<stor::ID>& far);
  // What the site's header and footer refer to.
  util::Result<std::set<stor::ID>> SiteShows();

  // Callers of Website waiting for the next pass; guarded by batch_mu_.
  std::mutex batch_mu_;
  std::condition_variable batch_cv_;  // a pass ended
  std::shared_ptr<Batch> next_;       // asked after the running pass began
  bool passing_ = false;              // a batch's pass is running

  stor::DB& db_;
  const stor::Time mod_;
  const std::string cache_;  // the theme files' token: lnk::ContentCache of their bytes
  const theme::Theme theme_;
  const unsigned img_workers_;
  mutable std::mutex mu_;  // held by a pass and by SetSite
  // Writes the picture variants of every pass and follow-up batch, one at a
  // time; used with mu_ held.
  WorkPool pool_;
  stor::site::Site site_;
  Record record_;  // what the pages written so far show; guarded by mu_
  SameSecond same_second_;  // outputs written in their item's own second
  Manifest published_;  // what the passes wrote into the destination; guarded by mu_
  mutable std::mutex dest_mu_;
  std::string dest_;  // CleanPath(site_.DestPath); guarded by dest_mu_
  bool reserve_;      // site_.Reserve; guarded by dest_mu_

  // Follow-up pages; guarded by mu_.
  std::uint64_t passes_ = 0;  // passes begun
  std::set<stor::ID> later_;
  bool following_ = false;  // a batch is being written
  // Passes waiting for mu_: the follow-up thread lets them in before its
  // next batch and waits until they have had it (not guarded: counted
  // before the pass asks for mu_; lowered with mu_ held).
  std::atomic<int> passes_waiting_ = 0;
  std::condition_variable pass_in_cv_;  // a waiting pass got mu_
  bool stop_ = false;
  std::condition_variable follow_cv_;  // later_ filled, or stop_
  std::condition_variable settled_cv_;  // later_ emptied
  std::thread follower_;

  mutable std::mutex failure_mu_;  // not mu_: reading it never waits for a pass
  std::optional<std::string> last_failure_;

  // Work handed over; guarded by handed_mu_, never held through a pass, so
  // that handing over and Busy never wait for one.
  mutable std::mutex handed_mu_;
  std::deque<HandedOver> handed_;
  bool handing_ = false;                // an entry's pass is running
  std::size_t pictures_left_ = 0;       // of the entries queued and running
  std::optional<std::string> handed_failure_;
  bool handed_stop_ = false;
  std::condition_variable handed_cv_;       // handed_ filled, or handed_stop_
  std::condition_variable handed_done_cv_;  // handed_ emptied and none running
  std::thread publisher_;
};

// A renderer created now with the stored settings. Failure: "failed to load
// site for new renderer: <cause>".
util::Result<std::unique_ptr<Renderer>> NewRenderer(stor::DB& db, theme::Theme theme);

}  // namespace render
