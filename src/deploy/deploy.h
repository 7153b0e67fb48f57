// Deploying the published site to any rclone remote: only the files whose
// bytes changed go out, in an order that keeps the remote whole for its
// visitors, and nothing that no deploy sent is touched.
//
// One deploy:
//   1. reads the remote's list of deployed files (manifest.h); a remote
//      without one is a first deploy;
//   2. hashes the local site and works out the plan (plan.h); a new path
//      where the remote already holds a file is foreign and left alone,
//      unless the target says to replace such files;
//   3. writes the list with the new paths claimed, before any of them is
//      sent, so a deploy killed from here on still owns what it sent;
//   4. sends the assets, then the pages and RSS documents, each group with
//      rclone copies of the listed paths: a path the probe of step 2 found
//      free goes without asking the remote again, one a killed deploy may
//      have sent is compared by checksum (and skipped when it arrived
//      whole), one whose bytes the list says differ is replaced; after a
//      try that failed, the group's tries compare every file by checksum,
//      so what arrived is not sent again;
//   5. deletes what earlier deploys sent and the site no longer has;
//   6. writes the final list, last.
// The list is never seen half-written: it is written under a temporary
// name and moved into place, or put in one request on object storage. A
// deploy killed anywhere is finished by the next one.
//
// Thread-safe as long as two deploys never share a target.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deploy/rclonelog.h"
#include "deploy/sitefiles.h"
#include "util/context.h"
#include "util/error.h"

namespace deploy {

// The local side of a deploy.
struct Source {
  std::string dir;      // the published site
  std::string scratch;  // where the lists handed to rclone are written; "" for the temporary directory
  Exclude exclude;      // the paths that stay out
};

struct Target {
  std::string remote;             // an rclone remote path ("name:path") or a local folder
  bool replace_foreign = false;   // overwrite files on the remote that no deploy sent
  std::vector<std::string> extra_args;  // further rclone flags (placed before the command's own)
  std::vector<std::string> env;         // "NAME=value" for every rclone run (the remote's settings)
  // A storage service of buckets (S3 and its kind): an object is seen only
  // once it arrived whole, and each request stands alone, so the list is
  // put in one request and many files are sent at once.
  bool object_storage = false;
};

struct Progress {
  enum class Stage { Reading, Sending, Deleting, Finishing };
  Stage stage = Stage::Reading;
  std::uint64_t files_done = 0;   // files sent so far in this deploy
  std::uint64_t files_total = 0;  // files this deploy sends
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;  // bytes of the files this deploy sends
  std::string current;            // a file on its way, if any
};

struct Summary {
  std::vector<std::string> sent;     // paths rclone reported sent, in order
  std::uint64_t bytes_sent = 0;
  std::vector<std::string> deleted;  // paths deleted from the remote
  std::uint64_t unchanged = 0;       // files already there with the same bytes
  std::vector<std::string> foreign;  // new paths left alone: another file is there
  std::uint64_t skipped = 0;         // listed to send, found whole on the remote already
};

using OnProgress = std::function<void(const Progress&)>;

// Deploys the files of source to target. Fails with "deploy to <remote>
// failed: <cause>", the cause being rclone's last error message where it
// gave one; the remote's list stays true to what the remote holds.
util::Result<Summary> Deploy(const util::Context& ctx, const Source& source, const Target& target,
                             const OnProgress& on_progress);

// remote joined with the relative path rel.
std::string RemoteJoin(const std::string& remote, std::string_view rel);

}  // namespace deploy
