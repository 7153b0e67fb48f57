#include "render/manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "render/filepath.h"
#include "render/output.h"
#include "util/fd.h"
#include "util/files.h"
#include "util/log/log.h"
#include "util/path.h"

namespace render {

namespace {

// The first line of the file; a file without it is not a list of ours.
constexpr std::string_view kHeader = "# Plinthwick: paths its publishing passes wrote into this folder\n";

std::string Join(const std::string& dest, std::string_view rel) {
  std::string out = dest == "." ? "" : dest == "/" ? "/" : dest + "/";
  out += rel;
  return out;
}

// path relative to dest, or "" when it does not lie below dest.
std::string_view Below(const std::string& dest, std::string_view path) {
  if (dest == ".") return path.starts_with('/') ? std::string_view() : path;
  if (dest == "/") return path.starts_with('/') ? path.substr(1) : std::string_view();
  if (path.size() <= dest.size() + 1 || !path.starts_with(dest) || path[dest.size()] != '/') return {};
  return path.substr(dest.size() + 1);
}

// A path the list may name: relative, cleaned, and not the list itself. A
// forged entry such as "../x" or "/etc/x" can therefore never lead a removal
// out of the destination.
bool CleanRelative(std::string_view rel) {
  if (rel.empty() || rel == kManifestName || rel.find('\0') != std::string_view::npos) return false;
  return util::IsCleanRelative(rel);
}

// One entry a line; a backslash and a line feed inside a path are written
// "\\" and "\n".
std::string Format(const std::set<std::string>& paths) {
  std::string out(kHeader);
  for (const auto& p : paths) {
    for (char c : p) {
      if (c == '\\') out += "\\\\";
      else if (c == '\n') out += "\\n";
      else out += c;
    }
    out += '\n';
  }
  return out;
}

// The entries of text; false when it is not a list.
bool Parse(std::string_view text, std::set<std::string>& out) {
  if (!text.starts_with(kHeader)) return false;
  text.remove_prefix(kHeader.size());
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    std::string rel;
    bool ok = true;
    for (size_t i = 0; i < line.size() && ok; ++i) {
      if (line[i] != '\\') {
        rel += line[i];
      } else if (i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == 'n')) {
        rel += line[++i] == 'n' ? '\n' : '\\';
      } else {
        ok = false;
      }
    }
    if (ok && CleanRelative(rel)) out.insert(std::move(rel));
  }
  return true;
}

// Reads the list's file at path into text (left empty when there is none).
// False, with why set, when the file cannot be taken for a list.
bool ReadList(const std::string& path, std::string& text, std::string& why) {
  // No link is followed and no pipe can stall the read.
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT || errno == ENOTDIR) return true;
    why = util::PathError("open", path, errno).text();
    return false;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    why = util::PathError("stat", path, errno).text();
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    why = path + " is not a regular file";
    return false;
  }
  if (st.st_size > kManifestMaxBytes) {
    why = path + " is larger than " + std::to_string(kManifestMaxBytes) + " bytes";
    return false;
  }
  text.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = util::PathError("read", path, errno).text();
      return false;
    }
    if (n == 0) break;  // shrunk meanwhile
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return true;
}

}  // namespace

void Manifest::Begin(const std::string& dest) {
  foreign_.clear();
  if (begun_ && dest == dest_) return;
  begun_ = true;
  dest_ = dest;
  paths_.clear();
  dirty_ = false;
  const std::string path = Join(dest_, kManifestName);
  std::string text, why;
  if (!ReadList(path, text, why) || (!text.empty() && !Parse(text, paths_))) {
    if (why.empty()) why = path + " does not start with the list's header";
    util::log::Warn("ignoring the list of published paths: nothing unlisted is removed", {{"err", why}});
    paths_.clear();
  }
}

void Manifest::Note(const std::string& path) {
  std::string rel(Below(dest_, path));
  if (!CleanRelative(rel)) return;
  if (paths_.insert(rel).second) dirty_ = true;
  // The folders on the way, nearest first, until one is known.
  for (size_t slash = rel.rfind('/'); slash != std::string::npos; slash = rel.rfind('/')) {
    rel.resize(slash);
    if (paths_.contains(rel) || foreign_.contains(rel)) return;
    struct stat st {};
    if (::lstat(Join(dest_, rel).c_str(), &st) == 0) {
      foreign_.insert(rel);  // there before the pass: not ours, nor are its parents
      return;
    }
    paths_.insert(rel);
    dirty_ = true;
  }
}

void Manifest::NoteItem(const stor::item::Item& item) {
  for (const auto& l : item.Links().Slice()) Note(FilePath(dest_, *l));
}

void Manifest::Forget(const std::string& rel) {
  if (paths_.erase(rel) > 0) dirty_ = true;
}

util::Status Manifest::Save() {
  if (!dirty_) return {};
  TRY(util::Wrap(WriteOutput(Join(dest_, kManifestName), Format(paths_)), "could not save the list of published paths"));
  dirty_ = false;
  return {};
}

}  // namespace render
