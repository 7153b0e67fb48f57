/*
 * Turns a file name given by the main process into an open descriptor and the host path behind it.
 * The name first passes a purely textual check against tmp_dir; then the directory is opened
 * relative to root_fd, and the remainder relative to that directory. The host path is read back
 * from the opened descriptor, not assembled from strings, so it fits the main process's root
 * whatever symlinks led to the directory.
 */
#include "ffmpeg/hostpath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include <fmt/format.h>

#include "util/files.h"

namespace ffmpeg {

namespace {

int OpenAt2(int dir_fd, const std::string& path, std::uint64_t flags, std::uint64_t mode, std::uint64_t resolve) {
  open_how how{};
  how.flags = flags;
  // openat2 rejects a nonzero mode when the flags create nothing, so callers that only open pass
  // 0.
  how.mode = mode;
  how.resolve = resolve;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, dir_fd, path.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return static_cast<int>(fd);
}

// True when every "/"-separated part of rel is a real name.
bool CleanRelative(std::string_view rel) {
  if (rel.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t end = rel.find('/', start);
    std::string_view part = rel.substr(start, end == std::string_view::npos ? rel.npos : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// The part of path below tmp_dir, or "" when path is not lexically below it.
std::string BelowTmp(const std::string& tmp_dir, const std::string& path) {
  // The system call stops at the first NUL, so a name containing one would be opened as a shorter
  // path than the one checked here.
  if (path.find('\0') != std::string::npos || tmp_dir.empty() || tmp_dir[0] != '/') return "";
  std::string prefix = tmp_dir;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  // The closing slash ends the match at a name boundary: with tmp_dir "/tmp" the prefix is
  // "/tmp/", so "/tmp/a/b" yields "a/b" while "/tmpx/a" is refused.
  if (prefix != "/") prefix += '/';
  if (!path.starts_with(prefix)) return "";
  std::string rel = path.substr(prefix.size());
  return CleanRelative(rel) ? rel : "";
}

}  // namespace

util::Result<HostFile> OpenTmpFile(int root_fd, const std::string& tmp_dir, const std::string& path, TmpMode mode) {
  const std::string rel = BelowTmp(tmp_dir, path);
  if (rel.empty()) return util::Fail(fmt::format("path outside the temporary directory: {}", path));

  // The directory as the main process resolves it inside its root.
  util::UniqueFd dir(OpenAt2(root_fd, tmp_dir, O_PATH | O_DIRECTORY | O_CLOEXEC, 0,
                             RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS));
  if (!dir) return util::Fail(util::PathError("open", tmp_dir, errno));

  // O_NONBLOCK: a FIFO planted in place of the file must not hang the open.
  const std::uint64_t resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  util::UniqueFd fd(mode == TmpMode::Input
                        ? OpenAt2(dir.get(), rel, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0, resolve)
                        : OpenAt2(dir.get(), rel, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600,
                                  resolve));
  if (!fd) return util::Fail(util::PathError("open", path, errno));
  struct stat st {};
  // Asking the descriptor, not the name, makes the answer hold for the very file that was opened.
  if (::fstat(fd.get(), &st) != 0) return util::Fail(util::PathError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return util::Fail(fmt::format("not a regular file: {}", path));

  char host[4096];
  std::string link = fmt::format("/proc/self/fd/{}", fd.get());
  ssize_t n = ::readlink(link.c_str(), host, sizeof host - 1);
  if (n <= 0) return util::Fail(util::PathError("readlink", link, errno));
  return HostFile{std::move(fd), std::string(host, static_cast<size_t>(n))};
}

}  // namespace ffmpeg
