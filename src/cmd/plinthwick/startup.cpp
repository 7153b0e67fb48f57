#include "startup.h"

#include <ctime>
#include <memory>

#include "embedded/migrations.h"
#include "privdrop.h"
#include "stor/backup.h"
#include "stor/db.h"
#include "stor/migrate/migrate.h"
#include "stor/version/version.h"
#include "util/log/log.h"
#include "util/tmpdir.h"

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
// may change: the time zone and the temporary directory's path.
void LoadHostState() {
  ::tzset();
  (void)util::TmpDir();
}

}  // namespace

int Run(const Options& opts) {
  if (opts.v) log::SetLevel(log::Level::Debug);
  LoadHostState();
  log::Info("Plinthwick", {{"version", stor::version::Build}});

  auto db_path = DropPrivileges(opts.db);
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

  // The theme, renderer, first-run content, publishing pass and console
  // follow here once they exist.
  log::Info("Database is ready; publishing and the admin console are not part of this build yet");
  return 0;
}

}  // namespace cmd
