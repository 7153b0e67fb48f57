// The cleaning step's two halves: which paths of the destination the site
// produces, and the removal of what earlier passes wrote and the site no
// longer produces.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "render/manifest.h"
#include "stor/item/item.h"
#include "util/error.h"

namespace render {

// The files the theme step writes below dest: theme.css, theme.js and
// -/index.html.
std::vector<std::string> ThemeFiles(const std::string& dest);

// The paths to keep below the cleaned destination dest: dest itself, the
// theme files, the folder "-" with its placeholder page, the page for
// missing addresses (404.html), the other files
// the pass writes of its own (own, below dest), and the output file of
// every link of every item, each with its folders below dest.
std::set<std::string> KeepSet(const std::string& dest, const std::vector<stor::item::ItemPtr>& items,
                              const std::vector<std::string>& own = {});

// What the cleaning step never removes, whatever the destination and
// whatever the manifest says: the database file with its "-wal", "-shm" and
// "-journal" companions, every "backup-*.db" file, and the temporary
// directory. A destination may hold them (an older database may point it at
// the database's own folder), and a folder that holds them is never empty,
// so it stays too. Known by file identity, so another spelling of the same
// path is the same file.
class Guarded {
 public:
  Guarded() = default;
  // The database at db_path and the temporary directory tmp_dir (either
  // may be empty).
  Guarded(const std::string& db_path, const std::string& tmp_dir);

  // Whether the entry at path, whose name is name, is kept as it is.
  bool Keeps(const std::string& path, const std::string& name) const;

 private:
  using FileID = std::pair<unsigned long, unsigned long>;  // device, inode
  std::set<FileID> kept_;
};

// First removes the temporary files that writes of a killed pass left (by
// their name, kTmpPrefix and six letters or digits; regular files only) in
// the folders that hold something of the site's.
//
// Then removes from dest every path the manifest lists that keep does not
// hold, deepest first, and takes it off the list: a file (or a link) is
// removed, a folder only when it is empty by then, so one that still holds
// something the passes never wrote stays, listed, until it is empty. A
// listed path is reached without following any symbolic link on the way, so
// a link swapped in for one of our folders cannot lead a removal out of
// dest. Apart from the temporary files, nothing unlisted and nothing
// guarded is removed.
//
// Then every symbolic link at a path that keep holds is removed: the pass
// writes there next, and a link in place of one of its folders would lead
// its writes out of dest (a link in place of a file is replaced anyway).
//
// Failures: "failed to remove dir <path>: <cause>", "failed to remove file
// <path>: <cause>", "read dir <path>: <cause>", "open <dest>: <cause>".
util::Status RemoveStale(const std::string& dest, Manifest& published, const std::set<std::string>& keep,
                         const Guarded& guarded = Guarded());

}  // namespace render
