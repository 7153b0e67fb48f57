/*
 * Exercises the database wrapper against real SQLite files in a scratch directory. Values go in
 * through Exec and come back through QueryRow or Query with Scan, and errors are checked by text,
 * by sentinel or by code. Later tests cover how transactions end, how two writers take turns on
 * the one write lock, and which files Open refuses.
 */
#include "stor/db.h"

#include <gtest/gtest.h>

#include <thread>

#include "stor/errors.h"
#include "stor/id.h"
#include "stor/time.h"
#include "testutil/testutil.h"
#include "util/cleanup.h"

namespace stor {
namespace {

// Table t has one column per kind of value and no constraints, so an insert may name only some
// columns and leave the others NULL.
class DBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = std::move(DB::Open(dir_ / "t.db").value());
    ASSERT_TRUE(db_->Exec("CREATE TABLE t (id TEXT, n INT, r REAL, b BLOB, ts INT)"));
  }
  int64_t Count() {
    // Starts at -1 so that a failed query cannot pass for an empty table.
    int64_t n = -1;
    EXPECT_TRUE(db_->QueryRow("SELECT count(*) FROM t").Scan(n));
    return n;
  }

  testutil::ScratchDir dir_;
  std::unique_ptr<DB> db_;
};

TEST_F(DBTest, BindsPositionalAndNamedArgumentsAndScansThemBack) {
  ID id = NewID();
  // The explicit length keeps the zero byte; built from the literal alone, the string would end
  // after "a".
  std::string bytes("a\0b\xff", 4);
  ASSERT_TRUE(db_->Exec("INSERT INTO t VALUES (?, ?, ?, ?, ?)",
                        {id, 42, 1.5, BlobRef{bytes}, Time::FromUnix(1700000000)}));
  // Argument names work with or without the leading colon: "id" fills :id just as ":n" fills :n.
  ASSERT_TRUE(db_->Exec("INSERT INTO t (id, n, b) VALUES (:id, :n, :b)",
                        {{":n", 7}, {"id", "SECONDXXXXXXXXX"}, {":b", BlobRef{""}}}));

  ID got_id;
  int n = 0;
  double r = 0;
  std::string b;
  Time ts;
  ASSERT_TRUE(db_->QueryRow("SELECT id, n, r, b, ts FROM t WHERE n = ?", {42}).Scan(got_id, n, r, b, ts));
  EXPECT_EQ(got_id, id);
  EXPECT_EQ(n, 42);
  EXPECT_EQ(r, 1.5);
  EXPECT_EQ(b, bytes);
  EXPECT_EQ(ts.Unix(), 1700000000);

  // A zero-length blob stays a blob, not NULL; an absent REAL is NULL.
  std::string type;
  // Starts with a value, so finding it empty afterwards proves that Scan cleared it for NULL.
  std::optional<double> absent = 3.0;
  ASSERT_TRUE(db_->QueryRow("SELECT typeof(b), r FROM t WHERE n = 7").Scan(type, absent));
  EXPECT_EQ(type, "blob");
  EXPECT_FALSE(absent.has_value());

  auto rows = db_->Query("SELECT n FROM t ORDER BY n");
  ASSERT_TRUE(rows);
  std::vector<int> ns;
  while (rows->Next()) {
    int v = 0;
    ASSERT_TRUE(rows->Scan(v));
    ns.push_back(v);
  }
  // Next also ends the loop on a failure, so Err has to be asked whether all rows were read.
  ASSERT_TRUE(rows->Err());
  EXPECT_EQ(ns, (std::vector<int>{7, 42}));
}

TEST_F(DBTest, ScanFailuresNameTheColumn) {
  ASSERT_TRUE(db_->Exec("INSERT INTO t (id, n) VALUES ('X', NULL)"));
  int n = 0;
  auto st = db_->QueryRow("SELECT n FROM t").Scan(n);
  ASSERT_FALSE(st);
  // The message says int64 although the target is an int.
  EXPECT_EQ(st.error().text(), "sql: Scan error on column index 0, name \"n\": converting null to int64 is unsupported");

  Time t;
  st = db_->QueryRow("SELECT id FROM t").Scan(t);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().text().find("scan: unable to scan type text into stor.Time"), std::string::npos);

  std::string a, b;
  st = db_->QueryRow("SELECT id FROM t").Scan(a, b);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "sql: expected 1 destination arguments in Scan, not 2");
}

TEST_F(DBTest, NoRowsAndBadSQLSurfaceAtScan) {
  std::string s;
  // QueryRow returns no error itself. Whatever went wrong, from bad SQL to an empty result, is
  // kept until Scan.
  auto st = db_->QueryRow("SELECT id FROM t WHERE n = ?", {1}).Scan(s);
  ASSERT_FALSE(st);
  EXPECT_TRUE(util::Is(st.error(), ErrNoRows));

  st = db_->QueryRow("SELECT nope FROM t").Scan(s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "no such column: nope");

  // A placeholder without an argument is an error; it is not bound as NULL.
  auto res = db_->Exec("INSERT INTO t (n) VALUES (?)", {});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().text(), "sql: missing argument 1");
}

TEST_F(DBTest, ExecRunsScriptsAndCountsRows) {
  // Arguments are used up across the statements in order: 1 goes to the first insert, 2 to the
  // second. The trailing comment after the last semicolon does no harm.
  auto res = db_->Exec("INSERT INTO t (n) VALUES (?); INSERT INTO t (n) VALUES (?), (3); -- done",
                       {1, 2});
  ASSERT_TRUE(res) << res.error().text();
  // Counts the last insert only, which adds 2 and 3. The whole script added three rows.
  EXPECT_EQ(res->RowsAffected, 2);
  EXPECT_EQ(Count(), 3);
  res = db_->Exec("UPDATE t SET r = 1 WHERE n > 1");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->RowsAffected, 2);
}

TEST_F(DBTest, TransactionsCommitRollBackAndEndOnce) {
  {
    auto tx = db_->Begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Exec("INSERT INTO t (n) VALUES (1)"));
    ASSERT_TRUE(tx->Rollback());
  }
  EXPECT_EQ(Count(), 0);

  testutil::LogCapture cap;
  {
    auto tx = db_->Begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Exec("INSERT INTO t (n) VALUES (1)"));
    ASSERT_TRUE(tx->Commit());
    auto again = tx->Rollback();
    ASSERT_FALSE(again);
    EXPECT_TRUE(util::Is(again.error(), ErrTxDone));
    // LogErr passes over ErrTxDone, so a rollback can be left in place as cleanup even where the
    // commit succeeded.
    util::LogErr([&] { return tx->Rollback(); }, "failed to rollback");
    // An ended transaction refuses further work, so row 2 is not written and the count stays 1.
    EXPECT_FALSE(tx->Exec("INSERT INTO t (n) VALUES (2)"));
  }
  EXPECT_EQ(cap.text(), "");  // a rollback after a commit logs nothing
  EXPECT_EQ(Count(), 1);

  {
    // Forgotten transactions roll back when they go.
    auto tx = db_->Begin();
    ASSERT_TRUE(tx->Exec("INSERT INTO t (n) VALUES (3)"));
  }
  EXPECT_EQ(Count(), 1);
}

TEST_F(DBTest, ConcurrentWritersQueueInsteadOfFailing) {
  auto first = db_->Begin();
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->Exec("INSERT INTO t (n) VALUES (1)"));
  // Written by the second thread and read only after join, so it needs no lock.
  util::Status second_result;
  std::thread second([&] {
    auto tx = db_->Begin();  // waits for the first writer
    if (!tx) {
      second_result = util::Fail(tx.error());
      return;
    }
    auto ins = tx->Exec("INSERT INTO t (n) VALUES (2)");
    // The explicit util::Status gives both branches of the conditional the same type.
    second_result = ins ? tx->Commit() : util::Status(util::Fail(ins.error()));
  });
  // Gives the second thread time to reach Begin while the first transaction is still open.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(first->Commit());
  second.join();
  ASSERT_TRUE(second_result) << second_result.error().text();
  EXPECT_EQ(Count(), 2);
}

TEST_F(DBTest, FailuresCarryTheDatabaseCode) {
  ASSERT_TRUE(db_->Exec("CREATE UNIQUE INDEX t_id ON t (id); INSERT INTO t (id) VALUES ('A')"));
  auto dup = db_->Exec("INSERT INTO t (id) VALUES ('A')");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().code(), util::Code::Constraint) << dup.error().text();

  // A second connection holds the write lock; this one gives up after 50 ms.
  auto holder = std::move(DB::Open(dir_ / "t.db").value());
  auto held = holder->Begin();
  ASSERT_TRUE(held);
  // The timeout has to be set before the insert, or the insert would wait for as long as the
  // connection's usual setting allows.
  auto busy = db_->Exec("PRAGMA busy_timeout = 50; INSERT INTO t (id) VALUES ('B')");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().code(), util::Code::Busy) << busy.error().text();
  // Wrapping adds text but keeps the code, so callers further up can still tell a busy database
  // from other failures.
  EXPECT_EQ(util::Wrap(busy.error(), "failed to save").code(), util::Code::Busy);

  // Other failures have no kind of their own.
  auto missing = db_->Exec("INSERT INTO nowhere VALUES (1)");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), util::Code::None);
}

TEST(DBOpen, RefusesWhatIsNotADatabase) {
  testutil::ScratchDir dir;
  testutil::WriteFile(dir / "notes.db", "These are my notes, not a database at all. ");
  auto db = DB::Open(dir / "notes.db");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().text(), "file is not a database");
  // Refusing the file must also leave its content untouched.
  EXPECT_EQ(testutil::ReadFile(dir / "notes.db"), "These are my notes, not a database at all. ");

  // Open does not create missing parent folders.
  auto nowhere = DB::Open(dir / "missing/folder/x.db");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().text(), "unable to open database file");
}

}  // namespace
}  // namespace stor
