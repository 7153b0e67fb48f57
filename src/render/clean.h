// The cleaning step's two halves: which paths of the destination the site
// produces, and the removal of every other one.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "stor/item/item.h"
#include "util/error.h"

namespace render {

// The paths to keep below the cleaned destination dest: dest itself, the
// theme files, the folder "-" with its placeholder page, and the output
// file of every link of every item with each of its folders below dest.
std::set<std::string> KeepSet(const std::string& dest, const std::vector<stor::item::ItemPtr>& items);

// What the cleaning step never removes, whatever the destination: the
// database file with its "-wal", "-shm" and "-journal" companions, every
// "backup-*.db" file, and the temporary directory with all it holds. A
// destination that holds one of them (the owner may type the database's
// own folder) keeps it and the folders on the way to it. Known by file
// identity, so another spelling of the same path is the same file.
class Guarded {
 public:
  Guarded() = default;
  // The database at db_path and the temporary directory tmp_dir (either
  // may be empty).
  Guarded(const std::string& db_path, const std::string& tmp_dir);

  // Whether the entry at path, whose name is name, is kept as it is.
  bool Keeps(const std::string& path, const std::string& name) const;
  // Whether the folder at path holds something kept, so that it is walked
  // instead of removed.
  bool Holds(const std::string& path) const;

 private:
  using FileID = std::pair<unsigned long, unsigned long>;  // device, inode
  std::set<FileID> kept_;
  std::set<FileID> holding_;
};

// Walks dest, parents before children and names in byte order, and removes
// every file and folder not in keep (a folder with all it holds, without
// entering it). Symbolic links are always removed, never followed: the
// pass makes none, and one would lead its writes out of dest. Failures:
// "failed to remove dir <path>: <cause>", "failed to remove file <path>:
// <cause>", "read dir <path>: <cause>".
// Nothing guarded is removed.
util::Status RemoveUnkept(const std::string& dest, const std::set<std::string>& keep,
                          const Guarded& guarded = Guarded());

}  // namespace render
