// A database file migrated to the current schema, for tests of records.
#pragma once

#include <memory>
#include <string>

#include "stor/db.h"
#include "testutil/testutil.h"

namespace testutil {

// Opens a new database file in dir and carries it through every built-in
// migration (without a backup).
std::unique_ptr<stor::DB> MigratedDB(const ScratchDir& dir, const std::string& name = "site.db");

// The schema as text, one "type name tbl_name sql" line per object in a
// stable order, for comparing two databases.
std::string SchemaDump(stor::Queryable& q);

}  // namespace testutil
