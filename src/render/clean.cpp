#include "render/clean.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "render/filepath.h"
#include "render/notfound.h"
#include "render/output.h"
#include "util/fd.h"
#include "util/files.h"

namespace render {

namespace fs = std::filesystem;

namespace {

// dir + "/" + name, as CleanPath would write it.
std::string Join(const std::string& dir, const std::string& name) {
  if (dir == ".") return name;
  if (dir == "/") return "/" + name;
  return dir + "/" + name;
}

// The folder of a cleaned path.
std::string Parent(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Opens the folder rel below dirfd ("" for dirfd's own) with flags, without
// following any symbolic link and without leaving dirfd's tree.
int OpenDirBeneath(int dirfd, const std::string& rel, int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_DIRECTORY | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, dirfd, rel.empty() ? "." : rel.c_str(), &how, sizeof how));
}

// path below dest as a relative path; "" for dest itself or a path outside.
std::string Rel(const std::string& dest, const std::string& path) {
  if (dest == ".") return path == "." || path.starts_with('/') ? "" : path;
  const std::string prefix = dest == "/" ? "/" : dest + "/";
  return path.starts_with(prefix) ? path.substr(prefix.size()) : "";
}

// The folder of a relative path ("" at the top).
std::string RelDir(const std::string& rel) {
  const size_t slash = rel.rfind('/');
  return slash == std::string::npos ? "" : rel.substr(0, slash);
}

// Whether name is that of an output's temporary file.
bool IsLeftover(std::string_view name) {
  if (name.size() != kTmpPrefix.size() + 6 || !name.starts_with(kTmpPrefix)) return false;
  return std::all_of(name.begin() + static_cast<long>(kTmpPrefix.size()), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

util::Error RemoveFailed(bool dir, const std::string& path, std::string_view op, int err) {
  return util::Wrap(util::PathError(op, path, err), fmt::format("failed to remove {} {}", dir ? "dir" : "file", path));
}

// Removes the regular files in the folder rel below rootfd whose names are
// those of temporary output files.
util::Status RemoveLeftovers(int rootfd, const std::string& dest, const std::string& rel) {
  const int fd = OpenDirBeneath(rootfd, rel, O_RDONLY);
  const std::string dir = rel.empty() ? dest : Join(dest, rel);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EXDEV) return {};
    return util::Fail(util::PathError("read dir", dir, errno));
  }
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    const int err = errno;
    ::close(fd);
    return util::Fail(util::PathError("read dir", dir, err));
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    if (IsLeftover(e->d_name)) names.emplace_back(e->d_name);
  }
  util::Status st;
  for (const auto& name : names) {
    struct stat sb {};
    if (::fstatat(::dirfd(d), name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(sb.st_mode)) continue;
    if (::unlinkat(::dirfd(d), name.c_str(), 0) != 0 && errno != ENOENT) {
      st = util::Fail(RemoveFailed(false, Join(dir, name), "unlink", errno));
      break;
    }
  }
  ::closedir(d);
  return st;
}

// The identity of the file at path, not following a final symbolic link.
std::optional<std::pair<unsigned long, unsigned long>> Identity(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return std::pair<unsigned long, unsigned long>(st.st_dev, st.st_ino);
}

bool IsBackupName(const std::string& name) { return name.starts_with("backup-") && name.ends_with(".db"); }

}  // namespace

Guarded::Guarded(const std::string& db_path, const std::string& tmp_dir) {
  std::vector<std::string> paths;
  if (!db_path.empty()) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) paths.push_back(db_path + suffix);
  }
  if (!tmp_dir.empty()) paths.push_back(tmp_dir);
  for (const auto& p : paths) {
    if (auto id = Identity(p)) kept_.insert(*id);
  }
}

bool Guarded::Keeps(const std::string& path, const std::string& name) const {
  if (IsBackupName(name)) return true;
  if (kept_.empty()) return false;
  auto id = Identity(path);
  return id && kept_.contains(*id);
}

std::vector<std::string> ThemeFiles(const std::string& dest) {
  return {Join(dest, "theme.css"), Join(dest, "theme.js"), Join(dest, "-/index.html")};
}

std::set<std::string> KeepSet(const std::string& dest, const std::vector<stor::item::ItemPtr>& items,
                              const std::vector<std::string>& own) {
  std::set<std::string> keep = {dest, Join(dest, "-")};
  for (auto& f : ThemeFiles(dest)) keep.insert(std::move(f));
  keep.insert(Join(dest, std::string(kNotFoundName)));
  // Every path from an output file up to dest; a parent already kept has
  // had its own parents added.
  auto with_folders = [&](std::string p) {
    for (; p != dest; p = Parent(p)) {
      if (!keep.insert(p).second || p == "." || p == "/") break;
    }
  };
  for (const auto& f : own) with_folders(f);
  for (const auto& item : items) {
    for (const auto& l : item->Links().Slice()) with_folders(FilePath(dest, *l));
  }
  return keep;
}

util::Status RemoveStale(const std::string& dest, Manifest& published, const std::set<std::string>& keep,
                         const Guarded& guarded) {
  util::UniqueFd root(::open(dest.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) return util::Fail(util::PathError("open", dest, errno));

  // Temporary files of writes a killed process never finished, in every
  // folder that holds something of the site's, so that the folders can go.
  std::set<std::string> folders = {""};
  for (const auto& rel : published.Paths()) folders.insert(RelDir(rel));
  for (const auto& path : keep) folders.insert(RelDir(Rel(dest, path)));
  for (const auto& rel : folders) TRY(RemoveLeftovers(root.get(), dest, rel));

  // In reverse byte order a folder comes after everything it holds.
  const std::vector<std::string> listed(published.Paths().rbegin(), published.Paths().rend());
  for (const auto& rel : listed) {
    const std::string path = Join(dest, rel);
    if (keep.contains(path)) continue;
    const size_t slash = rel.rfind('/');
    const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
    if (guarded.Keeps(path, name)) continue;
    util::UniqueFd dir(OpenDirBeneath(root.get(), RelDir(rel), O_PATH));
    if (!dir) {
      // Gone, or reachable only through a link: nothing the passes wrote is there.
      if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EXDEV) {
        published.Forget(rel);
        continue;
      }
      return util::Fail(RemoveFailed(false, path, "open", errno));
    }
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return util::Fail(RemoveFailed(false, path, "stat", errno));
      published.Forget(rel);
      continue;
    }
    const bool is_dir = S_ISDIR(st.st_mode);
    if (::unlinkat(dir.get(), name.c_str(), is_dir ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT) {
      published.Forget(rel);
    } else if (!is_dir || (errno != ENOTEMPTY && errno != EEXIST)) {
      return util::Fail(RemoveFailed(is_dir, path, is_dir ? "rmdir" : "unlink", errno));
    }
    // A folder that still holds what others put there stays listed.
  }

  // A folder comes before what it holds, so a link in place of one is gone
  // before the paths below it are looked at.
  for (const auto& path : keep) {
    struct stat st {};
    if (path == dest || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    if (guarded.Keeps(path, fs::path(path).filename().string())) continue;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return util::Fail(RemoveFailed(false, path, "unlink", errno));
  }
  return {};
}

}  // namespace render
