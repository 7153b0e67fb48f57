// The admin console: every page under /admin/ and the live preview of the
// published site at every other path, as one Router.
//
// Built once at start-up; serving is then read-only and runs on many
// threads. The database and renderer must outlive the console.
#pragma once

#include <memory>

#include "render/renderer.h"
#include "render/scheduler.h"
#include "stor/db.h"
#include "stor/post/embed.h"
#include "stor/version/version.h"
#include "util/error.h"
#include "web/router.h"

namespace web {

class Console {
 public:
  // Parses every console page (a failure means a broken build) and
  // registers the routes. The preview serves the destination folder of the
  // renderer's settings in force at each request. The scheduler, when given, hears
  // of every change. Thumbnails of embedded videos come from thumbs, by
  // default YouTube's own host.
  static util::Result<std::unique_ptr<Console>> New(stor::DB& db, render::Renderer& renderer,
                                                   stor::version::Version version,
                                                   render::Scheduler* scheduler = nullptr,
                                                   const stor::post::ThumbSource* thumbs = nullptr);
  ~Console();

  const Router& GetRouter() const;

 private:
  Console();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace web
