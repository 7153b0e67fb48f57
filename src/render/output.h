// Output files of the publishing pass, written so that no reader ever sees
// a half-written one: the bytes go to a temporary file beside the target
// (mode 0640, in a folder made with mode 0750), which replaces the target
// only when Commit succeeds. An output that is dropped without Commit, on
// any way out of a writer, removes its temporary file.
//
// One OutputFile belongs to one thread.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"
#include "util/fd.h"

namespace render {

// Folders the pass creates; files it publishes.
inline constexpr unsigned kDirMode = 0750;
inline constexpr unsigned kFileMode = 0640;

// The temporary file's name: this prefix and six random letters or digits.
// A process killed in the middle of a write leaves one behind; the name is
// how the cleaning step knows it for the pass's own.
inline constexpr std::string_view kTmpPrefix = ".plinthwick-tmp-";

class OutputFile {
 public:
  // Makes path's folder and its missing parents, and opens a temporary file
  // in it. Failures: "problem making directory <dir>: <cause>",
  // "problem opening file <path>: <cause>" (also for a path the system
  // cannot name: longer than PATH_MAX or holding a NUL byte).
  static util::Result<OutputFile> Create(const std::string& path);

  OutputFile(OutputFile&& o) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  const std::string& path() const { return path_; }

  // Appends bytes. Failure: "write <path>: <reason>".
  util::Status Write(std::string_view bytes);

  // Closes the temporary file and renames it to the path. A failing close
  // is logged ("could not close file", with path and err) and does not stop
  // the rename. Failure of the rename: "rename <path>: <reason>".
  util::Status Commit();

 private:
  OutputFile(std::string path, std::string tmp, util::UniqueFd fd)
      : path_(std::move(path)), tmp_(std::move(tmp)), fd_(std::move(fd)) {}

  std::string path_;
  std::string tmp_;  // "" once committed or moved from
  util::UniqueFd fd_;
};

// Writes bytes to path through an OutputFile, failing as its steps do.
util::Status WriteOutput(const std::string& path, std::string_view bytes);

}  // namespace render
