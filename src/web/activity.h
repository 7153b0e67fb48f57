// What the console says of the renderer's work in progress: on every page
// it renders, and at GET /admin/status/ for the pages' script, which keeps
// the line up to date while a pass or the follow-up pages are written.
#pragma once

#include <string>

#include "render/renderer.h"
#include "web/response.h"

namespace web {

// "" when nothing is being written; else a sentence for the owner.
std::string ActivityText(const render::Renderer::Activity& a);

// The renderer's activity as JSON: {"writing": bool, "pages_left": number
// or null, "text": ActivityText}; never cached.
void SendActivity(const render::Renderer& renderer, Response& res);

}  // namespace web
