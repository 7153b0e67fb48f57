#include "startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>

#include "embedded/migrations.h"
#include "ffmpeg/launcher.h"
#include "img/image.h"
#include "privdrop.h"
#include "bootstrap.h"
#include "deployer.h"
#include "deployservice.h"
#include "render/renderer.h"
#include "render/scheduler.h"
#include "theme/theme.h"
#include "stor/backup.h"
#include "stor/db.h"
#include "stor/migrate/migrate.h"
#include "stor/version/version.h"
#include "util/http/client.h"
#include "util/log/log.h"
#include "util/files.h"
#include "util/tmpdir.h"
#include "web/console.h"
#include "web/guard.h"
#include "web/server.h"

namespace cmd {

namespace log = util::log;

namespace {

constexpr int kFatal = 1;

// Logs a fatal start-up failure the one way they are all reported.
int Fatal(const util::Error& err) {
  log::Error(err.text());
  return kFatal;
}

// What the process needs from the host file system is read before the root
// may change. None of these steps starts a thread, so the launcher forked
// next still comes from a process with one.
void LoadHostState() {
  ::tzset();
  (void)util::TmpDir();
  util::http::Init();  // the HTTP client library and the trusted certificates
  img::Init();         // the image library and its loadable format modules
}

// Forks the media tool launcher. It must exist before the drop: afterwards
// this process no longer sees the tools and their libraries, nor the
// resolver's configuration (thumbnail fetches look names up through the
// launcher, see stor::post::ThumbSource::Default). It takes the
// identity this process is about to take and learns the root it moves into,
// to find this process's temporary files on the host.
util::Status StartMediaLauncher(const DropPlan& plan) {
  ffmpeg::LauncherConfig config;
  config.tmp_dir = util::TmpDir();
  if (plan.drop) {
    config.root = plan.dir;
    config.identity = ffmpeg::Identity{plan.uid, plan.gid};
  }
  // A relative temporary directory is relative to the working directory,
  // which the drop makes "/".
  if (!config.tmp_dir.starts_with('/')) {
    std::filesystem::path base = plan.drop ? std::filesystem::path("/") : std::filesystem::current_path();
    config.tmp_dir = (base / config.tmp_dir).string();
  }
  ffmpeg::SetLauncher(TRY(ffmpeg::StartLauncher(config)));
  return {};
}

// The write end of the pipe that tells the stop watcher a signal came.
int stop_pipe = -1;

extern "C" void OnStopSignal(int sig) {
  const char c = static_cast<char>(sig);
  (void)!::write(stop_pipe, &c, 1);  // async-signal-safe; a full pipe already holds a stop
}

// The preview's address: as given, or the console's host and the port
// after its own (a free port when the console's is picked freely).
util::Result<std::pair<std::string, int>> PreviewAddress(const std::pair<std::string, int>& console,
                                                         const std::string& given) {
  if (!given.empty()) return web::SplitHostPort(given);
  if (console.second == 65535) return util::Fail("no port after 65535 for the preview: set -preview");
  return std::pair{console.first, console.second == 0 ? 0 : console.second + 1};
}

std::string URL(const std::string& host, int port, std::string_view path) {
  return host.find(':') != std::string::npos ? fmt::format("http://[{}]:{}{}", host, port, path)
                                             : fmt::format("http://{}:{}{}", host, port, path);
}

// Serves the console and the site's preview until SIGINT, SIGTERM or a
// failure of a server. The signal handler only writes to a pipe; a watcher
// thread reads it and stops the servers, which lets open requests finish.
// The database closes when start-up returns.
int Serve(const Options& opts, stor::DB& db, render::Renderer& renderer, const stor::version::Version& ver,
          deploy::JobRunner* deploys) {
  auto addr = web::SplitHostPort(opts.http);
  if (!addr) return Fatal(addr.error());
  auto preview_addr = PreviewAddress(*addr, opts.preview);
  if (!preview_addr) return Fatal(preview_addr.error());
  // Only the site's owner (and root) may use the console on loopback: the
  // owner of the database file, whose identity the program has taken.
  struct stat st {};
  if (::stat(db.Path().c_str(), &st) != 0) return Fatal(util::PathError("stat", db.Path(), errno));
  auto guard = web::GuardFromEnv(addr->first, st.st_uid);
  if (!guard) return Fatal(guard.error());
  auto preview_guard = web::GuardFromEnv(preview_addr->first, st.st_uid);
  if (!preview_guard) return Fatal(preview_guard.error());
  preview_guard->console = false;

  render::Scheduler scheduler(renderer, db);
  auto console = web::Console::New(db, renderer, ver, &scheduler, nullptr, deploys);
  if (!console) return Fatal(console.error());
  web::Server preview((*console)->GetPreview(), std::move(*preview_guard));
  if (auto bound = preview.Bind(preview_addr->first, preview_addr->second); !bound) {
    return Fatal(util::Error("failure occured in web server: " + bound.error().text()));
  }
  (*console)->SetPreviewPort(preview.Port());
  web::Server server((*console)->GetRouter(), std::move(*guard));
  if (auto bound = server.Bind(addr->first, addr->second); !bound) {
    return Fatal(util::Error("failure occured in web server: " + bound.error().text()));
  }
  log::Info("Running web server...", {{"url", URL(addr->first, server.Port(), "/admin/")},
                                      {"preview", URL(preview_addr->first, preview.Port(), "/")}});

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fatal(util::PathError("pipe", "", errno));
  stop_pipe = fds[1];
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);

  std::atomic<bool> stopping = false;
  std::atomic<bool> ended = false;
  std::thread watcher([&] {
    char sig = 0;
    while (::read(fds[0], &sig, 1) < 0 && errno == EINTR) {
    }
    if (sig == 0) return;  // woken because the server ended on its own
    stopping = true;
    log::Info("Stopping web server...", {{"signal", sig == SIGINT ? "SIGINT" : "SIGTERM"}});
    // A stop that comes before the server listens would be lost: repeat it
    // until serving has ended.
    while (!ended) {
      server.Stop();
      preview.Stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  scheduler.Start();
  util::Status previewed;
  std::thread previewing([&] {
    previewed = preview.Run();
    server.Stop();  // a failed preview ends the console too
  });
  auto served = server.Run();
  preview.Stop();
  previewing.join();
  if (served && !previewed) served = util::Fail(previewed.error());
  ended = true;
  if (!stopping) {
    const char none = 0;
    (void)!::write(fds[1], &none, 1);
  }
  watcher.join();
  scheduler.Stop();
  if (stopping) {
    // The pages that still follow the last save and the pictures of the
    // last upload are written first; every change of the run is then
    // published, so what was written in its item's own second is current.
    renderer.MarkWrittenCurrent();
    log::Info("web server stopped");
    return 0;
  }
  renderer.Settle();
  return Fatal(util::Error("failure occured in web server: " +
                           (served ? std::string("the server stopped") : served.error().text())));
}

}  // namespace

int Run(const Options& opts) {
  if (opts.v) log::SetLevel(log::Level::Debug);
  LoadHostState();
  log::Info("Plinthwick", {{"version", stor::version::Build}});

  auto plan = PlanDrop(opts.db);
  if (!plan) return Fatal(plan.error());
  if (auto st = StartMediaLauncher(*plan); !st) return Fatal(st.error());
  // rclone lives outside the folder a root start confines the program to.
  std::optional<Deployer> deployer;
  if (!opts.deploy.empty()) {
    auto started = Deployer::Start(*plan, opts.deploy);
    if (!started) return Fatal(started.error());
    deployer.emplace(std::move(*started));
  }
  // The console's deploys run there too, for the same reason.
  std::unique_ptr<DeployService> deploy_service;
  if (opts.deploy.empty() && !opts.gen && !opts.bak) {
    auto started = DeployService::Start(*plan);
    if (!started) return Fatal(started.error());
    deploy_service = std::move(*started);
  }
  auto db_path = ApplyDrop(*plan);
  if (!db_path) return Fatal(db_path.error());

  log::Info("Temporary directory...", {{"path", util::TmpDir()}});
  if (auto st = util::ClearTmpDir(); !st) return Fatal(st.error());

  log::Info("Opening website database...", {{"path", *db_path}});
  auto opened = stor::DB::Open(*db_path);
  if (!opened) return Fatal(util::Error("failed to open database: " + opened.error().text()));
  stor::DB& db = **opened;

  if (opts.bak) {
    auto path = stor::Backup(db, ".");
    if (!path) return Fatal(path.error());
    log::Info("backup successful", {{"path", *path}});
    return 0;
  }

  auto ver = stor::migrate::Update(db, embedded::migrations(), stor::migrate::BackupFirst::Yes);
  if (!ver) return Fatal(ver.error());
  log::Info("Versions saved to DB", {{"db", ver->DB}, {"app", ver->App}});

  // A broken built-in theme is a broken build.
  auto theme = theme::Load(db, "zebra");
  if (!theme) return Fatal(theme.error());

  auto renderer = render::NewRenderer(db, std::move(*theme));
  if (!renderer) {
    log::Error("could not initialize new renderer", {{"err", renderer.error()}});
    return 1;
  }

  if (auto created = Bootstrap(db); !created) return Fatal(created.error());

  // A failing pass is no reason to refuse to start: it published every
  // item it could and logged the others, which the console can mend, as it
  // can a destination folder that cannot be written. Only a generation
  // alone says by its status that the site is incomplete, and a deploy
  // never sends an incomplete site (it would delete what failed).
  if (auto st = (*renderer)->Website({.Since = {}, .Clean = true}); !st) {
    log::Error("failed to render website", {{"err", st.error()}});
    if (opts.gen || deployer) return kFatal;
  }
  if (deployer) {
    // Drafts and posts scheduled for later stay in the local preview.
    auto unpub = (*renderer)->Unpublished();
    if (!unpub) return Fatal(unpub.error());
    return deployer->Deploy((*renderer)->Site().DestPath, util::TmpDir(), {unpub->begin(), unpub->end()});
  }
  if (opts.gen) {
    log::Info("website generation successful", {{"dest", (*renderer)->Site().DestPath}});
    return 0;
  }

  return Serve(opts, db, **renderer, *ver, deploy_service.get());
}

}  // namespace cmd
