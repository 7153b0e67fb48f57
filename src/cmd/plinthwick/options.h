// The command line: single-dash options in the usual flag style
// ("-db path", "-db=path", "--db path"; booleans stand alone or take
// "=true"/"=false"). Parsing stops at "--" or the first non-option argument;
// what follows is ignored.
#pragma once

#include <string>
#include <vector>

namespace cmd {

struct Options {
  bool v = false;                     // verbose (debug) logging
  bool gen = false;                   // generate website files and exit
  bool bak = false;                   // backup the database and exit
  std::string db = "website.db";      // path to website database
  std::string http = "127.0.0.1:4747";  // address for HTTP server
  std::string preview;                // address for the site's preview; "" for http's host, next port
  std::string deploy;                 // rclone remote path to deploy the website to, then exit; "" for none
};

struct ParseResult {
  enum class Outcome { Run, Help, Bad };
  Outcome outcome = Outcome::Run;
  Options opts;
  std::string problem;  // for Bad: the line naming what is wrong
};

// Parses the arguments after the program name.
ParseResult ParseOptions(const std::vector<std::string>& args);

// The option list: each option with its type, help text and default.
std::string Usage(const std::string& program);

}  // namespace cmd
