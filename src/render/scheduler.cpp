#include "render/scheduler.h"

#include <chrono>

#include "render/changes.h"
#include "util/log/log.h"

namespace render {

namespace {

namespace log = util::log;

// How long to wait before trying again after the database failed.
constexpr std::chrono::seconds kRetry{60};

// The posts published in (:from, :to] take the moment as their
// modification time (their triggers also mark their feeds and the texts
// that refer to them), which the sitemap gives as the time their pages
// changed. Which pages show them is the renderer's to find.
constexpr const char* kMarkPosts = "UPDATE post SET pub = pub WHERE pub > :from AND pub <= :to";

}  // namespace

// Destroying a joinable std::thread would terminate the process.
Scheduler::~Scheduler() { Stop(); }

void Scheduler::Start() {
  std::lock_guard lock(mu_);
  if (thread_.joinable()) return;
  // Cleared so that Start works again after Stop.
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
  // Joined without mu_, which Run needs in order to see stop_ and return.
  if (thread_.joinable()) thread_.join();
}

void Scheduler::Run() {
  std::int64_t checked = stor::Time::Now().Unix();
  std::unique_lock lock(mu_);
  while (!stop_) {
    // Cleared before the query, so a Reread arriving while the lock is free stays set and ends the
    // next wait at once.
    reread_ = false;
    lock.unlock();
    const std::int64_t now = stor::Time::Now().Unix();
    if (auto st = Publish(checked, now); !st) log::Warn("failed to render scheduled posts", {{"err", st.error()}});
    // Ranges adjoin: (100, 160] is followed by one from 160, and NextPub looks past 160, so a post
    // at 160 counts once.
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
  std::set<stor::ID> due = TRY(Due(db_, from, to));
  if (due.empty()) return {};

  TRY(db_.Exec(kMarkPosts, {{":from", from}, {":to", to}}));
  log::Info("Publishing scheduled posts", {{"posts", static_cast<std::int64_t>(due.size())}});
  TRY(renderer_.Website(Options{.Changed = std::move(due)}));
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
  // min over no rows yields one NULL row, which leaves next empty rather than failing.
  TRY(db_.QueryRow("SELECT min(pub) FROM post WHERE pub > ?", {now}).Scan(next));
  return next;
}

}  // namespace render
