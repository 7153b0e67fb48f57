/*
 * Gives tests things that undo themselves and child processes whose output comes back as a string.
 * ScratchDir and LogCapture take effect in their constructors and are undone in their destructors,
 * so their scope decides how long a folder or the changed log settings last. RunProgram and
 * InChild both fork, close the parent's write end of a pipe, read to end of file and reap the
 * child after that, so a long output cannot block it.
 */
#include "testutil/testutil.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "stor/time.h"

namespace testutil {

ScratchDir::ScratchDir() {
  // Under /tmp, not $TMPDIR: tests that switch to an unprivileged user need
  // every folder above the scratch folder to be passable, wherever the
  // checkout lives.
  std::string tmpl = "/tmp/plinthwick-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so path_ is taken from tmpl afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  // With an error code, remove_all reports failures there instead of throwing out of a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

LogCapture::LogCapture() : saved_level_(util::log::GetLevel()) {
  util::log::SetLevel(util::log::Level::Debug);
  util::log::SetSink([this](std::string_view line) { lines_.emplace_back(line); });
}

LogCapture::~LogCapture() {
  // The sink holds this and appends to lines_, so it must go before the members do.
  util::log::SetSink(nullptr);
  util::log::SetLevel(saved_level_);
}

std::string LogCapture::text() const {
  std::string out;
  for (const auto& l : lines_) out += l;
  return out;
}

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::map<std::string, std::string>& env, const std::function<void(pid_t)>& during) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, STDIN_FILENO);
    // Status 126 tells a folder that could not be entered from 127, a program that could not be
    // started.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<std::string> envs;
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    std::vector<char*> cargv, cenv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (auto& e : envs) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    ::execve(cargv[0], cargv.data(), cenv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  ProgramRun run;
  // Reads on a thread of its own, since during occupies the calling one and a full pipe would
  // stall the program.
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) run.output.append(buf, static_cast<size_t>(n));
  });
  if (during) during(pid);
  reader.join();
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program ended by SIGTERM (15) gives 143.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::string InChild(const std::function<std::string()>& fn) {
  int fds[2];
  // Close-on-exec keeps a program started by fn from holding the write end open and delaying end
  // of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(fds[0]);
    std::string out = fn();
    const char* p = out.data();
    size_t left = out.size();
    // write may take fewer bytes than offered.
    while (left > 0) {
      ssize_t n = ::write(fds[1], p, left);
      if (n <= 0) ::_exit(1);
      p += n;
      left -= static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "child ended abnormally";
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void NextSecond() {
  const std::int64_t now = stor::Time::Now().Unix();
  while (stor::Time::Now().Unix() <= now) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace testutil
