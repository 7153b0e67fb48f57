#include "stor/backup.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "stor/time.h"
#include "util/fd.h"
#include "util/files.h"
#include "util/log/log.h"

namespace stor {

namespace fs = std::filesystem;

util::Result<std::string> Backup(Queryable& q, const std::string& dir) {
  TRY(util::Wrap(util::MkdirAll(dir, 0750), fmt::format("failed to create directory {}", dir)));

  std::string name = "backup-" + Time::Now().Format("%Y-%m-%dT%H:%M:%S") + ".db";
  std::string path = (fs::path(dir) / name).string();
  util::log::Info("Backing up database", {{"path", path}});

  // VACUUM INTO takes no bound parameter for its target: the path goes in
  // as an SQL string literal with its quotes doubled.
  std::string literal;
  for (char c : path) {
    literal.push_back(c);
    if (c == '\'') literal.push_back('\'');
  }
  // The file is claimed first, so that a failed copy removes only what this
  // backup wrote: never an earlier backup of the same name.
  util::UniqueFd claim(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!claim) return util::Fail(util::Wrap(util::PathError("create", path, errno), "backup failed"));
  claim.Reset();
  auto res = q.Exec("VACUUM INTO '" + literal + "'");
  if (!res) {
    // A partial copy and its journal would stay in the folder, which for a
    // download is the temporary directory: a full disk would stay full.
    for (const char* suffix : {"-journal", "-wal", "-shm", ""}) {
      if (::unlink((path + suffix).c_str()) != 0 && errno != ENOENT) {
        util::log::Error("failed to remove incomplete backup",
                         {{"path", path + suffix}, {"err", util::PathError("remove", path + suffix, errno)}});
      }
    }
    return util::Fail(util::Wrap(res.error(), "backup failed"));
  }
  return path;
}

}  // namespace stor
