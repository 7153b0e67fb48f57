#include "render/clean.h"

#include <fmt/format.h>

#include <algorithm>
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

}  // namespace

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

util::Status RemoveUnkept(const std::string& dest, const std::set<std::string>& keep) {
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
    if (e.is_link || !keep.contains(e.path)) {
      TRY(Remove(e));
    } else if (e.is_dir) {
      TRY(push_children(e.path));
    }
  }
  return {};
}

}  // namespace render
