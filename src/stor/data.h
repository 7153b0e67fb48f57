// Loading the content bytes of a record on demand.
#pragma once

#include <string>
#include <string_view>

#include "stor/db.h"
#include "stor/id.h"
#include "util/error.h"

namespace stor {

// The `data` column of the row of table with the ID. No row: ErrNoRows,
// which each record turns into its own not-found message.
util::Result<std::string> LoadData(Queryable& q, std::string_view table, const ID& id);

}  // namespace stor
