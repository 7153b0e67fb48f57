/*
 * Keeps the progress of recent uploads in a map by token, next to a queue of the same tokens that
 * decides which record is dropped first. Begin makes a record, Set and End change it and Get reads
 * it, each under the one mutex. Set and End ignore an unknown token, so an upload whose record was
 * dropped can still run to its end.
 */
#include "web/uploadprogress.h"

#include <algorithm>

namespace web {

namespace {

// A file's name as the page shows it: the browser's own choice, cut short.
constexpr std::size_t kMaxName = 255;

}  // namespace

bool UploadProgress::ValidToken(std::string_view token) {
  if (token.size() < 16 || token.size() > 64) return false;
  return std::all_of(token.begin(), token.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

void UploadProgress::Begin(const std::string& token, const std::vector<std::string>& names) {
  Snapshot snap;
  snap.files.reserve(names.size());
  for (const auto& n : names) snap.files.push_back({n.substr(0, kMaxName), State::Waiting, ""});
  std::lock_guard lock(mu_);
  // The token must leave the queue as well; a leftover entry would later evict the new record too
  // early.
  if (uploads_.erase(token) > 0) order_.erase(std::find(order_.begin(), order_.end(), token));
  uploads_.emplace(token, std::move(snap));
  order_.push_back(token);
  // With kKept at 16, a seventeenth token pushes out the first.
  while (order_.size() > kKept) {
    uploads_.erase(order_.front());
    order_.pop_front();
  }
}

void UploadProgress::Set(const std::string& token, std::size_t index, State state, std::string text) {
  std::lock_guard lock(mu_);
  auto it = uploads_.find(token);
  if (it == uploads_.end() || index >= it->second.files.size()) return;
  it->second.files[index].state = state;
  it->second.files[index].text = std::move(text);
}

void UploadProgress::End(const std::string& token) {
  std::lock_guard lock(mu_);
  if (auto it = uploads_.find(token); it != uploads_.end()) it->second.done = true;
}

std::optional<UploadProgress::Snapshot> UploadProgress::Get(const std::string& token) const {
  std::lock_guard lock(mu_);
  auto it = uploads_.find(token);
  if (it == uploads_.end()) return std::nullopt;
  // Returns a copy, so the caller can read it after the lock is released while Set goes on
  // changing the record.
  return it->second;
}

std::string_view UploadProgress::StateName(State s) {
  switch (s) {
    case State::Waiting: return "waiting";
    case State::Converting: return "converting";
    case State::Stored: return "stored";
    case State::Failed: return "failed";
  }
  return "";
}

}  // namespace web
