// plinthwick: publishes an artist's website from one SQLite file and serves
// its admin console.
#include <cstdio>
#include <string>
#include <vector>

#include "options.h"
#include "startup.h"
#include "util/alloc.h"

// Turns the arguments into options and hands them to cmd::Run, whose result becomes the exit
// status. Help prints the usage to standard error and exits with 0; a bad command line prints the
// problem before the usage and exits with 2.
int main(int argc, char** argv) {
  util::TuneAllocator();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string program = argc > 0 ? argv[0] : "plinthwick";
  cmd::ParseResult parsed = cmd::ParseOptions(args);
  switch (parsed.outcome) {
    case cmd::ParseResult::Outcome::Help:
      std::fputs(cmd::Usage(program).c_str(), stderr);
      return 0;
    case cmd::ParseResult::Outcome::Bad:
      std::fprintf(stderr, "%s\n%s", parsed.problem.c_str(), cmd::Usage(program).c_str());
      return 2;
    case cmd::ParseResult::Outcome::Run:
      break;
  }
  return cmd::Run(parsed.opts);
}
