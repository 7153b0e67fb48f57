// The database layer over SQLite.
//
// `DB` owns a small pool of connections to one database file. Reads outside
// a transaction borrow a connection for as long as their cursor lives;
// `Begin` holds one for the transaction's life and starts it with
// BEGIN IMMEDIATE, so concurrent writers queue (busy time-out 60 s) instead
// of failing. `DB` and `Tx` are both `Queryable`, so record code runs either
// way. Every value is bound, never spliced into SQL text.
//
// Thread safety: `DB` is safe to share; a `Tx`, `Rows` or `Row` belongs to
// one thread at a time.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "stor/value.h"
#include "util/error.h"

namespace stor {

class Conn;  // one SQLite connection, private to db.cpp
class DB;

// A reference to bytes to bind as a BLOB without copying them.
struct BlobRef {
  std::string_view bytes;
};

// One statement argument, positional or named (":name"). Texts and blobs
// are referenced, not copied: the argument must outlive the call it is
// passed to, which holds for arguments written in the call itself.
class Arg {
 public:
  using Ref = std::variant<std::nullptr_t, std::int64_t, double, std::string_view, BlobRef>;

  Arg(std::nullptr_t) : v_(nullptr) {}
  template <class I>
    requires std::integral<I>
  Arg(I i) : v_(static_cast<std::int64_t>(i)) {}
  Arg(double d) : v_(d) {}
  Arg(const char* s) : v_(std::string_view(s)) {}
  Arg(std::string_view s) : v_(s) {}
  Arg(const std::string& s) : v_(std::string_view(s)) {}
  Arg(BlobRef b) : v_(b) {}
  Arg(stor::Value v) : owned_(std::make_shared<const stor::Value>(std::move(v))) { v_ = RefOf(*owned_); }
  // Types that convert themselves to a column value (IDs, times, ...).
  template <class T>
    requires requires(const T& t) {
      { t.Value() } -> std::convertible_to<stor::Value>;
    }
  Arg(const T& t) : Arg(stor::Value(t.Value())) {}
  template <class T>
  Arg(const std::optional<T>& o) : Arg(o ? Arg(*o) : Arg(nullptr)) {}
  // A named argument; the name may omit its leading ':'.
  template <class T>
  Arg(std::string_view name, const T& value) : Arg(value) {
    name_ = (name.empty() || name[0] == ':' || name[0] == '@' || name[0] == '$')
                ? std::string(name.substr(1))
                : std::string(name);
    named_ = true;
  }

  bool named() const { return named_; }
  const std::string& name() const { return name_; }  // without its prefix
  const Ref& ref() const { return v_; }

 private:
  static Ref RefOf(const stor::Value& v);

  Ref v_;
  std::shared_ptr<const stor::Value> owned_;  // keeps converted values alive
  std::string name_;
  bool named_ = false;
};

using Args = std::span<const Arg>;

struct ExecResult {
  std::int64_t RowsAffected = 0;
  std::int64_t LastInsertID = 0;
};

// One column of the current row.
class Column {
 public:
  enum class Kind { Null, Integer, Real, Text, Blob };

  Column(void* stmt, int index) : stmt_(stmt), index_(index) {}
  Kind kind() const;
  bool IsNull() const { return kind() == Kind::Null; }
  std::string_view TypeName() const;  // "null", "integer", "real", "text", "blob"
  std::string_view Name() const;
  int Index() const { return index_; }
  std::int64_t Int64() const;
  double Double() const;
  std::string_view Bytes() const;  // text or blob bytes
  stor::Value ToValue() const;

 private:
  void* stmt_;
  int index_;
};

// Reading one column into a destination. Built-in destinations follow SQL's
// storage classes; NULL into a non-optional built-in is an error. A type with
// `Status Scan(const Value&)` reads itself.
util::Status ScanInto(const Column& c, std::int64_t& d);
util::Status ScanInto(const Column& c, int& d);
util::Status ScanInto(const Column& c, bool& d);
util::Status ScanInto(const Column& c, double& d);
util::Status ScanInto(const Column& c, std::string& d);  // TEXT or BLOB bytes
util::Status ScanInto(const Column& c, Blob& d);
util::Status ScanInto(const Column& c, stor::Value& d);
template <class T>
  requires requires(T& t, const stor::Value& v) {
    { t.Scan(v) } -> std::same_as<util::Status>;
  }
util::Status ScanInto(const Column& c, T& d) {
  return d.Scan(c.ToValue());
}
template <class T>
util::Status ScanInto(const Column& c, std::optional<T>& d) {
  if (c.IsNull()) {
    d.reset();
    return {};
  }
  T v{};
  auto st = ScanInto(c, v);
  if (st) d = std::move(v);
  return st;
}

// Anything positioned on a row: a single-row result or a cursor. One
// row-reading function per record kind serves both.
class Scanner {
 public:
  virtual ~Scanner() = default;

  // Copies the current row's columns into dest, in order.
  template <class... D>
  util::Status Scan(D&... dest) {
    void* stmt = TRY(Current());
    auto st = CheckColumns(stmt, static_cast<int>(sizeof...(D)));
    int i = 0;
    ((st = st ? Annotate(ScanInto(Column(stmt, i), dest), stmt, i) : st, ++i), ...);
    return Done(std::move(st));
  }

 protected:
  // The statement positioned on the row to read, or the error to report.
  virtual util::Result<void*> Current() = 0;
  // Called after a scan with its outcome; may finish the result.
  virtual util::Status Done(util::Status st) { return st; }

 private:
  static util::Status CheckColumns(void* stmt, int want);
  static util::Status Annotate(util::Status st, void* stmt, int index);
};

class Stmt;  // a prepared statement, private to db.cpp

// A cursor over the rows of a query: `while (rows.Next()) rows.Scan(...)`,
// then `rows.Err()`. Holds its connection until destroyed or closed.
class Rows : public Scanner {
 public:
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) noexcept;
  ~Rows() override;

  // Moves to the next row; false at the end or on failure (see Err).
  bool Next();
  // The failure that ended iteration, if any.
  util::Status Err() const { return err_; }
  // Releases the statement and connection early.
  util::Status Close();

 protected:
  util::Result<void*> Current() override;

 private:
  friend class Querier;
  friend class Row;
  Rows(std::unique_ptr<Stmt> stmt, std::shared_ptr<Conn> lease);

  std::unique_ptr<Stmt> stmt_;
  std::shared_ptr<Conn> lease_;  // set when the cursor borrowed its connection
  util::Status err_;
  bool on_row_ = false;
};

// The result of a single-row query; its error, including ErrNoRows, surfaces
// at Scan.
class Row : public Scanner {
 public:
  explicit Row(util::Result<Rows> rows) : rows_(std::move(rows)) {}

 protected:
  util::Result<void*> Current() override;
  util::Status Done(util::Status st) override;

 private:
  util::Result<Rows> rows_;
};

// What both a database and a transaction offer.
class Queryable {
 public:
  virtual ~Queryable() = default;

  // Runs a statement, or a script of several: positional arguments are
  // consumed in order across statements, named ones are bound wherever the
  // name occurs.
  virtual util::Result<ExecResult> Exec(std::string_view sql, Args args) = 0;
  // Runs a query and returns its cursor.
  virtual util::Result<Rows> Query(std::string_view sql, Args args) = 0;

  util::Result<ExecResult> Exec(std::string_view sql, std::initializer_list<Arg> args = {}) {
    return Exec(sql, Args(args.begin(), args.size()));
  }
  util::Result<Rows> Query(std::string_view sql, std::initializer_list<Arg> args = {}) {
    return Query(sql, Args(args.begin(), args.size()));
  }
  Row QueryRow(std::string_view sql, Args args) { return Row(Query(sql, args)); }
  Row QueryRow(std::string_view sql, std::initializer_list<Arg> args = {}) {
    return Row(Query(sql, Args(args.begin(), args.size())));
  }
};

// Shared implementation of Exec and Query on one connection.
class Querier {
 public:
  static util::Result<ExecResult> Exec(Conn& conn, std::string_view sql, Args args);
  static util::Result<Rows> Query(Conn& conn, std::shared_ptr<Conn> lease, std::string_view sql,
                                  Args args);
};

// A transaction holding one connection until Commit or Rollback. Destroyed
// while still open, it rolls back (and logs a failure to do so).
class Tx : public Queryable {
 public:
  Tx(Tx&&) noexcept = default;
  Tx& operator=(Tx&&) noexcept = delete;
  ~Tx() override;

  using Queryable::Exec;
  using Queryable::Query;
  util::Result<ExecResult> Exec(std::string_view sql, Args args) override;
  util::Result<Rows> Query(std::string_view sql, Args args) override;

  // Failure after the transaction ended: ErrTxDone.
  util::Status Commit();
  util::Status Rollback();

 private:
  friend class DB;
  explicit Tx(std::shared_ptr<Conn> lease) : lease_(std::move(lease)) {}
  util::Status Finish(std::string_view sql);

  std::shared_ptr<Conn> lease_;  // null once finished
};

class DB : public Queryable {
 public:
  ~DB() override;

  // Opens the database file read-write, creating it when missing, and checks
  // that it is an SQLite database.
  static util::Result<std::unique_ptr<DB>> Open(const std::string& path);

  using Queryable::Exec;
  using Queryable::Query;
  util::Result<ExecResult> Exec(std::string_view sql, Args args) override;
  util::Result<Rows> Query(std::string_view sql, Args args) override;

  // Begins a write transaction (BEGIN IMMEDIATE).
  util::Result<Tx> Begin();

  const std::string& Path() const { return path_; }

 private:
  struct Pool;
  explicit DB(std::string path);
  util::Result<std::shared_ptr<Conn>> Borrow();

  std::string path_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace stor
