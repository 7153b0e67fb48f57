// The items a publishing pass could not publish, and why. One item's
// failure does not stop a pass: it goes on with the next item, and at the
// end reports every item that failed. A failing item keeps whatever it had
// published before.
//
// Thread-safe: the pass's thread and its image workers add to it.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "stor/id.h"
#include "stor/item/item.h"
#include "util/error.h"

namespace render {

class Failures {
 public:
  // Records the item's failure, logging it at error level ("failed to
  // publish item", with the item's group and err). Only an item's first
  // failure is kept.
  void Add(const stor::item::Item& item, const util::Error& err);
  bool Empty() const;

  // Every failure in one error: "could not publish <kind> "<title>" (<id>):
  // <cause>", or for several "could not publish <n> items: " and the
  // first few of them, each as "<kind> "<title>" (<id>): <cause>", joined
  // with "; ". Null when there is none.
  std::optional<util::Error> Summary() const;

 private:
  // How many failures the summary spells out.
  static constexpr std::size_t kShown = 5;

  mutable std::mutex mu_;
  std::set<stor::ID> ids_;
  std::vector<std::string> lines_;  // "<kind> "<title>" (<id>): <cause>", in order
};

// A pass's failure as the console shows it to the owner, without the
// machine's paths: the destination folder's own path, which every file
// path of a pass starts with, is left out of those paths
// ("/srv/www/about/index.html" becomes "/about/index.html") and named in
// words where it stands alone, as is a folder above it that could not be
// made ("mkdir /srv: ..."). dest is the cleaned destination path.
std::string ForOwner(std::string text, const std::string& dest);

}  // namespace render
