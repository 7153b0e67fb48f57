/*
 * Checks the text form of log lines, the level filter, and the helpers that run a step and log its
 * failure. The form is tested on FormatLine directly; the other tests read back what a LogCapture
 * collected.
 */
#include "util/log/log.h"

#include <gtest/gtest.h>

#include "stor/errors.h"
#include "testutil/testutil.h"
#include "util/cleanup.h"

namespace util {
namespace {

TEST(Log, LineFormQuotesWhatWouldNotReadBackAsOneToken) {
  // Values that are empty or hold a space, an equals sign, a quote or a newline are quoted; simple
  // words, numbers and paths stay bare. A group puts its name and a dot before its keys, as in
  // req.method.
  struct Case {
    std::string msg;
    log::Attrs attrs;
    std::string want;
  } cases[] = {
      {"Plinthwick", {{"version", "2026.12.00-alpha"}}, "msg=Plinthwick version=2026.12.00-alpha"},
      {"Opening website database...", {{"path", "my site.db"}}, "msg=\"Opening website database...\" path=\"my site.db\""},
      {"x", {{"empty", ""}, {"eq", "a=b"}, {"q", "say \"hi\"\n"}}, "msg=x empty=\"\" eq=\"a=b\" q=\"say \\\"hi\\\"\\n\""},
      {"req", {log::Group("req", {{"method", "GET"}, {"url", "/admin/"}}), {"status", 200}},
       "msg=req req.method=GET req.url=/admin/ status=200"},
      {"n", {{"neg", -3}, {"big", std::uint64_t{18446744073709551615u}}, {"on", true}, {"f", 1.5}},
       "msg=n neg=-3 big=18446744073709551615 on=true f=1.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(log::FormatLine("T", log::Level::Info, c.msg, c.attrs), "time=T level=INFO " + c.want + "\n");
  }
}

TEST(Log, LevelFiltersRecords) {
  testutil::LogCapture cap;
  // Info lies between the two levels used below, so one record is dropped and the other kept.
  log::SetLevel(log::Level::Info);
  log::Debug("hidden");
  log::Warn("shown");
  EXPECT_FALSE(cap.Contains("hidden"));
  EXPECT_TRUE(cap.Contains("level=WARN msg=shown"));
}

TEST(LogErr, SilentAfterCommitLoudOtherwise) {
  testutil::LogCapture cap;
  // This case runs first because it needs the capture to be empty: ErrTxDone from a rollback means
  // the transaction has already ended, and LogErr writes nothing for it.
  LogErr([] { return Status(Fail(stor::ErrTxDone)); }, "failed to rollback post save");
  EXPECT_EQ(cap.text(), "");

  LogErr([] { return Status(Fail("disk I/O error")); }, "failed to rollback post save", {{"id", "X"}});
  EXPECT_TRUE(cap.Contains("level=ERROR msg=\"failed to rollback post save\" id=X err=\"disk I/O error\""))
      << cap.text();

  // The path is handed to the callable and reaches the log only through the error text.
  LogErrStr([](const std::string& p) { return Status(Fail("remove " + p + ": busy")); }, "/tmp/a",
            "failed to remove file");
  EXPECT_TRUE(cap.Contains("msg=\"failed to remove file\" err=\"remove /tmp/a: busy\"")) << cap.text();
  // A finished transaction is no excuse for a file operation.
  LogErrStr([](const std::string&) { return Status(Fail(stor::ErrTxDone)); }, "x", "strict");
  EXPECT_TRUE(cap.Contains("msg=strict"));
}

}  // namespace
}  // namespace util
