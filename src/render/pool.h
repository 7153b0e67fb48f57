// A fixed set of worker threads for the jobs of one pass, fed through a
// bounded queue: Submit blocks while the queue is full, so the work in
// flight, and the memory it holds, does not grow with the number of jobs.
// The first failure is kept; jobs submitted or still queued after it are
// dropped.
//
// Submit, Failed and Wait are called by the one thread that owns the pool.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "util/error.h"

namespace render {

class WorkPool {
 public:
  using Job = std::function<util::Status()>;

  // workers threads and a queue of as many jobs; with 0 workers every job
  // runs on the submitting thread, inside Submit.
  explicit WorkPool(unsigned workers);
  // Drops the queued jobs and waits for the running ones.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  void Submit(Job job);
  // The first failure of a finished job, if any, without waiting.
  std::optional<util::Error> Failed() const;
  // Waits until every submitted job has finished or was dropped; the first
  // failure since the last Wait, if any. The pool can then be used again.
  util::Status Wait();

 private:
  void Work();
  void Finish(const util::Status& st);  // with mu_ held

  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable job_ready_;   // a job was queued, or the pool stops
  std::condition_variable room_;        // the queue has room, or a job finished
  std::deque<Job> queue_;
  std::size_t busy_ = 0;                // jobs being run
  bool stop_ = false;
  std::optional<util::Error> failed_;
  std::vector<std::thread> threads_;
};

}  // namespace render
