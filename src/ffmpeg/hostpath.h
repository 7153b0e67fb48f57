// Files of the main process's temporary directory, opened from the
// launcher's side: the main process names a file as it sees it (possibly
// inside a changed root); the launcher opens the same file on the host.
//
// A name is accepted only when it lies, lexically, below the temporary
// directory: absolute, no empty, "." or ".." parts. The temporary directory
// is then found inside the main process's root exactly as the main process
// would find it (symlinks cannot leave that root), and the file below it is
// opened without following any symlink, so nothing outside the directory can
// be reached through it.
#pragma once

#include <string>

#include "util/error.h"
#include "util/fd.h"

namespace ffmpeg {

struct HostFile {
  util::UniqueFd fd;  // the opened file: read-only, or write-only for an output
  std::string path;   // its host path, for the tool's argument list
};

enum class TmpMode {
  Input,   // an existing regular file, opened for reading
  Output,  // a regular file opened for writing, created with mode 0600 if missing
};

// root_fd is the main process's root folder on the host; tmp_dir the
// temporary directory as the main process names it (absolute).
// Failures: "path outside the temporary directory: <path>", the host's
// error for the open ("open <path>: <reason>"), "not a regular file: <path>".
util::Result<HostFile> OpenTmpFile(int root_fd, const std::string& tmp_dir, const std::string& path, TmpMode mode);

}  // namespace ffmpeg
