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

// Walks dest, parents before children and names in byte order, and removes
// every file and folder not in keep (a folder with all it holds, without
// entering it). Symbolic links are always removed, never followed: the
// pass makes none, and one would lead its writes out of dest. Failures:
// "failed to remove dir <path>: <cause>", "failed to remove file <path>:
// <cause>", "read dir <path>: <cause>".
util::Status RemoveUnkept(const std::string& dest, const std::set<std::string>& keep);

}  // namespace render
