/*
 * Keeps the schema and application versions in a single table row, which Get reads and Save
 * overwrites. Init has to run first, because Save only updates and never inserts.
 */
#include "stor/version/version.h"

namespace stor::version {

#ifndef PLINTHWICK_BUILD
#error "PLINTHWICK_BUILD must be defined by the build"
#endif
std::string Build = PLINTHWICK_BUILD;

util::Status Init(Queryable& q) {
  // Safe to run at each start: the table is created only when missing, and the INSERT adds a row
  // only when there is none, so stored versions survive.
  static constexpr std::string_view kInit = R"sql(
    CREATE TABLE IF NOT EXISTS version (
      db TEXT NOT NULL CHECK (db GLOB '[0-9][0-9][0-9][0-9].[01][0-9].[0-9][0-9]'),
      app TEXT NOT NULL CHECK (app GLOB '[0-9][0-9][0-9][0-9].[01][0-9].[0-9][0-9]'
                               OR app GLOB '[0-9][0-9][0-9][0-9].[01][0-9].[0-9][0-9]-*')
    );
    INSERT INTO version (db, app)
      SELECT '0000.00.00', '0000.00.00' WHERE NOT EXISTS (SELECT 1 FROM version);
  )sql";
  auto res = q.Exec(kInit);
  if (!res) return util::Fail(util::Wrap(res.error(), "failed to initialize versions table"));
  return {};
}

util::Result<Version> Get(Queryable& q) {
  Version v;
  auto st = q.QueryRow("SELECT db, app FROM version LIMIT 1").Scan(v.DB, v.App);
  if (!st) return util::Fail(util::Wrap(st.error(), "getting versions"));
  return v;
}

util::Status Save(const Version& v, Queryable& tx) {
  // No WHERE clause is needed, since Init keeps the table at one row.
  auto res = tx.Exec("UPDATE version SET db = ?, app = ?", {v.DB, v.App});
  if (!res) return util::Fail(util::Wrap(res.error(), "saving versions"));
  return {};
}

}  // namespace stor::version
