#include "ffmpeg/ffmpeg.h"

#include <string.h>

#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "ffmpeg/launcher.h"
#include "util/log/log.h"

namespace ffmpeg {

namespace {

// What the probe reports of one stream; absent numbers are 0.
struct stream {
  std::string Type;  // "video", "audio", ...
  int X = 0;
  int Y = 0;
};

struct meta {
  std::vector<stream> Streams;
};

util::Result<Outcome> RunTool(const util::Context& ctx, Op op, const std::string& input,
                              const std::string& output) {
  // The shared pointer keeps the launcher alive for this run even if the current one is replaced
  // meanwhile.
  std::shared_ptr<Launcher> launcher = CurrentLauncher();
  if (!launcher) return util::Fail("media tool launcher is not running");
  // The launcher only takes absolute paths, as this process sees them.
  auto absolute = [](const std::string& p) {
    std::error_code ec;
    // An empty path, such as the probe's output, stays empty. The error_code form reports failure
    // without throwing.
    return p.empty() ? p : std::filesystem::absolute(p, ec).string();
  };
  return launcher->Run(ctx, Request{op, absolute(input), absolute(output)});
}

// The tool's complaint as the owner may read it: every file path in it
// (they name host folders) is replaced by "<file>", lines are joined, and
// the text is cut short. The full output goes to the log.
std::string OwnerText(std::string_view err) {
  std::string out;
  std::size_t i = 0;
  while (i < err.size()) {
    const char c = err[i];
    // A slash inside a word starts no path, so "N/A" and "1/2" stay readable.
    const bool starts_path = c == '/' && (i == 0 || err[i - 1] == ' ' || err[i - 1] == '\n' || err[i - 1] == '\'' ||
                                         err[i - 1] == '"' || err[i - 1] == '(');
    if (starts_path) {
      // A colon ends the path only before a space or at the end of the text, so "/a:b.mp4" goes as
      // one. The first character is the slash itself, so i moves on at least once.
      while (i < err.size() && err[i] != ' ' && err[i] != '\n' && err[i] != '\'' && err[i] != '"' &&
             !(err[i] == ':' && (i + 1 == err.size() || err[i + 1] == ' '))) {
        ++i;
      }
      out += "<file>";
      continue;
    }
    if (c == '\n' || c == '\r') {
      // A run of line breaks, "\r\n" included, gives one separator, and leading ones give none.
      if (!out.empty() && !out.ends_with("; ")) out += "; ";
    } else {
      out += c;
    }
    ++i;
  }
  while (out.ends_with("; ")) out.resize(out.size() - 2);
  if (out.size() > 400) out = out.substr(0, 400) + "...";
  return out;
}

// The tool's end as the operation's result.
util::Result<std::string> Finish(util::Result<Outcome> r) {
  if (!r) return util::Fail(util::Wrap(r.error(), "error running ffmpeg"));
  if (!r->exited) {
    const char* name = ::strsignal(r->signal);
    return util::Fail(util::Wrap(util::Error(fmt::format("signal: {}", name ? name : "unknown")),
                                 "error running ffmpeg"));
  }
  if (r->status != 0) {
    util::log::Error("ffmpeg failed", {{"status", r->status}, {"output", r->err}});
    // The tool ran and refused the input: the file's fault, as far as we can tell.
    return util::Fail(util::Error(util::Code::BadContent,
                                  fmt::format("ffmpeg returned non-zero return code ({}): {}", r->status, OwnerText(r->err))));
  }
  return std::move(r->out);
}

util::Result<meta> probe(const util::Context& ctx, const std::string& input) {
  std::string out = TRY(Finish(RunTool(ctx, Op::Probe, input, "")));
  meta m;
  // Covers the field reads as well as the parse: a width given as a string throws too and becomes
  // an error result.
  try {
    nlohmann::json j = nlohmann::json::parse(out);
    // Missing or null streams leave the list empty without an error here; VideoDimensions then
    // reports that no video stream was found.
    if (j.contains("streams") && !j["streams"].is_null()) {
      for (const auto& s : j.at("streams")) {
        stream st;
        if (s.contains("codec_type")) st.Type = s["codec_type"].get<std::string>();
        if (s.contains("width")) st.X = s["width"].get<int>();
        if (s.contains("height")) st.Y = s["height"].get<int>();
        m.Streams.push_back(std::move(st));
      }
    }
  } catch (const nlohmann::json::exception& e) {
    return util::Fail(util::Wrap(util::Error(e.what()), "error unmarshaling json"));
  }
  return m;
}

}  // namespace

util::Status FF(const util::Context& ctx, const std::string& input, const std::string& output, Op op) {
  // Refused before anything runs, since Probe's list has no place for an output file.
  if (op == Op::Probe) return util::Fail("error running ffmpeg: not an ffmpeg argument list");
  // This list serves the log line only, with the paths as the caller gave them; RunTool passes on
  // op and the absolute paths.
  std::vector<std::string> args = Arguments(op, input, output);
  util::log::Debug("ffmpeg", {{"args", fmt::format("[{}]", fmt::join(args, " "))}});
  TRY(Finish(RunTool(ctx, op, input, output)));
  return {};
}

util::Status ClearVideo(const util::Context& ctx, const std::string& input, const std::string& output) {
  return FF(ctx, input, output, Op::ClearVideo);
}

util::Status ClearAudio(const util::Context& ctx, const std::string& input, const std::string& output) {
  return FF(ctx, input, output, Op::ClearAudio);
}

util::Status ThumbWebP(const util::Context& ctx, const std::string& input, const std::string& output) {
  return FF(ctx, input, output, Op::ThumbWebP);
}

util::Result<Dims> VideoDimensions(const util::Context& ctx, const std::string& input) {
  meta m = TRY(probe(ctx, input));
  for (const stream& s : m.Streams) {
    if (s.Type == "video") return Dims{s.X, s.Y};
  }
  return util::Fail(util::Error(util::Code::BadContent, "video stream not found"));
}

}  // namespace ffmpeg
