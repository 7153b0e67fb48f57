#include "stor/backup.h"

#include <fmt/format.h>

#include <filesystem>

#include "stor/time.h"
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
  auto res = q.Exec("VACUUM INTO '" + literal + "'");
  if (!res) return util::Fail(util::Wrap(res.error(), "backup failed"));
  return path;
}

}  // namespace stor
