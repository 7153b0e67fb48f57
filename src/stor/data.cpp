#include "stor/data.h"

#include <fmt/format.h>

namespace stor {

util::Result<std::string> LoadData(Queryable& q, std::string_view table, const ID& id) {
  // Table names come from the record kinds, never from input.
  Blob blob;
  TRY(q.QueryRow(fmt::format("SELECT data FROM {} WHERE id = ?", table), {id}).Scan(blob));
  return std::move(blob.bytes);
}

}  // namespace stor
