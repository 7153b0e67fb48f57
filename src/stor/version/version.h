// The schema and application versions recorded in the database.
//
// A schema version is "0000.00.00" or YYYY.MM.NN (NN counts within the
// month). The application version has the same form, optionally followed by
// "-" and free text. The one-row table `version` refuses any other form.
#pragma once

#include <string>

#include "stor/db.h"
#include "util/error.h"

namespace stor::version {

// This program's version, fixed at build time. Mutable only so tests can
// try a malformed one.
extern std::string Build;

struct Version {
  std::string DB;   // the last migration applied
  std::string App;  // the build that last opened the database
};

// Creates the version table when missing and gives it its first row
// ("0000.00.00", "0000.00.00") when empty.
util::Status Init(Queryable& q);

// The stored versions.
util::Result<Version> Get(Queryable& q);

// Stores v in the transaction.
util::Status Save(const Version& v, Queryable& tx);

}  // namespace stor::version
