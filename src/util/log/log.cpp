/*
 * Turns a log call into one line of key=value text and hands it to the sink, or to standard error
 * when none is set. Write drops messages below the atomic level before any formatting, formats
 * outside the lock, and takes g_mu only to deliver the finished line. FormatLine joins time, level
 * and message, then AppendAttrs flattens nested groups into dotted keys, with AppendText quoting
 * where needed.
 */
#include "util/log/log.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>

namespace util::log {

namespace {

std::atomic<int> g_level{static_cast<int>(Level::Info)};
std::mutex g_mu;  // guards g_sink and keeps lines whole
Sink g_sink;

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "INFO";
}

// Values are quoted when they would not read back as one token.
bool NeedsQuotes(std::string_view s) {
  if (s.empty()) return true;
  // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and count as control
  // characters.
  for (unsigned char c : s) {
    if (c <= ' ' || c == '=' || c == '"' || c == 0x7f) return true;
  }
  return false;
}

void AppendText(std::string& out, std::string_view s) {
  if (!NeedsQuotes(s)) {
    out.append(s);
    return;
  }
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        // The remaining control bytes become hex escapes, so an escape byte is written as the four
        // characters \x1b.
        if (c < ' ' || c == 0x7f) {
          out.append(fmt::format("\\x{:02x}", c));
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

void AppendAttrs(std::string& out, const std::string& prefix, const Attrs& attrs) {
  for (const Attr& a : attrs) {
    if (const auto* group = std::get_if<Attrs>(&a.value)) {
      // A group req holding id 7 comes out as req.id=7; an empty group adds nothing.
      AppendAttrs(out, prefix + a.key + ".", *group);
      continue;
    }
    out.push_back(' ');
    AppendText(out, prefix + a.key);
    out.push_back('=');
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::string>) {
            AppendText(out, v);
          } else if constexpr (std::is_same_v<V, bool>) {
            out.append(v ? "true" : "false");
          } else if constexpr (std::is_same_v<V, Attrs>) {
            // handled above
          } else {
            out.append(fmt::format("{}", v));
          }
        },
        a.value);
  }
}

// Local time with milliseconds and the zone offset, e.g. 2026-11-02T14:05:09.123+01:00.
std::string Now() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  long off = tm.tm_gmtoff;
  char sign = off < 0 ? '-' : '+';
  // An offset of -12600 seconds sets the sign to minus, then 12600 / 3600 gives 3 hours and 1800 /
  // 60 gives 30 minutes: -03:30. Unflipped, both parts would carry a minus of their own.
  if (off < 0) off = -off;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}{}{:02}:{:02}", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms % 1000, sign,
                     off / 3600, off % 3600 / 60);
}

void WriteStderr(std::string_view line) {
  while (!line.empty()) {
    ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report to
    // write may take only part of the line, so the rest goes round again.
    line.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void SetLevel(Level level) { g_level.store(static_cast<int>(level)); }
Level GetLevel() { return static_cast<Level>(g_level.load()); }
bool Enabled(Level level) { return static_cast<int>(level) >= g_level.load(); }

void SetSink(Sink sink) {
  // Waits for a line being delivered, so Write no longer calls the old sink once this returns.
  std::lock_guard lock(g_mu);
  g_sink = std::move(sink);
}

std::string FormatLine(std::string_view time, Level level, std::string_view msg, const Attrs& attrs) {
  std::string out;
  out.reserve(64 + msg.size());
  out.append("time=").append(time).append(" level=").append(LevelName(level)).append(" msg=");
  AppendText(out, msg);
  AppendAttrs(out, "", attrs);
  out.push_back('\n');
  return out;
}

void Write(Level level, std::string_view msg, const Attrs& attrs) {
  if (!Enabled(level)) return;
  std::string line = FormatLine(Now(), level, msg, attrs);
  std::lock_guard lock(g_mu);
  if (g_sink) {
    // The sink runs with g_mu held: it must not log or call SetSink itself, or the thread would
    // deadlock on the non-recursive mutex.
    g_sink(line);
  } else {
    WriteStderr(line);
  }
}

}  // namespace util::log
