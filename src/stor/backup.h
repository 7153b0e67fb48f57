// Online backups of the database file.
#pragma once

#include <string>

#include "stor/db.h"
#include "util/error.h"

namespace stor {

// Writes a compact, consistent copy of the whole database into dir (created
// with bits 0750 when missing) as "backup-<local time>.db", e.g.
// backup-2026-11-02T14:05:09.db, and returns its path. Fails when that file
// exists (two backups in the same second). A failed copy (a full disk, say)
// leaves nothing behind: the partial file and its journal are removed. q
// must not be inside a transaction.
util::Result<std::string> Backup(Queryable& q, const std::string& dir);

}  // namespace stor
