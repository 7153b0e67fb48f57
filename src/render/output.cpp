#include "render/output.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "util/files.h"
#include "util/log/log.h"

namespace render {

namespace {

// The folder part of a cleaned file path ("." for a bare name).
std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A path the system takes as it is: C calls stop at a NUL byte, which would
// name another file, and longer paths fail anyway (checking first also
// bounds the folder creation's work).
util::Status CheckNameable(const std::string& path) {
  if (path.find('\0') != std::string::npos) return util::Fail("path holds a NUL byte");
  if (path.size() >= PATH_MAX) return util::Fail(util::PathError("open", path.substr(0, 64) + "...", ENAMETOOLONG));
  return {};
}

}  // namespace

util::Result<OutputFile> OutputFile::Create(const std::string& path) {
  if (auto st = CheckNameable(path); !st) {
    return util::Fail(util::Wrap(st.error(), fmt::format("problem opening file {}", path)));
  }
  const std::string dir = DirOf(path);
  if (auto st = util::MkdirAll(dir, kDirMode); !st) {
    return util::Fail(util::Wrap(st.error(), fmt::format("problem making directory {}", dir)));
  }
  // A dot name in the same folder: the rename stays on one file system, and
  // the cleaning step removes one that a crash left behind.
  std::string tmp = dir + "/" + std::string(kTmpPrefix) + "XXXXXX";
  util::UniqueFd fd(::mkostemp(tmp.data(), O_CLOEXEC));
  if (!fd) {
    return util::Fail(util::Wrap(util::PathError("open", tmp, errno), fmt::format("problem opening file {}", path)));
  }
  if (::fchmod(fd.get(), kFileMode) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return util::Fail(util::Wrap(util::PathError("chmod", tmp, err), fmt::format("problem opening file {}", path)));
  }
  return OutputFile(path, std::move(tmp), std::move(fd));
}

OutputFile::OutputFile(OutputFile&& o) noexcept
    : path_(std::move(o.path_)), tmp_(std::exchange(o.tmp_, "")), fd_(std::move(o.fd_)) {}

OutputFile::~OutputFile() {
  if (tmp_.empty()) return;
  fd_.Reset();
  if (::unlink(tmp_.c_str()) != 0) {
    util::log::Error("could not remove temporary file", {{"path", tmp_}, {"err", util::PathError("unlink", tmp_, errno)}});
  }
}

util::Status OutputFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return util::Fail(util::PathError("write", path_, errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

util::Status OutputFile::Commit() {
  if (::close(fd_.Release()) != 0) {
    util::log::Error("could not close file", {{"path", path_}, {"err", util::PathError("close", path_, errno)}});
  }
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) return util::Fail(util::PathError("rename", path_, errno));
  tmp_.clear();
  return {};
}

util::Status WriteOutput(const std::string& path, std::string_view bytes) {
  OutputFile out = TRY(OutputFile::Create(path));
  TRY(out.Write(bytes));
  return out.Commit();
}

}  // namespace render
