// Whether a remote the owner names on the command line ("name:path",
// "name,option=value:path", ":backend,option=value:path" or a local
// folder) is a bucket of a storage service (deploy.h:
// Target::object_storage). A named remote's backend is looked up in
// rclone's configuration (its file and RCLONE_CONFIG_<NAME>_TYPE
// variables), which rclone lists without reaching the remote.
//
// A remote whose backend cannot be told (an alias, an encrypted remote
// over a bucket, a configuration rclone cannot read) counts as no object
// storage: it is deployed the slower way, which is safe everywhere.
#pragma once

#include <string_view>

#include "util/context.h"

namespace deploy {

// Whether backend, a name as rclone lists it, is a storage service of buckets.
bool BucketBackend(std::string_view backend);

// Whether remote is object storage; false when rclone cannot say.
bool IsObjectStorage(const util::Context& ctx, std::string_view remote);

}  // namespace deploy
