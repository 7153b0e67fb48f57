/*
 * Replaces a small file whole and reads one back within a size bound. WritePrivate wraps the
 * errors of Replace, which writes a temporary file, flushes it, renames it over the target and
 * then flushes the folder, in that order. ReadPrivate treats a missing file as empty text.
 */
#include "deploy/privatefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "util/fd.h"
#include "util/files.h"
#include "util/log/log.h"

namespace deploy {

namespace {

util::Status WriteAll(int fd, std::string_view bytes, const std::string& path) {
  // A write may take only part of the bytes, so the loop goes on from where it stopped, and a
  // signal just repeats it.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return util::Fail(util::PathError("write", path, errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

util::Status Replace(const std::string& path, std::string_view bytes) {
  // The temporary name sits in the target's own folder because a rename is atomic only within one
  // filesystem. mkostemp fills in the X's in place, so fresh then holds the real name.
  std::string fresh = path + ".new-XXXXXX";
  // mkstemp makes the file 0600 whatever the umask.
  util::UniqueFd fd(::mkostemp(fresh.data(), O_CLOEXEC));
  if (!fd) return util::Fail(util::PathError("mkstemp", fresh, errno));
  bool renamed = false;
  // Holds references, so it sees renamed change: every early return below removes the temporary
  // file, and success leaves it alone.
  struct Remover {
    const std::string& p;
    const bool& done;
    ~Remover() {
      if (!done && ::unlink(p.c_str()) != 0 && errno != ENOENT) {
        util::log::Error("could not remove unfinished file", {{"path", p}, {"err", std::strerror(errno)}});
      }
    }
  } remover{fresh, renamed};
  TRY(WriteAll(fd.get(), bytes, fresh));
  // Must come before the rename, or a crash could leave the final name on a file whose bytes never
  // reached the disk.
  if (::fsync(fd.get()) != 0) return util::Fail(util::PathError("fsync", fresh, errno));
  // Closed by hand so that a late write error is seen before the old file is replaced.
  if (::close(fd.Release()) != 0) return util::Fail(util::PathError("close", fresh, errno));
  if (::rename(fresh.c_str(), path.c_str()) != 0) return util::Fail(util::PathError("rename", fresh, errno));
  renamed = true;
  // The rename itself lasts only once the folder is on the disk.
  const std::string dir = std::filesystem::path(path).parent_path().string();
  util::UniqueFd dfd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd && ::fsync(dfd.get()) != 0) return util::Fail(util::PathError("fsync", dir, errno));
  return {};
}

}  // namespace

util::Status WritePrivate(const std::string& path, std::string_view bytes) {
  auto done = Replace(path, bytes);
  if (!done) return util::Fail(util::Wrap(done.error(), "could not write " + path));
  return {};
}

util::Result<std::string> ReadPrivate(const std::string& path, size_t max) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) {
    if (errno == ENOENT) return std::string();
    return util::Fail(util::PathError("open", path, errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return util::Fail(util::PathError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return util::Fail(path + " is not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > max) return util::Fail(fmt::format("{} is larger than {} bytes", path, max));
  std::string out;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return util::Fail(util::PathError("read", path, errno));
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // The file may grow after fstat, so the bound is checked again on the bytes really read.
    if (out.size() > max) return util::Fail(fmt::format("{} is larger than {} bytes", path, max));
  }
  return out;
}

}  // namespace deploy
