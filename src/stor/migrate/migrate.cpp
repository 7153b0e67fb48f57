/*
 * Brings a database's schema up to date by running the embedded SQL files above its stored
 * version. Update picks the pending files, takes a backup if asked, then runs each through Perform
 * and saves the versions in one transaction, so scripts and version are committed together.
 */
#include "stor/migrate/migrate.h"

#include <fmt/format.h>

#include "stor/backup.h"
#include "util/cleanup.h"
#include "util/defer.h"
#include "util/log/log.h"

namespace stor::migrate {

namespace log = util::log;

constexpr std::string_view kUnversioned = "0000.00.00";

util::Result<version::Version> Update(DB& db, const util::EmbedFS& files, BackupFirst backup) {
  TRY(util::Wrap(version::Init(db), "failed to init DB migration table"));
  version::Version ver = TRY(util::Wrap(version::Get(db), "migrate"));
  log::Info("Versions found in DB", {{"db", ver.DB}, {"app", ver.App}});

  std::vector<std::string> names = files.Glob(kGlob);
  if (names.empty()) return util::Fail("no DB migrations found");
  std::vector<std::string> pending;
  for (const std::string& name : names) {
    // Fixed-width, zero-padded fields let versions compare as text: "2024.09.30" sorts below
    // "2024.10.01". An equal version is skipped, so a file added later under the stored version is
    // not run.
    if (std::string_view(name).substr(0, 10) > std::string_view(ver.DB)) pending.push_back(name);
  }

  if (backup == BackupFirst::Yes && !pending.empty() && ver.DB != kUnversioned) {
    TRY(Backup(db, "."));
  }

  Tx tx = TRY(util::Wrap(db.Begin(), "could not begin DB migrations"));
  // Declared after tx, so it runs before tx is destroyed, on every return below, including the one
  // after a successful Commit.
  util::Defer rollback([&] {
    util::LogErr([&] { return tx.Rollback(); }, "failed to rollback DB migrations");
  });
  for (const std::string& name : pending) TRY(Perform(tx, files, name));

  // The last pending name supplies the new version, which relies on Glob returning names in
  // ascending order.
  if (!pending.empty()) ver.DB = pending.back().substr(0, 10);
  ver.App = version::Build;
  TRY(util::Wrap(version::Save(ver, tx), "failed to save versions"));
  TRY(util::Wrap(tx.Commit(), "failed to commit DB migrations"));

  log::Info(pending.empty() ? "No DB migrations to run" : "Finished DB migrations");
  return ver;
}

util::Status Perform(Queryable& tx, const util::EmbedFS& files, const std::string& name) {
  log::Info("Performing migration...", {{"name", name}});
  auto script = TRY(util::Wrap(files.Open(name), fmt::format("failed to open migration file {}", name)));
  auto res = tx.Exec(script);
  if (!res) {
    return util::Fail(util::Wrap(res.error(), fmt::format("failed to execute migration file {}", name)));
  }
  return {};
}

}  // namespace stor::migrate
