// Publishes scheduled posts when their time comes. A post whose
// publication time lies in the future is saved and rendered like any other,
// but the pages that list published posts do not show it yet; nothing
// else would render them again at that moment.
//
// The scheduler's thread sleeps until the earliest future publication time,
// hands the posts that became published to an incremental pass as changed
// (the renderer finds what shows them: their feed and its posts, whose
// navigation names the newest post, their tags and what refers to them),
// and sleeps again.
//
// Thread safety: Reread and Stop may be called from any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "render/renderer.h"
#include "stor/db.h"
#include "stor/time.h"
#include "util/error.h"

namespace render {

class Scheduler {
 public:
  Scheduler(Renderer& renderer, stor::DB& db) : renderer_(renderer), db_(db) {}
  // Stops the thread.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Starts the thread; publications up to now count as already rendered.
  void Start();
  // Makes the thread read the publication times again (after a save).
  void Reread();
  // Ends the thread, waiting for a running pass to finish.
  void Stop();
  // Called on the scheduler's thread after each pass that published posts
  // that came due; null for none.
  void OnPublished(std::function<void()> f);

 private:
  void Run();
  // Renders the posts published in (from, to] and what shows them.
  util::Status Publish(std::int64_t from, std::int64_t to);
  // The earliest publication time after now, if any.
  util::Result<std::optional<std::int64_t>> NextPub(std::int64_t now);

  Renderer& renderer_;
  stor::DB& db_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool reread_ = false;
  std::function<void()> on_published_;
  std::thread thread_;
};

}  // namespace render
