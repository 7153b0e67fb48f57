/*
 * Turns one snapshot of the renderer's progress into a sentence for people, and sends it as JSON
 * with the raw counts and the text of a failed hand-over, if there is one.
 */
#include "web/activity.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace web {

namespace {

std::string Count(std::size_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} more {}", n, n == 1 ? one : many);
}

}  // namespace

std::string ActivityText(const render::Renderer::Activity& a) {
  // Pages left do not count as activity by themselves: without writing or pictures the text is
  // empty.
  if (!a.writing && a.pictures_left == 0) return "";
  std::string left;
  if (a.pictures_left > 0) left = Count(a.pictures_left, "picture", "pictures");
  // An unset count and 0 are both left out; 2 pictures and 1 page give "2 more pictures and 1 more
  // page".
  if (a.pages_left && *a.pages_left > 0) {
    if (!left.empty()) left += " and ";
    left += Count(*a.pages_left, "page", "pages");
  }
  if (left.empty()) return "Publishing your website\u2026";
  return "Publishing your website: " + left + " to write.";
}

std::string HandedOverFailed(const std::string& failure) {
  return "Your uploads were stored, but publishing them failed: " + failure;
}

void SendActivity(const render::Renderer& renderer, Response& res) {
  const auto a = renderer.Busy();
  nlohmann::json out = {{"writing", a.writing || a.pictures_left > 0},
                        {"pictures_left", a.pictures_left},
                        {"text", ActivityText(a)}};
  // null keeps an unset count apart from 0.
  out["pages_left"] = a.pages_left ? nlohmann::json(*a.pages_left) : nlohmann::json(nullptr);
  const auto failed = renderer.HandedOverFailure();
  out["failed"] = failed ? nlohmann::json(HandedOverFailed(*failed)) : nlohmann::json(nullptr);
  res.Set("Cache-Control", "no-store");
  res.Send(200, "application/json", out.dump());
}

}  // namespace web
