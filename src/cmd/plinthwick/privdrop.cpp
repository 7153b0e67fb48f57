/*
 * Confines a process started as root to the database's folder and gives it the identity of the
 * file's owner. PlanDrop only gathers the folder, file name and IDs; ApplyDrop acts on them in a
 * fixed order, each step needing rights that a later one gives up. HostPath turns a path from
 * inside the new root back into the host's, for processes that kept the old root.
 */
#include "privdrop.h"

#include <fmt/format.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "util/files.h"
#include "util/log/log.h"
#include "util/rootpower.h"

namespace cmd {

namespace fs = std::filesystem;
namespace log = util::log;

namespace {

util::Error Errno(int err) { return util::Error(std::strerror(err)); }

}  // namespace

util::Result<DropPlan> PlanDrop(const std::string& db_path) {
  DropPlan plan;
  plan.db_path = db_path;
  if (::geteuid() != 0) return plan;

  struct stat st {};
  if (::stat(db_path.c_str(), &st) != 0) {
    // Copied at once, before another call can overwrite errno.
    int err = errno;
    if (err == ENOENT) return util::Fail(fmt::format("database does not exist, please create: {}", db_path));
    return util::Fail(util::Wrap(util::PathError("stat", db_path, err),
                                 fmt::format("could not check DB file {}", db_path)));
  }
  plan.uid = st.st_uid;
  plan.gid = st.st_gid;

  std::error_code ec;
  // A relative path is resolved while the working directory is still the original one:
  // "website.db" started from /srv/site gives the folder /srv/site and the file website.db.
  fs::path abs = fs::absolute(db_path, ec);
  if (ec) {
    return util::Fail(fmt::format("failed to get full path of DB {}: {}", db_path, ec.message()));
  }
  plan.dir = abs.parent_path().string();
  plan.file = abs.filename().string();
  plan.drop = true;
  return plan;
}

util::Result<std::string> ApplyDrop(const DropPlan& plan) {
  if (!plan.drop) return plan.db_path;
  const std::string& dir = plan.dir;
  log::Info("Chroot to DB directory...", {{"dir", dir}});
  if (::chroot(dir.c_str()) != 0) {
    return util::Fail(util::Wrap(Errno(errno), fmt::format("could not chroot to {}", dir)));
  }
  // chroot leaves the working directory where it was, which may be outside the new root.
  if (::chdir("/") != 0) {
    return util::Fail(util::Wrap(Errno(errno), "could not change directory to /"));
  }

  log::Info("Setting gid...", {{"gid", static_cast<std::uint64_t>(plan.gid)}});
  // Root's supplementary groups would otherwise stay with the process.
  if (::setgroups(1, &plan.gid) != 0 || ::setgid(plan.gid) != 0) {
    return util::Fail(util::Wrap(Errno(errno), fmt::format("failed to set group ID (gid) to {}", plan.gid)));
  }
  log::Info("Setting uid...", {{"uid", static_cast<std::uint64_t>(plan.uid)}});
  // Called with root's rights, setuid sets the real, effective and saved IDs together, so a
  // non-root owner's process cannot switch back.
  if (::setuid(plan.uid) != 0) {
    return util::Fail(util::Wrap(Errno(errno), fmt::format("failed to set user ID (uid) to {}", plan.uid)));
  }
  // A root-owned database leaves the process user 0, and root could leave
  // the new root again (a chroot further down, a device node, a mount).
  if (::getuid() == 0 || ::geteuid() == 0) {
    log::Info("Dropping root's capabilities...");
    TRY(util::Wrap(util::DropRootPower(), "failed to drop root's capabilities"));
  }
  // The bare name suffices, as the working directory is now the database's folder.
  return plan.file;
}

std::optional<std::string> HostPath(const DropPlan& plan, const std::string& path) {
  if (!plan.drop) return path;
  const fs::path root = fs::path(plan.dir).lexically_normal();
  // Worked on the text alone, so the path need not exist. With /srv/site as root, "/out/a" gives
  // "/srv/site/out/a", while "/../etc" gives "/srv/etc", whose relative form starts with ".." and
  // is refused.
  const fs::path host = (root / fs::path(path).relative_path()).lexically_normal();
  const fs::path rel = host.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  return host.string();
}

}  // namespace cmd
