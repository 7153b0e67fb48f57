/*
 * Tests a file's age with stat; any stat failure, not just absence, means stale.
 */
#include "render/uptodate.h"

#include <sys/stat.h>

namespace render {

bool UpToDate(const std::string& path, const stor::Time& mod) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return st.st_mtim.tv_sec > mod.Unix();
}

}  // namespace render
