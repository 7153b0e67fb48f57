// The outputs a pass wrote in the very second their item last changed.
//
// A picture variant or a copied file is kept when its time, in whole
// seconds, is later than its item's (render/uptodate.h): an item's time has
// whole seconds only, so an output of that same second may predate a later
// change of that second. Within a run every change is followed by a pass
// that names it, and that pass writes such an output again; so once the
// console has stopped cleanly, with no pass left to run, every output noted
// here is known to be current, and its time is moved to that moment. The
// next start then keeps it instead of making it again (an upload's variants
// are nearly always written in their picture's own second). After a crash
// nothing is moved, and the whole-second rule decides as before.
//
// Thread-safe: the image workers note outputs side by side.
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "stor/time.h"

namespace render {

class SameSecond {
 public:
  // An output is about to be checked or written: it is off the list until
  // it has been written again.
  void Forget(const std::string& path);
  // The output at path was written whole just now, for an item of time mod:
  // listed when the file's time is still within mod's second (or the file
  // cannot be looked at).
  void Written(const std::string& path, const stor::Time& mod);
  // Moves the time of every listed output that still exists to now and
  // empties the list. Only for when no pass can run any more and every
  // change has been published.
  void MarkCurrent();

 private:
  std::mutex mu_;
  std::set<std::string> paths_;
};

}  // namespace render
