/*
 * Keeps the log as text that is read whole and, on an append, written back whole. Both paths share
 * one line splitter, but only reading parses, from the last line to the first. An append carries
 * old lines over unparsed, so an unreadable one still counts toward the limit, and a failed read
 * ends it before anything is written.
 */
#include "deploy/history.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "deploy/privatefile.h"

namespace deploy {

namespace {

using json = nlohmann::json;

std::string Line(const HistoryEntry& e) {
  return json{{"time", e.Time},       {"target", e.TargetID}, {"name", e.TargetName}, {"ok", e.OK},
              {"reason", e.Reason},   {"sent", e.Sent},       {"bytes", e.Bytes},     {"deleted", e.Deleted},
              {"kept", e.Kept},       {"foreign", e.Foreign}}
      .dump();
}

// A missing key or a wrong type throws and gives false. Fields read before that stay set in e, so
// the caller must drop e on false.
bool Parse(std::string_view line, HistoryEntry& e) {
  try {
    const json j = json::parse(line);
    e.Time = j.at("time").get<std::int64_t>();
    e.TargetID = j.at("target").get<std::string>();
    e.TargetName = j.at("name").get<std::string>();
    e.OK = j.at("ok").get<bool>();
    e.Reason = j.at("reason").get<std::string>();
    e.Sent = j.at("sent").get<std::uint64_t>();
    e.Bytes = j.at("bytes").get<std::uint64_t>();
    e.Deleted = j.at("deleted").get<std::uint64_t>();
    e.Kept = j.at("kept").get<std::uint64_t>();
    e.Foreign = j.at("foreign").get<std::uint64_t>();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The file's lines, oldest first.
util::Result<std::vector<std::string>> Lines(const std::string& path) {
  auto bytes = ReadPrivate(path, kMaxHistoryFile);
  if (!bytes) return util::Fail(util::Wrap(bytes.error(), "could not read the deploy log"));
  std::vector<std::string> out;
  std::string_view text = *bytes;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    // Blank lines are skipped, and a last line without a newline is kept, since substr with npos
    // takes the rest.
    if (nl != 0) out.emplace_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

}  // namespace

std::string HistoryPath(const std::string& targets_path) {
  std::string base = targets_path;
  if (base.ends_with(".targets.json")) base.resize(base.size() - std::string_view(".targets.json").size());
  return base + ".deploys.log";
}

util::Result<std::vector<HistoryEntry>> ReadHistory(const std::string& path) {
  const auto lines = TRY(Lines(path));
  std::vector<HistoryEntry> out;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    HistoryEntry e;
    if (Parse(*it, e)) out.push_back(std::move(e));
  }
  return out;
}

util::Status AppendHistory(const std::string& path, const HistoryEntry& e) {
  auto lines = TRY(Lines(path));
  lines.push_back(Line(e));
  // With 500 lines on file the new one makes 501, so drop is 1; the comparison keeps the unsigned
  // subtraction from wrapping.
  const size_t drop = lines.size() > kMaxHistory ? lines.size() - kMaxHistory : 0;
  std::string text;
  for (size_t i = drop; i < lines.size(); ++i) text += lines[i] + "\n";
  return WritePrivate(path, text);
}

}  // namespace deploy
