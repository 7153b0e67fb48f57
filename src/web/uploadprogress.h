// What the console knows of the multi-file uploads under way, so that the
// page that sent one can show each file's state while the request runs.
// The page names its upload with a token of its own choosing; the state is
// kept for the most recent uploads only (kKept), so memory stays bounded
// whatever the pages send.
//
// Thread-safe.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

class UploadProgress {
 public:
  enum class State { Waiting, Converting, Stored, Failed };
  struct File {
    std::string name;
    State state = State::Waiting;
    std::string text;  // why it failed
  };
  struct Snapshot {
    std::vector<File> files;
    bool done = false;  // the request has answered
  };

  static constexpr std::size_t kKept = 16;

  // Whether a page's token is acceptable: 16 to 64 ASCII letters, digits,
  // '-' or '_'.
  static bool ValidToken(std::string_view token);

  // Starts the record of token's upload with its files, all waiting; an
  // earlier record of the same token is replaced, and the oldest record
  // goes when more than kKept are held.
  void Begin(const std::string& token, const std::vector<std::string>& names);
  // Sets the state of the index-th file; nothing when the record is gone.
  void Set(const std::string& token, std::size_t index, State state, std::string text = "");
  // Marks the upload as answered.
  void End(const std::string& token);
  std::optional<Snapshot> Get(const std::string& token) const;

  static std::string_view StateName(State s);

 private:
  mutable std::mutex mu_;
  std::map<std::string, Snapshot, std::less<>> uploads_;
  std::deque<std::string> order_;  // the tokens of uploads_, oldest first
};

}  // namespace web
