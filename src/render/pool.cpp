/*
 * Runs jobs from a bounded queue on worker threads. Submit queues a job, Work pops it and runs it
 * unlocked, and Finish keeps the first error and wakes whoever waits on room_. Wait closes a round
 * of submissions by handing out that error and clearing it.
 */
#include "render/pool.h"

#include <utility>

namespace render {

WorkPool::WorkPool(unsigned workers) : capacity_(workers) {
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
}

WorkPool::~WorkPool() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    queue_.clear();
  }
  job_ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkPool::Submit(Job job) {
  if (threads_.empty()) {
    if (failed_) return;
    util::Status st = job();
    std::lock_guard lock(mu_);
    Finish(st);
    return;
  }
  std::unique_lock lock(mu_);
  // A failure ends the wait too, since the job would then be dropped.
  room_.wait(lock, [&] { return queue_.size() < capacity_ || failed_; });
  if (failed_) return;
  queue_.push_back(std::move(job));
  job_ready_.notify_one();
}

std::optional<util::Error> WorkPool::Failed() const {
  std::lock_guard lock(mu_);
  return failed_;
}

util::Status WorkPool::Wait() {
  std::unique_lock lock(mu_);
  room_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
  // The failure is this round's; the pool takes jobs again after it.
  if (auto failed = std::exchange(failed_, std::nullopt)) return util::Fail(*failed);
  return {};
}

void WorkPool::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    job_ready_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping
    Job job = std::move(queue_.front());
    queue_.pop_front();
    // Counted before the mutex is released, or Wait could see an empty queue and no busy worker
    // while this job still runs.
    ++busy_;
    lock.unlock();
    util::Status st = job();
    job = nullptr;  // release what the job holds before the next one starts
    lock.lock();
    --busy_;
    Finish(st);
  }
}

void WorkPool::Finish(const util::Status& st) {
  if (!st && !failed_) {
    failed_ = st.error();
    queue_.clear();
  }
  room_.notify_all();
}

}  // namespace render
