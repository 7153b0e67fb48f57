/*
 * Checks command-line parsing in-process: ParseOptions takes a list of arguments and returns an
 * outcome, a problem text and the parsed options, so no program is started. One table drives the
 * parsing test, and a row's options are compared only when the parse is expected to succeed. The
 * usage test looks for fragments of the text instead of comparing it whole, so layout and order
 * can change without breaking it.
 */
#include "cmd/plinthwick/options.h"

#include <gtest/gtest.h>

namespace cmd {
namespace {

using Outcome = ParseResult::Outcome;

TEST(Options, ParsesTheFlagForms) {
  // The arguments leave out the program name. The values in want are positional: v, gen, bak, db,
  // http, preview, deploy, so a new field in Options shifts the rows. An empty want stands for the
  // defaults. A value is split off at the first "=", so "--db=a=b.db" gives "a=b.db", and the
  // first plain word ends parsing, so "-bak extra -v" leaves v false.
  struct Case {
    std::vector<std::string> args;
    Outcome outcome;
    Options want;  // checked when the outcome is Run
    std::string problem;
  } cases[] = {
      {{}, Outcome::Run, {}, ""},
      {{"-v", "-gen", "-bak"}, Outcome::Run, {true, true, true, "website.db", "127.0.0.1:4747", "", ""}, ""},
      {{"-db", "my.db", "-http=0.0.0.0:80"}, Outcome::Run, {false, false, false, "my.db", "0.0.0.0:80", "", ""}, ""},
      {{"--db=a=b.db", "-v=false", "-gen=1"}, Outcome::Run, {false, true, false, "a=b.db", "127.0.0.1:4747", "", ""}, ""},
      {{"-db", "-v"}, Outcome::Run, {false, false, false, "-v", "127.0.0.1:4747", "", ""}, ""},  // a value may start with "-"
      {{"-bak", "extra", "-v"}, Outcome::Run, {false, false, true, "website.db", "127.0.0.1:4747", "", ""}, ""},
      {{"--", "-v"}, Outcome::Run, {}, ""},
      {{"-preview", "127.0.0.1:9000"}, Outcome::Run, {false, false, false, "website.db", "127.0.0.1:4747", "127.0.0.1:9000", ""}, ""},
      {{"-deploy", "site:www"}, Outcome::Run, {false, false, false, "website.db", "127.0.0.1:4747", "", "site:www"}, ""},
      {{"-h"}, Outcome::Help, {}, ""},
      {{"-v", "-help"}, Outcome::Help, {}, ""},
      {{"-nope"}, Outcome::Bad, {}, "flag provided but not defined: -nope"},
      {{"-db"}, Outcome::Bad, {}, "flag needs an argument: -db"},
      {{"-v=maybe"}, Outcome::Bad, {}, "invalid boolean value \"maybe\" for -v: parse error"},
      {{"---v"}, Outcome::Bad, {}, "bad flag syntax: ---v"},
      {{"-=x"}, Outcome::Bad, {}, "bad flag syntax: -=x"},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    ParseResult r = ParseOptions(c.args);
    // A wrong outcome ends the whole test here, as the remaining fields would mean nothing.
    ASSERT_EQ(r.outcome, c.outcome) << label;
    EXPECT_EQ(r.problem, c.problem) << label;
    if (c.outcome != Outcome::Run) continue;
    EXPECT_EQ(r.opts.v, c.want.v) << label;
    EXPECT_EQ(r.opts.gen, c.want.gen) << label;
    EXPECT_EQ(r.opts.bak, c.want.bak) << label;
    EXPECT_EQ(r.opts.db, c.want.db) << label;
    EXPECT_EQ(r.opts.http, c.want.http) << label;
    EXPECT_EQ(r.opts.preview, c.want.preview) << label;
    EXPECT_EQ(r.opts.deploy, c.want.deploy) << label;
  }
}

TEST(Options, UsageListsEveryOptionWithTypeDefaultAndHelp) {
  std::string u = Usage("plinthwick");
  // The line break in "-bak\n" and "-v\n" requires that nothing follows a boolean flag, whereas
  // "-db string\n" must name its type.
  for (const char* want : {"-bak\n", "backup the database and exit", "-db string\n",
                           "path to website database (default \"website.db\")", "-gen\n",
                           "generate website files and exit", "-http string\n",
                           "address for HTTP server (default \"127.0.0.1:4747\")", "-v\n",
                           "verbose (debug) logging"}) {
    EXPECT_NE(u.find(want), std::string::npos) << want;
  }
}

}  // namespace
}  // namespace cmd
