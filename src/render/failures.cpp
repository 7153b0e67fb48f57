#include "render/failures.h"

#include <fmt/format.h>

#include "util/log/log.h"

namespace render {

void Failures::Add(const stor::item::Item& item, const util::Error& err) {
  util::log::Error("failed to publish item", {item.LogGrp(), {"err", err}});
  std::lock_guard lock(mu_);
  if (!ids_.insert(item.ID).second) return;
  lines_.push_back(fmt::format("{} \"{}\" ({}): {}", item.Table(), item.Title(), item.ID.String(), err.text()));
}

bool Failures::Empty() const {
  std::lock_guard lock(mu_);
  return lines_.empty();
}

std::optional<util::Error> Failures::Summary() const {
  std::lock_guard lock(mu_);
  if (lines_.empty()) return std::nullopt;
  if (lines_.size() == 1) return util::Error("could not publish " + lines_.front());
  std::string text = fmt::format("could not publish {} items: ", lines_.size());
  for (std::size_t i = 0; i < lines_.size() && i < kShown; ++i) text += (i == 0 ? "" : "; ") + lines_[i];
  if (lines_.size() > kShown) text += fmt::format("; and {} more", lines_.size() - kShown);
  return util::Error(std::move(text));
}

namespace {

// text with every whole occurrence of path replaced: one that a path
// continues ("path/x") by "/x" when keep_rest, else left alone; one that
// stands alone by word. Whole: not "/srv/www2" for "/srv/www", nor
// "/x/www" for "www".
std::string ReplacePath(const std::string& text, std::string_view path, std::string_view word, bool keep_rest) {
  auto starts = [&](size_t i) { return i == 0 || std::string_view(" \"`'(").find(text[i - 1]) != std::string_view::npos; };
  auto ends = [&](size_t i) { return i == text.size() || std::string_view(": ,;\"`')").find(text[i]) != std::string_view::npos; };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t end = i + path.size();
    const bool at = text.compare(i, path.size(), path) == 0 && starts(i);
    if (at && end < text.size() && text[end] == '/' && keep_rest) {
      i = end;  // the rest of the path stays, from its "/"
    } else if (at && ends(end)) {
      out += word;
      i = end;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

std::string ForOwner(std::string text, const std::string& dest) {
  if (dest.empty() || dest == "." || dest == "/") return text;
  text = ReplacePath(text, dest, "the destination folder", true);
  // Making the destination may fail on a folder above it.
  for (size_t slash = dest.rfind('/'); slash != std::string::npos && slash > 0; slash = dest.rfind('/', slash - 1)) {
    text = ReplacePath(text, std::string_view(dest).substr(0, slash), "a folder above the destination folder", false);
  }
  return text;
}

}  // namespace render
