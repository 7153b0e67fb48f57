#include "web/activity.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace web {

std::string ActivityText(const render::Renderer::Activity& a) {
  if (!a.writing) return "";
  if (!a.pages_left || *a.pages_left == 0) return "Publishing your website\u2026";
  if (*a.pages_left == 1) return "Publishing your website: 1 more page to write.";
  return fmt::format("Publishing your website: {} more pages to write.", *a.pages_left);
}

void SendActivity(const render::Renderer& renderer, Response& res) {
  const auto a = renderer.Busy();
  nlohmann::json out = {{"writing", a.writing}, {"text", ActivityText(a)}};
  out["pages_left"] = a.pages_left ? nlohmann::json(*a.pages_left) : nlohmann::json(nullptr);
  res.Set("Cache-Control", "no-store");
  res.Send(200, "application/json", out.dump());
}

}  // namespace web
