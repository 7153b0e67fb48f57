// Helpers shared by the tests: scratch folders, captured log lines, and
// running the real program.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "util/log/log.h"

namespace testutil {

// A fresh folder under /tmp, removed with all its contents when the object
// goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Captures every log line written while it lives (at debug level and up).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  // All lines so far, joined.
  std::string text() const;
  bool Contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }

 private:
  std::vector<std::string> lines_;
  util::log::Level saved_level_;
};

struct ProgramRun {
  int status = -1;     // exit status, or 128 + signal
  std::string output;  // standard output and standard error together
};

// Runs argv[0] with the rest as its arguments, in cwd, with exactly env as
// its environment, and waits for it. When during is given, it is called with
// the child's process ID while the child runs (its output keeps being
// collected meanwhile), for talking to a program that serves until stopped.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::map<std::string, std::string>& env,
                      const std::function<void(pid_t)>& during = {});

// Runs fn in a forked child process, for steps that change the whole process
// (its root directory, its user), and returns what fn returned. A child that
// does not get to return adds "child ended abnormally". The child ends
// without running destructors or exit handlers.
std::string InChild(const std::function<std::string()>& fn);

// Reads a whole file; "" when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// Waits until the clock is in the next second: items' times have whole
// seconds, and a file written in its item's own second may predate it.
void NextSecond();

}  // namespace testutil
