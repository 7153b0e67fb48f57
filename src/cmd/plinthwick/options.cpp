/*
 * Parses the command line and prints its help from one table of flags. ParseOptions finds each
 * argument's name in the table and lets that entry's setter store the value in Options; Usage
 * walks the same table. A new option therefore needs a field in Options and an entry here, and no
 * change to the parser.
 */
#include "options.h"

#include <fmt/format.h>

#include <functional>
#include <string_view>

namespace cmd {

namespace {

struct Flag {
  std::string_view name;
  bool is_bool;
  std::string_view help;
  std::string_view def;  // shown in the option list; empty for false booleans
  // Boolean flags get exactly "true" or "false", whichever spelling was typed.
  std::function<void(Options&, const std::string&)> set;
};

// Built once and kept for the whole run, so ParseOptions can hold pointers to entries. The
// defaults here are only printed; those in force are the initialisers in Options, and the two must
// agree.
const std::vector<Flag>& Flags() {
  // In name order, as the option list prints them.
  static const std::vector<Flag> flags = {
      {"bak", true, "backup the database and exit", "", [](Options& o, const std::string& v) { o.bak = v == "true"; }},
      {"db", false, "path to website database", "website.db",
       [](Options& o, const std::string& v) { o.db = v; }},
      {"deploy", false, "publish the website, deploy it to this rclone remote path (name:path or a folder) and exit", "",
       [](Options& o, const std::string& v) { o.deploy = v; }},
      {"gen", true, "generate website files and exit", "", [](Options& o, const std::string& v) { o.gen = v == "true"; }},
      {"http", false, "address for HTTP server", "127.0.0.1:4747",
       [](Options& o, const std::string& v) { o.http = v; }},
      {"preview", false, "address for the website's preview (default: the HTTP server's host, next port)", "",
       [](Options& o, const std::string& v) { o.preview = v; }},
      {"v", true, "verbose (debug) logging", "", [](Options& o, const std::string& v) { o.v = v == "true"; }},
  };
  return flags;
}

// Boolean values as the usual flag packages accept them.
int ParseBool(std::string_view s) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) return 1;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) return 0;
  }
  // Neither true nor false, as for "yes" or the empty value of "-gen=".
  return -1;
}

}  // namespace

ParseResult ParseOptions(const std::vector<std::string>& args) {
  ParseResult r;
  // Records the problem and returns a copy of the result, so a caller can return it directly.
  auto bad = [&](std::string problem) {
    r.outcome = ParseResult::Outcome::Bad;
    r.problem = std::move(problem);
    return r;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // first non-option argument
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;  // "--" ends the options
    std::string_view body = arg.substr(dashes);
    // Refuses "---db" and "-=x", which have no usable name.
    if (body.empty() || body[0] == '-' || body[0] == '=') {
      return bad(fmt::format("bad flag syntax: {}", arg));
    }
    std::string_view name = body;
    std::string value;
    bool has_value = false;
    // Only the first "=" splits, so "-db=a=b" gives the path "a=b".
    if (size_t eq = body.find('='); eq != std::string_view::npos) {
      name = body.substr(0, eq);
      value = std::string(body.substr(eq + 1));
      has_value = true;
    }
    if (name == "h" || name == "help") {
      r.outcome = ParseResult::Outcome::Help;
      return r;
    }
    const Flag* flag = nullptr;
    for (const Flag& f : Flags()) {
      if (f.name == name) flag = &f;
    }
    if (flag == nullptr) return bad(fmt::format("flag provided but not defined: -{}", name));
    if (flag->is_bool) {
      // A boolean never takes the next argument: "-gen false" turns gen on, and parsing then stops
      // at "false".
      int b = has_value ? ParseBool(value) : 1;
      if (b < 0) return bad(fmt::format("invalid boolean value \"{}\" for -{}: parse error", value, name));
      flag->set(r.opts, b == 1 ? "true" : "false");
      continue;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) return bad(fmt::format("flag needs an argument: -{}", name));
      // The next argument is taken whatever it looks like, so "-db -gen" sets the path to "-gen".
      // Moving i on keeps it from being parsed as an option.
      value = args[++i];
    }
    // An option given twice keeps its last value.
    flag->set(r.opts, value);
  }
  return r;
}

std::string Usage(const std::string& program) {
  std::string out = fmt::format("Usage of {}:\n", program);
  for (const Flag& f : Flags()) {
    // Gives, for example, "  -db string" and, on the next line, the indented help with its
    // default.
    out += fmt::format("  -{}{}\n    \t{}", f.name, f.is_bool ? "" : " string", f.help);
    if (!f.def.empty()) out += fmt::format(" (default \"{}\")", f.def);
    out += "\n";
  }
  return out;
}

}  // namespace cmd
