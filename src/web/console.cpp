#include "web/console.h"

#include <fmt/format.h>

#include <atomic>
#include <cctype>
#include <kainjow/mustache.hpp>

#include "embedded/console.h"
#include "mime/mime.h"
#include "render/manifest.h"
#include "render/notfound.h"
#include "render/reserve.h"
#include "web/activity.h"
#include "web/deploydesk.h"
#include "web/download.h"
#include "web/errorpage.h"
#include "web/handler.h"
#include "web/log.h"
#include "web/pages.h"
#include "web/sections.h"
#include "web/static.h"

namespace web {

struct Console::Impl {
  Pages pages;
  std::unique_ptr<Env> env;
  std::unique_ptr<DeployDesk> deploys;
  render::Scheduler* scheduler = nullptr;  // told of the desk, which must be untold first
  std::vector<std::unique_ptr<Router>> sections;
  Router router;
  Router preview;
  std::atomic<int> preview_port{0};
  UploadProgress uploads;
};

namespace {

// Published files the console may answer on its own origin: media its pages
// show, of types a browser never runs script in. SVG pictures and anything
// unknown are left to the preview.
bool Passive(std::string_view path) {
  const std::string type = mime::TypeByExt(mime::PathExt(path));
  return PassiveType(type) && type != "text/plain";
}

// The host of the request's Host header, as it may stand in a URL; the
// loopback address when the header is missing or odd.
std::string HostName(const Request& req) {
  std::string host = req.HeaderValue("Host");
  if (host.starts_with('[')) {
    std::size_t end = host.find(']');
    if (end == std::string::npos) return "127.0.0.1";
    host = host.substr(0, end + 1);
    for (char c : std::string_view(host).substr(1, host.size() - 2)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return "127.0.0.1";
    }
    return host;
  }
  host = host.substr(0, host.find(':'));
  if (host.empty()) return "127.0.0.1";
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return "127.0.0.1";
  }
  return host;
}

}  // namespace

Console::Console() : impl_(std::make_unique<Impl>()) {}
Console::~Console() {
  if (impl_->scheduler != nullptr) impl_->scheduler->OnPublished(nullptr);
}

const Router& Console::GetRouter() const { return impl_->router; }
const Router& Console::GetPreview() const { return impl_->preview; }
void Console::SetPreviewPort(int port) { impl_->preview_port = port; }

util::Result<std::unique_ptr<Console>> Console::New(stor::DB& db, render::Renderer& renderer,
                                                    stor::version::Version version,
                                                    render::Scheduler* scheduler,
                                                    const stor::post::ThumbSource* thumbs,
                                                    deploy::JobRunner* deploys) {
  std::unique_ptr<Console> c(new Console());
  Impl& impl = *c->impl_;
  impl.pages = TRY(Pages::Load());
  // Every change the console publishes, and every scheduled post that
  // comes due, may be due a deploy.
  impl.deploys = std::make_unique<DeployDesk>(renderer, db.Path(), deploys);
  DeployDesk* desk = impl.deploys.get();
  impl.env = std::make_unique<Env>(Env{db, renderer, std::move(version), impl.pages, scheduler,
                                       thumbs != nullptr ? *thumbs : stor::post::ThumbSource::Default(),
                                       &impl.uploads, [desk] { desk->Changed(); }});
  if (scheduler != nullptr) {
    impl.scheduler = scheduler;
    scheduler->OnPublished([desk] { desk->Changed(); });
  }
  const Env& env = *impl.env;

  struct Section {
    const char* prefix;
    void (*mount)(Router&, const Env&);
  };
  static constexpr Section kSections[] = {
      {"/admin/post/", MountPosts},
      {"/admin/tag/", MountTags},
      {"/admin/site/", MountSite},
      {"/admin/export/", MountExport},
      {"/admin/feed/", MountFeeds},
      {"/admin/file/", MountFiles},
      {"/admin/water/", MountWaters},
  };
  for (const auto& s : kSections) {
    auto sub = std::make_unique<Router>();
    s.mount(*sub, env);
    impl.router.Mount(s.prefix, *sub);
    impl.sections.push_back(std::move(sub));
  }
  auto deploy_section = std::make_unique<Router>();
  MountDeploy(*deploy_section, env, *impl.deploys);
  impl.router.Mount("/admin/deploy/", *deploy_section);
  impl.sections.push_back(std::move(deploy_section));

  impl.router.Mount("GET /admin/assets/", [](Request& req, Response& res) {
    ServeEmbedded(embedded::console(), "admin/assets", std::string_view(req.Path).substr(14), req, res);
  });
  impl.router.Handle("GET /admin/status/", [&renderer](Request&, Response& res) { SendActivity(renderer, res); });
  impl.router.Mount("/admin/", [&env](Request& req, Response& res) {
    RenderPage(env, req, res, "home", PageData(req, "home", env.version), "home");
  });
  // Both serve the destination in force at each request: a changed one
  // is previewed at once. The list of published paths is not part of the
  // site.
  impl.preview.Mount("GET /", [&renderer](Request& req, Response& res) {
    // As the host configuration the pass writes would have a host do.
    if (renderer.Reserve()) {
      res.Set("X-Robots-Tag", render::kNoAI);
      res.Set("tdm-reservation", "1");
    }
    ServeDir(renderer.Dest(), std::string_view(req.Path).substr(1), req, res, render::kManifestName);
    // As a static host would: the site's own page for a missing address.
    if (res.Status == 404) ServeMissingPage(renderer.Dest(), render::kNotFoundName, res);
  });
  impl.router.Mount("GET /", [&renderer, &impl](Request& req, Response& res) {
    if (Passive(req.Path)) {
      ServeDir(renderer.Dest(), std::string_view(req.Path).substr(1), req, res, render::kManifestName);
      return;
    }
    const int port = impl.preview_port.load();
    if (port == 0) {
      Error(res, &req, 404, "404 page not found");
      return;
    }
    res.Redirect(fmt::format("http://{}:{}{}", HostName(req), port, req.Target), 302);
  });
  impl.router.Finish([&env](Request& req, Response& res) { DressError(env, req, res); });
  return c;
}

}  // namespace web
