// Small file-system helpers with the program's permission conventions:
// folders 0750, published files 0640, temporary files 0600.
#pragma once

#include <sys/types.h>

#include <string>

#include "util/error.h"

namespace util {

// Creates path and any missing parents with the given mode (less the umask).
// An existing folder is no error; an existing non-folder is.
// Failure text: "mkdir <path>: <reason>".
Status MkdirAll(const std::string& path, mode_t mode);

// "<op> <path>: <strerror(errno)>", for failures of system calls on paths.
Error PathError(std::string_view op, std::string_view path, int errnum);

}  // namespace util
