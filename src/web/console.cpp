#include "web/console.h"

#include <kainjow/mustache.hpp>

#include "embedded/console.h"
#include "render/manifest.h"
#include "web/handler.h"
#include "web/log.h"
#include "web/pages.h"
#include "web/sections.h"
#include "web/static.h"

namespace web {

struct Console::Impl {
  Pages pages;
  std::unique_ptr<Env> env;
  std::vector<std::unique_ptr<Router>> sections;
  Router router;
};

Console::Console() : impl_(std::make_unique<Impl>()) {}
Console::~Console() = default;

const Router& Console::GetRouter() const { return impl_->router; }

util::Result<std::unique_ptr<Console>> Console::New(stor::DB& db, render::Renderer& renderer,
                                                    stor::version::Version version,
                                                    render::Scheduler* scheduler,
                                                    const stor::post::ThumbSource* thumbs) {
  std::unique_ptr<Console> c(new Console());
  Impl& impl = *c->impl_;
  impl.pages = TRY(Pages::Load());
  impl.env = std::make_unique<Env>(Env{db, renderer, std::move(version), impl.pages, scheduler,
                                       thumbs != nullptr ? *thumbs : stor::post::ThumbSource::Default()});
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
    const Router* r = sub.get();
    impl.router.Mount(s.prefix, [r](Request& req, Response& res) { r->Serve(req, res); });
    impl.sections.push_back(std::move(sub));
  }

  impl.router.Mount("GET /admin/assets/", [](Request& req, Response& res) {
    ServeEmbedded(embedded::console(), "admin/assets", std::string_view(req.Path).substr(14), req, res);
  });
  impl.router.Mount("/admin/", [&env](Request& req, Response& res) {
    RenderPage(env, req, res, "home", PageData(req, "home", env.version), "home");
  });
  // The destination in force at each request: a changed one is previewed
  // at once. The list of published paths is not part of the site.
  impl.router.Mount("/", [&renderer](Request& req, Response& res) {
    ServeDir(renderer.Dest(), std::string_view(req.Path).substr(1), req, res, render::kManifestName);
  });
  return c;
}

}  // namespace web
