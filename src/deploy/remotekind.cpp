#include "deploy/remotekind.h"

#include <algorithm>
#include <optional>
#include <string>

#include "deploy/rclone.h"
#include "util/strings.h"

namespace deploy {

bool BucketBackend(std::string_view backend) {
  for (std::string_view b : {"s3", "google cloud storage", "gcs", "azureblob", "b2", "swift"}) {
    if (backend == b) return true;
  }
  return false;
}

bool IsObjectStorage(const util::Context& ctx, std::string_view remote) {
  const size_t colon = remote.find(':');
  // No remote's name holds a slash: "./a:b" and "/srv/www" are folders.
  if (colon == std::string_view::npos || remote.substr(0, colon).find('/') != std::string_view::npos) return false;
  if (remote.starts_with(':')) {
    // ":s3,provider=Other:bucket": the backend is named in place.
    const std::string_view backend = remote.substr(1);
    return BucketBackend(backend.substr(0, std::min(backend.find(','), backend.find(':'))));
  }
  std::string_view head = remote.substr(0, colon);
  head = head.substr(0, head.find(','));  // options follow the name
  auto got = Rclone({.args = {"listremotes", "--long"}, .env = {}, .input = {}, .capture_stdout = true, .on_log = {}},
                    ctx);
  if (!got || got->status != 0) return false;
  // Lines of "name:   type". A remote set by RCLONE_CONFIG_<NAME>_...
  // variables is listed by its name in lower case, and found by rclone
  // whatever its case: the exact name wins, else one that differs in case.
  std::optional<bool> loose;
  std::string_view text = got->out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    const size_t sep = line.find(':');
    if (sep == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, sep);
    const bool bucket = BucketBackend(util::TrimSpace(line.substr(sep + 1)));
    if (name == head) return bucket;
    if (!loose && util::EqualFold(name, head)) loose = bucket;
  }
  return loose.value_or(false);
}

}  // namespace deploy
