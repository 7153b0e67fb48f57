#include "render/scheduler.h"

#include <chrono>

#include "util/log/log.h"

namespace render {

namespace {

namespace log = util::log;

// How long to wait before trying again after the database failed.
constexpr std::chrono::seconds kRetry{60};

// The posts published in (:from, :to]: their own triggers mark each post,
// its feed and the items that refer to it.
constexpr const char* kMarkPosts = "UPDATE post SET pub = pub WHERE pub > :from AND pub <= :to";
// Their tags, and the other posts of their feeds, whose navigation now
// names a newer post.
constexpr const char* kMarkShowing =
    "UPDATE item SET mod = unixepoch() WHERE id IN ("
    " SELECT tag_id FROM post_tag WHERE post_id IN (SELECT id FROM post WHERE pub > :from AND pub <= :to)"
    " UNION"
    " SELECT id FROM post WHERE feed_id IN (SELECT feed_id FROM post WHERE pub > :from AND pub <= :to))";

}  // namespace

Scheduler::~Scheduler() { Stop(); }

void Scheduler::Start() {
  std::lock_guard lock(mu_);
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void Scheduler::Reread() {
  {
    std::lock_guard lock(mu_);
    reread_ = true;
  }
  wake_.notify_all();
}

void Scheduler::Stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Scheduler::Run() {
  std::int64_t checked = stor::Time::Now().Unix();
  std::unique_lock lock(mu_);
  while (!stop_) {
    reread_ = false;
    lock.unlock();
    const std::int64_t now = stor::Time::Now().Unix();
    if (auto st = Publish(checked, now); !st) log::Warn("failed to render scheduled posts", {{"err", st.error()}});
    checked = now;
    auto next = NextPub(now);
    lock.lock();

    auto woken = [&] { return stop_ || reread_; };
    if (!next) {
      log::Error("failed to read publication times", {{"err", next.error()}});
      wake_.wait_for(lock, kRetry, woken);
    } else if (*next) {
      const std::chrono::system_clock::time_point at{std::chrono::seconds(**next)};
      wake_.wait_until(lock, at, woken);
    } else {
      wake_.wait(lock, woken);
    }
  }
}

util::Status Scheduler::Publish(std::int64_t from, std::int64_t to) {
  if (to <= from) return {};
  std::int64_t due = 0;
  TRY(db_.QueryRow("SELECT count(*) FROM post WHERE pub > ? AND pub <= ?", {from, to}).Scan(due));
  if (due == 0) return {};

  const stor::Time since = stor::Time::Now();
  auto tx = TRY(db_.Begin());
  TRY(tx.Exec(kMarkPosts, {{":from", from}, {":to", to}}));
  TRY(tx.Exec(kMarkShowing, {{":from", from}, {":to", to}}));
  TRY(tx.Commit());
  log::Info("Publishing scheduled posts", {{"posts", due}});
  TRY(renderer_.Website(Options{.Since = since}));
  std::function<void()> told;
  {
    std::lock_guard lock(mu_);
    told = on_published_;
  }
  if (told) told();
  return {};
}

void Scheduler::OnPublished(std::function<void()> f) {
  std::lock_guard lock(mu_);
  on_published_ = std::move(f);
}

util::Result<std::optional<std::int64_t>> Scheduler::NextPub(std::int64_t now) {
  std::optional<std::int64_t> next;
  TRY(db_.QueryRow("SELECT min(pub) FROM post WHERE pub > ?", {now}).Scan(next));
  return next;
}

}  // namespace render
