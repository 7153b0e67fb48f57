/*
 * Reads and rewrites the `ref` rows of one source item; a rewrite clears the old rows before it
 * inserts the new set, all in the caller's transaction.
 */
#include "stor/ref/ref.h"

#include <fmt/format.h>

namespace stor::ref {

util::Result<std::vector<stor::ID>> FetchDsts(Queryable& q, const stor::ID& src) {
  const std::string err = fmt::format("fetch refs of {}", src.String());
  // An item both linked and shown has two rows but comes back as one ID.
  auto rows = q.Query("SELECT DISTINCT dst FROM ref WHERE src = ?", {src});
  if (!rows) return util::Fail(util::Wrap(rows.error(), err));
  std::vector<stor::ID> out;
  while (rows->Next()) {
    stor::ID dst;
    if (auto st = rows->Scan(dst); !st) return util::Fail(util::Wrap(st.error(), err));
    out.push_back(std::move(dst));
  }
  // Without this check, a read that broke off midway would pass for a shorter list.
  if (auto st = rows->Err(); !st) return util::Fail(util::Wrap(st.error(), err));
  return out;
}

util::Status Replace(Tx& tx, const stor::ID& src, const stor::Table& tbl, const std::vector<Ref>& refs) {
  // Cleared by src alone, so empty refs leave src without rows; tbl serves only the error text.
  if (auto r = tx.Exec("DELETE FROM ref WHERE src = ?", {src}); !r) {
    return util::Fail(util::Wrap(r.error(), fmt::format("failed to clear existing {} refs", tbl)));
  }
  for (const Ref& r : refs) {
    // The row is stored under r.Src, so each Ref must carry src itself for the next Replace to
    // clear it.
    auto res = tx.Exec(
        "INSERT INTO ref (src, stbl, typ, dst, dtbl, idx) VALUES (:src, :stbl, :typ, :dst, :dtbl, :idx)",
        {{":src", r.Src},
         {":stbl", r.SrcTbl},
         {":typ", static_cast<std::int64_t>(r.Media)},
         {":dst", r.Dst},
         {":dtbl", r.DstTbl},
         {":idx", r.Idx}});
    if (!res) return util::Fail(util::Wrap(res.error(), "failed to insert ref"));
  }
  return {};
}

}  // namespace stor::ref
