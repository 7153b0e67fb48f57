#include "render/samesecond.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "util/log/log.h"

namespace render {

void SameSecond::Forget(const std::string& path) {
  std::lock_guard lock(mu_);
  paths_.erase(path);
}

void SameSecond::Written(const std::string& path, const stor::Time& mod) {
  // The file's own time decides, not the clock now: a file written at the
  // end of its item's second may be noted in the next one.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && st.st_mtim.tv_sec > mod.Unix()) return;  // later than its item already
  std::lock_guard lock(mu_);
  paths_.insert(path);
}

void SameSecond::MarkCurrent() {
  std::set<std::string> paths;
  {
    std::lock_guard lock(mu_);
    paths.swap(paths_);
  }
  // The clock's time, not the file system's (UTIME_NOW), which lags it by
  // a tick: a stop just after a second began would stamp the second before,
  // where the item's time may lie.
  struct timespec clock {};
  ::clock_gettime(CLOCK_REALTIME, &clock);
  const struct timespec now[2] = {clock, clock};
  for (const auto& path : paths) {
    // Gone meanwhile (a cleaning pass, the owner): nothing to keep.
    if (::utimensat(AT_FDCWD, path.c_str(), now, 0) != 0 && errno != ENOENT) {
      util::log::Warn("could not mark a published file as current", {{"path", path}, {"err", std::strerror(errno)}});
    }
  }
}

}  // namespace render
