/*
 * Sorts one log line into a LogLine, keeping no state between calls. Text that does not parse to a
 * JSON object becomes Plain; an object holding a stats object becomes Stats whatever its level;
 * the rest is told apart by level and message, with Other as the fallback. Text and Count read
 * keys leniently: a missing or mistyped value gives an empty string or 0.
 */
#include "deploy/rclonelog.h"

#include <nlohmann/json.hpp>

namespace deploy {

namespace {

std::string Text(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::uint64_t Count(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return 0;
  // Read as a double, so 12.9 counts as 12; a negative number gives 0 and never reaches the cast.
  const double v = it->get<double>();
  return v > 0 ? static_cast<std::uint64_t>(v) : 0;
}

}  // namespace

LogLine ParseLogLine(std::string_view line) {
  LogLine out;
  const nlohmann::json obj = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!obj.is_object()) {
    // "2006/01/02 15:04:05 " leads rclone's plain lines.
    constexpr size_t kStamp = 20;
    // The size test comes first because it makes line[19] readable. "2024/05/01 12:34:56 Failed"
    // becomes "Failed".
    if (line.size() > kStamp && line[4] == '/' && line[7] == '/' && line[13] == ':' && line[19] == ' ') {
      line.remove_prefix(kStamp);
      out.stamped = true;
    }
    out.kind = LogLine::Kind::Plain;
    out.msg = std::string(line);
    return out;
  }
  const std::string level = Text(obj, "level");
  const std::string msg = Text(obj, "msg");
  if (auto stats = obj.find("stats"); stats != obj.end() && stats->is_object()) {
    out.kind = LogLine::Kind::Stats;
    out.stats.bytes = Count(*stats, "bytes");
    out.stats.total_bytes = Count(*stats, "totalBytes");
    out.stats.transfers = Count(*stats, "transfers");
    out.stats.total_transfers = Count(*stats, "totalTransfers");
    out.stats.errors = Count(*stats, "errors");
    if (auto now = stats->find("transferring"); now != stats->end() && now->is_array() && !now->empty() &&
                                                now->front().is_object()) {
      out.stats.current = Text(now->front(), "name");
    }
    return out;
  }
  out.object = Text(obj, "object");
  // A prefix, so that "Copied (new)" matches too.
  if (level == "info" && msg.starts_with("Copied")) {
    out.kind = LogLine::Kind::Sent;
  } else if (level == "info" && msg == "Deleted") {
    out.kind = LogLine::Kind::Deleted;
  } else if (level == "error" || level == "critical") {
    out.kind = LogLine::Kind::Error;
    out.msg = msg;
  }
  return out;
}

}  // namespace deploy
