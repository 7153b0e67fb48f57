#include "render/clean.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <filesystem>
#include <system_error>

#include "render/filepath.h"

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

struct Entry {
  std::string path;
  bool is_dir = false;
  bool is_link = false;
};

// The entries of dir in byte order of their names.
util::Result<std::vector<Entry>> ReadDir(const std::string& dir) {
  std::error_code ec;
  std::vector<Entry> out;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    out.push_back({Join(dir, it->path().filename().string()), fs::is_directory(st), fs::is_symlink(st)});
  }
  if (ec) return util::Fail(fmt::format("read dir {}: {}", dir, ec.message()));
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  return out;
}

util::Status Remove(const Entry& e) {
  std::error_code ec;
  if (e.is_dir) {
    fs::remove_all(e.path, ec);
    if (ec) return util::Fail(fmt::format("failed to remove dir {}: {}", e.path, ec.message()));
  } else {
    fs::remove(e.path, ec);
    if (ec) return util::Fail(fmt::format("failed to remove file {}: {}", e.path, ec.message()));
  }
  return {};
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
  std::error_code ec;
  for (const auto& p : paths) {
    auto id = Identity(p);
    if (!id) continue;
    kept_.insert(*id);
    // Every folder above it, up to the root.
    fs::path dir = fs::absolute(p, ec).parent_path();
    for (; !ec && !dir.empty(); dir = dir.parent_path()) {
      if (auto d = Identity(dir.string())) holding_.insert(*d);
      if (dir == dir.root_path()) break;
    }
  }
  // The backups are written beside the database.
  if (!db_path.empty()) {
    if (auto d = Identity(fs::absolute(db_path, ec).parent_path().string())) holding_.insert(*d);
  }
}

bool Guarded::Keeps(const std::string& path, const std::string& name) const {
  if (IsBackupName(name)) return true;
  if (kept_.empty()) return false;
  auto id = Identity(path);
  return id && kept_.contains(*id);
}

bool Guarded::Holds(const std::string& path) const {
  if (holding_.empty()) return false;
  auto id = Identity(path);
  return id && holding_.contains(*id);
}

std::set<std::string> KeepSet(const std::string& dest, const std::vector<stor::item::ItemPtr>& items) {
  std::set<std::string> keep = {dest, Join(dest, "theme.css"), Join(dest, "theme.js"), Join(dest, "-"),
                                Join(dest, "-/index.html")};
  for (const auto& item : items) {
    for (const auto& l : item->Links().Slice()) {
      // Every path from the output file up to dest; a parent already kept
      // has had its own parents added.
      for (std::string p = FilePath(dest, *l); p != dest; p = Parent(p)) {
        if (!keep.insert(p).second || p == "." || p == "/") break;
      }
    }
  }
  return keep;
}

util::Status RemoveUnkept(const std::string& dest, const std::set<std::string>& keep, const Guarded& guarded) {
  // A stack of entries in reverse order, so the next one popped is the
  // next in a depth-first walk; the tree's depth never becomes call depth.
  std::vector<Entry> stack;
  auto push_children = [&](const std::string& dir) -> util::Status {
    std::vector<Entry> entries = TRY(ReadDir(dir));
    stack.insert(stack.end(), entries.rbegin(), entries.rend());
    return {};
  };
  TRY(push_children(dest));
  while (!stack.empty()) {
    Entry e = std::move(stack.back());
    stack.pop_back();
    const std::string name = fs::path(e.path).filename().string();
    if (guarded.Keeps(e.path, name)) continue;
    if (e.is_link) {
      TRY(Remove(e));
    } else if (e.is_dir && (keep.contains(e.path) || guarded.Holds(e.path))) {
      TRY(push_children(e.path));
    } else if (!keep.contains(e.path)) {
      TRY(Remove(e));
    }
  }
  return {};
}

}  // namespace render
