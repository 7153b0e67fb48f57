// Schema migrations: the SQL files built into the program, applied in name
// order, in one transaction, after a backup of an existing database.
//
// A migration file's name is "<schema version>-<what>.sql"; its first ten
// characters are the version it brings the database to. Files at or below
// the stored version are skipped. The schema version only moves forward.
#pragma once

#include <string>

#include "stor/db.h"
#include "stor/version/version.h"
#include "util/embed.h"
#include "util/error.h"

namespace stor::migrate {

// The name pattern of migration files at the root of the file set.
inline constexpr const char* kGlob = "[0-9][0-9][0-9][0-9].[01][0-9].[0-9][0-9]-*.sql";

enum class BackupFirst { No, Yes };

// Brings db up to date with files and records the schema version and this
// build's version; returns what is stored now. With BackupFirst::Yes an
// existing database (stored version other than 0000.00.00) that has pending
// migrations is first backed up into the working directory. Any failure
// leaves the database as it was (the version table may have been created).
util::Result<version::Version> Update(DB& db, const util::EmbedFS& files, BackupFirst backup);

// Runs the migration file name as one script inside tx.
util::Status Perform(Queryable& tx, const util::EmbedFS& files, const std::string& name);

}  // namespace stor::migrate
