// The admin console, every page under /admin/, and the live preview of the
// published site: two routers, served on two origins (two ports), so that
// nothing the site publishes (an uploaded HTML page or SVG picture with a
// script in it) ever runs with the console's rights. The console answers
// other paths itself only for pictures, audio, video and text tracks, which
// its pages show and which cannot run script; every other path is
// redirected to the preview.
//
// Built once at start-up; serving is then read-only and runs on many
// threads. The database and renderer must outlive the console.
#pragma once

#include <memory>

#include "deploy/job.h"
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
  // default YouTube's own host. Deploys run through deploys, which must
  // outlive the console; without it the Deploy section keeps targets but
  // can neither test nor deploy.
  static util::Result<std::unique_ptr<Console>> New(stor::DB& db, render::Renderer& renderer,
                                                   stor::version::Version version,
                                                   render::Scheduler* scheduler = nullptr,
                                                   const stor::post::ThumbSource* thumbs = nullptr,
                                                   deploy::JobRunner* deploys = nullptr);
  ~Console();

  const Router& GetRouter() const;
  // The site's preview, for a server of its own.
  const Router& GetPreview() const;
  // The port the preview is served on, for the console's redirects; until
  // it is set, paths the console does not serve itself answer 404.
  void SetPreviewPort(int port);

 private:
  Console();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace web
