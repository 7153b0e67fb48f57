// What the console says of the renderer's work in progress: on every page
// it renders, and at GET /admin/status/ for the pages' script, which keeps
// the line up to date while a pass or the follow-up pages are written.
#pragma once

#include <string>

#include "render/renderer.h"
#include "web/response.h"

namespace web {

// "" when nothing is being written; else a sentence for the owner, with
// how many pictures and pages are left when that is known.
std::string ActivityText(const render::Renderer::Activity& a);

// What the owner reads when publishing work handed over
// (Renderer::HandedOverFailure) failed.
std::string HandedOverFailed(const std::string& failure);

// The renderer's activity as JSON: {"writing": bool, "pages_left": number
// or null, "pictures_left": number, "text": ActivityText, "failed":
// HandedOverFailed or null}; never cached.
void SendActivity(const render::Renderer& renderer, Response& res);

}  // namespace web
