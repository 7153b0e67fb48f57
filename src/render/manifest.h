// The list of what the passes of one site wrote into its destination: every
// file, and every folder a pass created. The cleaning step removes only
// paths on this list, so whatever else the destination holds (the owner's
// own files, another program's folders, what the folder held before it was
// chosen) is never touched.
//
// The list lives in a hidden file inside the destination (kManifestName),
// so it survives restarts and belongs to that folder: a changed destination
// brings its own list, and a folder no pass wrote to has none. The file is
// not part of the website: the preview and the zip export leave it out.
// Entries are relative to the destination, cleaned and "/"-separated.
//
// Not thread-safe: the renderer uses one under its pass mutex.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "stor/item/item.h"
#include "util/error.h"

namespace render {

// The file's name in the destination.
inline constexpr std::string_view kManifestName = ".plinthwick-manifest";

// Longer lists are not read (a site of tens of thousands of posts lists a
// few megabytes).
inline constexpr long kManifestMaxBytes = 64L << 20;

class Manifest {
 public:
  // Starts a pass that writes into dest (cleaned, as the pass computes it).
  // When dest is not the folder in use, its list is read: a missing file is
  // an empty list; a file that cannot be read or is not such a list is
  // logged at warning level and taken as empty, so that nothing is removed
  // on its word. Entries that are not clean relative paths are dropped.
  void Begin(const std::string& dest);

  // Notes the output file at path (inside dest, as FilePath gives it) and
  // each folder on the way to it that does not exist yet, which the pass is
  // about to create. A folder that already exists and is not listed belongs
  // to someone else and is never listed. Paths outside dest are ignored.
  void Note(const std::string& path);
  // Notes the output file of every link of item.
  void NoteItem(const stor::item::Item& item);

  const std::string& Dest() const { return dest_; }
  // The listed paths, in byte order: a folder before what it holds.
  const std::set<std::string>& Paths() const { return paths_; }
  // Takes rel off the list (it is gone from the destination).
  void Forget(const std::string& rel);

  // Writes the list into the destination when it changed since it was read
  // or written: to a temporary name first, renamed into place, mode 0640.
  // Failure: "could not save the list of published paths: <cause>".
  util::Status Save();

 private:
  bool begun_ = false;
  std::string dest_;
  std::set<std::string> paths_;
  std::set<std::string> foreign_;  // existing unlisted folders met in this pass
  bool dirty_ = false;
};

}  // namespace render
