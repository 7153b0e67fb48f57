/*
 * Builds migrated databases for tests and prints a schema as text. Failures are thrown as
 * exceptions, so callers get a usable database without checking a result.
 */
#include "testutil/db.h"

#include <stdexcept>

#include "embedded/migrations.h"
#include "stor/migrate/migrate.h"

namespace testutil {

std::unique_ptr<stor::DB> MigratedDB(const ScratchDir& dir, const std::string& name) {
  auto db = stor::DB::Open(dir / name);
  if (!db) throw std::runtime_error(db.error().text());
  auto ver = stor::migrate::Update(**db, embedded::migrations(), stor::migrate::BackupFirst::No);
  if (!ver) throw std::runtime_error(ver.error().text());
  return std::move(*db);
}

std::string SchemaDump(stor::Queryable& q) {
  // SQLite keeps no SQL for the indexes it creates itself for UNIQUE and PRIMARY KEY; coalesce
  // turns that NULL into an empty string.
  auto rows = q.Query("SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema ORDER BY type, name");
  if (!rows) throw std::runtime_error(rows.error().text());
  std::string out;
  while (rows->Next()) {
    std::string type, name, tbl, sql;
    if (!rows->Scan(type, name, tbl, sql)) throw std::runtime_error("scan failed");
    out += type + " " + name + " " + tbl + " " + sql + "\n";
  }
  return out;
}

}  // namespace testutil
