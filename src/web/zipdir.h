// Zip archives of a folder tree, written to a file: every regular file below
// the folder becomes one Deflate entry named "<prefix>/<relative path>" with
// forward slashes, in lexical walk order (a folder's entries by name, each
// folder's contents before its next sibling). Folders get no entries of
// their own; symbolic links and special files are left out, so an archive
// never holds anything from outside the folder and a named pipe cannot stall
// the walk.
//
// The files' bytes are read while the archive is completed (Close), one file
// open at a time, so memory stays bounded whatever their sizes.
//
// A ZipWriter belongs to one thread.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "util/error.h"

namespace web {

class ZipWriter {
 public:
  // Creates or truncates the file at path (bits 0666 less the umask).
  // Failure: "open <path>: <why>".
  static util::Result<ZipWriter> Create(const std::string& path);

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  // Discards an archive that was not closed; the file stays as created.
  ~ZipWriter();

  // Adds the regular files below root, except the file named hidden directly
  // in root (when given) under any of its names, and the files whose paths
  // relative to root ("/"-separated) are in left_out. Failures: an
  // unreadable folder or a missing root ("open <path>: <why>"), "creating
  // path in zip (<entry>): <cause>", "opening file (<path>): <cause>".
  util::Status AddDir(const std::string& root, std::string_view prefix, std::string_view hidden = {},
                      const std::set<std::string>& left_out = {});

  // Reads the added files into the archive and writes its central
  // directory. Failures: "opening file (<path>): <cause>", "copy to zip
  // failed (<entry>): <cause>", or the zip library's own. An archive without
  // entries is the 22-byte empty archive.
  util::Status Close();

 private:
  struct Impl;
  explicit ZipWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace web
