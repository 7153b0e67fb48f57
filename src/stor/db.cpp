#include "stor/db.h"

#include <time.h>

#include <fmt/format.h>
#include <sqlite3.h>

#include <charconv>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <vector>

#include "stor/errors.h"
#include "util/cleanup.h"
#include "util/log/log.h"

namespace stor {

namespace {

constexpr int kBusyTimeoutMS = 60'000;
constexpr size_t kMaxConns = 8;

sqlite3_stmt* S(void* p) { return static_cast<sqlite3_stmt*>(p); }

// Waits for a lock held by another connection of this process, trying again
// every millisecond for up to kBusyTimeoutMS. SQLite's own handler backs off
// to 100 ms between tries, so a save that found a publishing pass reading
// (or a pass that found a save committing) slept long after the lock was
// free; under load the console's processor sat half idle.
int RetryBusy(void*, int tries) {
  if (tries >= kBusyTimeoutMS) return 0;
  struct timespec ms {0, 1'000'000};
  nanosleep(&ms, nullptr);
  return 1;
}

// The error code of an SQLite result code (extended or primary): callers
// branch on a busy time-out or a broken constraint without reading text.
util::Code CodeOf(int rc) {
  switch (rc & 0xff) {  // the primary code of an extended one
    case SQLITE_BUSY: return util::Code::Busy;
    case SQLITE_CONSTRAINT: return util::Code::Constraint;
    default: return util::Code::None;
  }
}

util::Error SQLiteError(sqlite3* db, int rc) {
  const char* msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return util::Error(CodeOf(rc), msg != nullptr ? msg : sqlite3_errstr(rc));
}

}  // namespace

std::string_view TypeName(const Value& v) {
  switch (v.index()) {
    case 0: return "null";
    case 1: return "integer";
    case 2: return "real";
    case 3: return "text";
    default: return "blob";
  }
}

// --- connections ----------------------------------------------------------

class Conn {
 public:
  explicit Conn(sqlite3* db) : db_(db) {}
  ~Conn() { sqlite3_close_v2(db_); }
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_;
};

struct DB::Pool {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::unique_ptr<Conn>> idle;
  size_t open = 0;  // connections in existence, idle or lent
};

static util::Result<std::unique_ptr<Conn>> OpenConn(const std::string& path) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  auto conn = std::make_unique<Conn>(raw);  // closes raw on every way out
  if (rc != SQLITE_OK) return util::Fail(SQLiteError(raw, rc));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_handler(raw, RetryBusy, nullptr);
  // Reads through a memory map. A picture row holds the master's bytes
  // before its small columns, so reading those walks every overflow page of
  // the picture; through read() that was one system call per page, and a
  // pass over a site of photos spent most of its time there. SQLite writes
  // through write() either way, so the map never modifies the file. A
  // failure leaves plain reads, which are only slower.
  sqlite3_exec(raw, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
  // Reading the schema proves the file is a database (or empty).
  rc = sqlite3_exec(raw, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return util::Fail(SQLiteError(raw, rc));
  return conn;
}

DB::DB(std::string path) : path_(std::move(path)), pool_(std::make_unique<Pool>()) {}

DB::~DB() {
  std::unique_lock lock(pool_->mu);
  // Every cursor and transaction must have been released by now.
  pool_->idle.clear();
}

util::Result<std::unique_ptr<DB>> DB::Open(const std::string& path) {
  auto db = std::unique_ptr<DB>(new DB(path));
  auto conn = TRY(OpenConn(path));
  db->pool_->idle.push_back(std::move(conn));
  db->pool_->open = 1;
  return db;
}

util::Result<std::shared_ptr<Conn>> DB::Borrow() {
  std::unique_lock lock(pool_->mu);
  pool_->cv.wait(lock, [&] { return !pool_->idle.empty() || pool_->open < kMaxConns; });
  std::unique_ptr<Conn> conn;
  if (!pool_->idle.empty()) {
    conn = std::move(pool_->idle.back());
    pool_->idle.pop_back();
  } else {
    ++pool_->open;
    lock.unlock();
    auto opened = OpenConn(path_);
    lock.lock();
    if (!opened) {
      --pool_->open;
      pool_->cv.notify_one();
      return util::Fail(opened.error());
    }
    conn = std::move(*opened);
  }
  Pool* pool = pool_.get();
  return std::shared_ptr<Conn>(conn.release(), [pool](Conn* c) {
    std::lock_guard lk(pool->mu);
    pool->idle.emplace_back(c);
    pool->cv.notify_one();
  });
}

// --- statements -------------------------------------------------------------

class Stmt {
 public:
  explicit Stmt(sqlite3_stmt* s) : s_(s) {}
  ~Stmt() { sqlite3_finalize(s_); }
  sqlite3_stmt* get() const { return s_; }

 private:
  sqlite3_stmt* s_;
};

Arg::Ref Arg::RefOf(const stor::Value& v) {
  switch (v.index()) {
    case 0: return nullptr;
    case 1: return std::get<std::int64_t>(v);
    case 2: return std::get<double>(v);
    case 3: return std::string_view(std::get<std::string>(v));
    default: return BlobRef{std::get<Blob>(v).bytes};
  }
}

namespace {

// Binds the statement's parameters: "?" and "?NNN" from the positional
// arguments (consumed from *next), ":name" from the named ones. Texts and
// blobs are copied only when the statement outlives the call.
util::Status Bind(sqlite3* db, sqlite3_stmt* st, Args args, size_t* next, bool copy) {
  auto destructor = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
  int n = sqlite3_bind_parameter_count(st);
  for (int i = 1; i <= n; ++i) {
    const char* pname = sqlite3_bind_parameter_name(st, i);
    const Arg* arg = nullptr;
    if (pname == nullptr || pname[0] == '?') {
      size_t want = *next;
      if (pname != nullptr && pname[1] != '\0') want = std::strtoul(pname + 1, nullptr, 10) - 1;
      size_t seen = 0;
      for (const Arg& a : args) {
        if (a.named()) continue;
        if (seen++ == want) {
          arg = &a;
          break;
        }
      }
      if (arg == nullptr) return util::Fail(fmt::format("sql: missing argument {}", want + 1));
      *next = std::max(*next, want + 1);
    } else {
      for (const Arg& a : args) {
        if (a.named() && a.name() == pname + 1) {
          arg = &a;
          break;
        }
      }
      if (arg == nullptr) return util::Fail(fmt::format("sql: missing argument {}", pname));
    }
    int rc = std::visit(
        [&](const auto& v) -> int {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::nullptr_t>) {
            return sqlite3_bind_null(st, i);
          } else if constexpr (std::is_same_v<V, std::int64_t>) {
            return sqlite3_bind_int64(st, i, v);
          } else if constexpr (std::is_same_v<V, double>) {
            return sqlite3_bind_double(st, i, v);
          } else if constexpr (std::is_same_v<V, std::string_view>) {
            return sqlite3_bind_text64(st, i, v.data(), v.size(), destructor, SQLITE_UTF8);
          } else {
            // A zero-length blob must still bind as a blob, not as NULL.
            if (v.bytes.empty()) return sqlite3_bind_zeroblob(st, i, 0);
            return sqlite3_bind_blob64(st, i, v.bytes.data(), v.bytes.size(), destructor);
          }
        },
        arg->ref());
    if (rc != SQLITE_OK) return util::Fail(SQLiteError(db, rc));
  }
  return {};
}

}  // namespace

util::Result<ExecResult> Querier::Exec(Conn& conn, std::string_view sql, Args args) {
  sqlite3* db = conn.get();
  ExecResult res;
  size_t next = 0;
  const char* tail = sql.data();
  const char* end = sql.data() + sql.size();
  while (tail < end) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &raw, &tail);
    Stmt st(raw);
    if (rc != SQLITE_OK) return util::Fail(SQLiteError(db, rc));
    if (raw == nullptr) continue;  // white space or a comment
    TRY(Bind(db, raw, args, &next, false));
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return util::Fail(SQLiteError(db, rc));
    res.RowsAffected = sqlite3_changes64(db);
  }
  res.LastInsertID = sqlite3_last_insert_rowid(db);
  return res;
}

util::Result<Rows> Querier::Query(Conn& conn, std::shared_ptr<Conn> lease, std::string_view sql,
                                  Args args) {
  sqlite3* db = conn.get();
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  auto st = std::make_unique<Stmt>(raw);
  if (rc != SQLITE_OK) return util::Fail(SQLiteError(db, rc));
  if (raw == nullptr) return util::Fail("sql: empty query");
  size_t next = 0;
  TRY(Bind(db, raw, args, &next, true));
  return Rows(std::move(st), std::move(lease));
}

// --- rows -------------------------------------------------------------------

Rows::Rows(std::unique_ptr<Stmt> stmt, std::shared_ptr<Conn> lease)
    : stmt_(std::move(stmt)), lease_(std::move(lease)) {}
Rows::Rows(Rows&&) noexcept = default;
Rows& Rows::operator=(Rows&&) noexcept = default;
Rows::~Rows() {
  stmt_.reset();  // finalise before the connection goes back to the pool
  lease_.reset();
}

bool Rows::Next() {
  on_row_ = false;
  if (!stmt_ || !err_) return false;
  int rc = sqlite3_step(stmt_->get());
  if (rc == SQLITE_ROW) {
    on_row_ = true;
    return true;
  }
  if (rc != SQLITE_DONE) err_ = util::Fail(SQLiteError(sqlite3_db_handle(stmt_->get()), rc));
  (void)Close();  // only releases the statement and connection: it cannot fail
  return false;
}

util::Status Rows::Close() {
  on_row_ = false;
  stmt_.reset();
  lease_.reset();
  return {};
}

util::Result<void*> Rows::Current() {
  if (!on_row_) return util::Fail("sql: Scan called without calling Next");
  return static_cast<void*>(stmt_->get());
}

util::Result<void*> Row::Current() {
  if (!rows_) return util::Fail(rows_.error());
  if (!rows_->Next()) {
    TRY(rows_->Err());
    return util::Fail(ErrNoRows);
  }
  return rows_->Current();
}

util::Status Row::Done(util::Status st) {
  if (rows_) (void)rows_->Close();  // only releases: it cannot fail
  return st;
}

// --- scanning ---------------------------------------------------------------

Column::Kind Column::kind() const {
  switch (sqlite3_column_type(S(stmt_), index_)) {
    case SQLITE_INTEGER: return Kind::Integer;
    case SQLITE_FLOAT: return Kind::Real;
    case SQLITE_TEXT: return Kind::Text;
    case SQLITE_BLOB: return Kind::Blob;
    default: return Kind::Null;
  }
}

std::string_view Column::TypeName() const {
  switch (kind()) {
    case Kind::Integer: return "integer";
    case Kind::Real: return "real";
    case Kind::Text: return "text";
    case Kind::Blob: return "blob";
    default: return "null";
  }
}

std::string_view Column::Name() const {
  const char* n = sqlite3_column_name(S(stmt_), index_);
  return n != nullptr ? n : "";
}

std::int64_t Column::Int64() const { return sqlite3_column_int64(S(stmt_), index_); }
double Column::Double() const { return sqlite3_column_double(S(stmt_), index_); }

std::string_view Column::Bytes() const {
  // Ask for the pointer first, then the size, as SQLite documents.
  const void* p = sqlite3_column_blob(S(stmt_), index_);
  int n = sqlite3_column_bytes(S(stmt_), index_);
  if (p == nullptr || n <= 0) return {};
  return {static_cast<const char*>(p), static_cast<size_t>(n)};
}

stor::Value Column::ToValue() const {
  switch (sqlite3_column_type(S(stmt_), index_)) {
    case SQLITE_INTEGER: return Int64();
    case SQLITE_FLOAT: return Double();
    case SQLITE_TEXT: {
      const unsigned char* p = sqlite3_column_text(S(stmt_), index_);
      int n = sqlite3_column_bytes(S(stmt_), index_);
      return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    }
    case SQLITE_BLOB: return Blob{std::string(Bytes())};
    default: return nullptr;
  }
}

static util::Status Unsupported(const Column& c, std::string_view into) {
  return util::Fail(fmt::format("converting {} to {} is unsupported", c.TypeName(), into));
}

util::Status ScanInto(const Column& c, std::int64_t& d) {
  switch (c.kind()) {
    case Column::Kind::Integer: d = c.Int64(); return {};
    case Column::Kind::Text: {
      std::string_view t = c.Bytes();
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
      if (ec == std::errc() && end == t.data() + t.size()) return {};
      return util::Fail(fmt::format("converting text \"{}\" to int64: invalid syntax", t));
    }
    default: return Unsupported(c, "int64");
  }
}

util::Status ScanInto(const Column& c, int& d) {
  std::int64_t v = 0;
  TRY(ScanInto(c, v));
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
    return util::Fail(fmt::format("converting integer {} to int: value out of range", v));
  }
  d = static_cast<int>(v);
  return {};
}

util::Status ScanInto(const Column& c, bool& d) {
  if (c.kind() != Column::Kind::Integer) return Unsupported(c, "bool");
  d = c.Int64() != 0;
  return {};
}

util::Status ScanInto(const Column& c, double& d) {
  switch (c.kind()) {
    case Column::Kind::Integer:
    case Column::Kind::Real: d = c.Double(); return {};
    default: return Unsupported(c, "float64");
  }
}

util::Status ScanInto(const Column& c, std::string& d) {
  switch (c.kind()) {
    case Column::Kind::Text:
    case Column::Kind::Blob: d.assign(c.Bytes()); return {};
    case Column::Kind::Integer: d = std::to_string(c.Int64()); return {};
    case Column::Kind::Real: d = fmt::format("{}", c.Double()); return {};
    default: return Unsupported(c, "string");
  }
}

util::Status ScanInto(const Column& c, Blob& d) {
  switch (c.kind()) {
    case Column::Kind::Text:
    case Column::Kind::Blob: d.bytes.assign(c.Bytes()); return {};
    default: return Unsupported(c, "bytes");
  }
}

util::Status ScanInto(const Column& c, stor::Value& d) {
  d = c.ToValue();
  return {};
}

util::Status Scanner::CheckColumns(void* stmt, int want) {
  int have = sqlite3_column_count(S(stmt));
  if (have != want) {
    return util::Fail(fmt::format("sql: expected {} destination arguments in Scan, not {}", have, want));
  }
  return {};
}

util::Status Scanner::Annotate(util::Status st, void* stmt, int index) {
  if (st) return st;
  const char* name = sqlite3_column_name(S(stmt), index);
  return util::Fail(util::Wrap(
      st.error(), fmt::format("sql: Scan error on column index {}, name \"{}\"", index,
                              name != nullptr ? name : "")));
}

// --- database and transactions ---------------------------------------------

util::Result<ExecResult> DB::Exec(std::string_view sql, Args args) {
  auto lease = TRY(Borrow());
  return Querier::Exec(*lease, sql, args);
}

util::Result<Rows> DB::Query(std::string_view sql, Args args) {
  auto lease = TRY(Borrow());
  Conn& conn = *lease;
  return Querier::Query(conn, std::move(lease), sql, args);
}

util::Result<Tx> DB::Begin() {
  auto lease = TRY(Borrow());
  TRY(Querier::Exec(*lease, "BEGIN IMMEDIATE", {}));
  return Tx(std::move(lease));
}

Tx::~Tx() {
  if (lease_) util::LogErr([this] { return Rollback(); }, "failed to rollback unfinished transaction");
}

util::Result<ExecResult> Tx::Exec(std::string_view sql, Args args) {
  if (!lease_) return util::Fail(ErrTxDone);
  return Querier::Exec(*lease_, sql, args);
}

util::Result<Rows> Tx::Query(std::string_view sql, Args args) {
  if (!lease_) return util::Fail(ErrTxDone);
  return Querier::Query(*lease_, nullptr, sql, args);
}

util::Status Tx::Finish(std::string_view sql) {
  if (!lease_) return util::Fail(ErrTxDone);
  if (sql == "ROLLBACK" && sqlite3_get_autocommit(lease_->get()) != 0) {
    // SQLite already rolled back after an error (disk full, I/O).
    lease_.reset();
    return {};
  }
  auto res = Querier::Exec(*lease_, sql, {});
  if (!res && sqlite3_get_autocommit(lease_->get()) == 0) {
    // A failed COMMIT (busy, constraint) leaves the transaction open: end
    // it so the connection goes back to the pool clean.
    util::LogErr(
        [this]() -> util::Status {
          TRY(Querier::Exec(*lease_, "ROLLBACK", {}));
          return {};
        },
        "failed to rollback after failed commit");
  }
  lease_.reset();
  if (!res) return util::Fail(res.error());
  return {};
}

util::Status Tx::Commit() { return Finish("COMMIT"); }
util::Status Tx::Rollback() { return Finish("ROLLBACK"); }

}  // namespace stor
