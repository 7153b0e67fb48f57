/*
 * Turns jobs, progress and outcomes into single lines of JSON and back. The compact dump escapes
 * line breaks inside strings, so the newline added at the end is the only one in a line. The
 * readers throw on a missing key, a wrong type or a broken rule, and one wrapper turns that into a
 * failed result. Writers and readers share their key names and must change together.
 */
#include "deploy/jobwire.h"

#include <nlohmann/json.hpp>

namespace deploy {

namespace {

using json = nlohmann::json;

json ProgressJSON(const Progress& p) {
  return json{{"stage", static_cast<int>(p.stage)},
              {"files_done", p.files_done},
              {"files_total", p.files_total},
              {"bytes_done", p.bytes_done},
              {"bytes_total", p.bytes_total},
              {"current", p.current}};
}

Progress ProgressOf(const json& j) {
  Progress p;
  const int stage = j.at("stage").get<int>();
  // Checked before the cast, so no number outside the enum becomes a stage: 3 is Finishing, 4
  // throws. The stage travels as its number, so both sides must agree on the enum's order, and
  // Finishing has to stay last for this bound to hold.
  if (stage < 0 || stage > static_cast<int>(Progress::Stage::Finishing)) throw std::runtime_error("unknown stage");
  p.stage = static_cast<Progress::Stage>(stage);
  p.files_done = j.at("files_done").get<std::uint64_t>();
  p.files_total = j.at("files_total").get<std::uint64_t>();
  p.bytes_done = j.at("bytes_done").get<std::uint64_t>();
  p.bytes_total = j.at("bytes_total").get<std::uint64_t>();
  p.current = j.at("current").get<std::string>();
  return p;
}

json KeysJSON(const std::vector<HostKey>& keys) {
  json out = json::array();
  for (const auto& k : keys) out.push_back({{"type", k.type}, {"key", k.key}});
  return out;
}

// Each key must read as a host key: they end up in a known hosts file.
std::vector<HostKey> KeysOf(const json& j) {
  std::vector<HostKey> out;
  // Counted before any key is parsed, so an overlong list costs no further work. The limit holds
  // for the keys of a trust job and for those a test reports.
  if (j.size() > kMaxServerKeys) throw std::runtime_error("too many server keys");
  for (const auto& k : j) {
    auto key = ParseKey(k.at("type").get<std::string>(), k.at("key").get<std::string>());
    if (!key) throw std::runtime_error("a server key: " + key.error().text());
    out.push_back(std::move(*key));
  }
  return out;
}

const char* OpName(Job::Op op) {
  switch (op) {
    case Job::Op::Test: return "test";
    case Job::Op::Deploy: return "deploy";
    case Job::Op::Trust: return "trust";
  }
  // Reached only for a value outside the enum; ParseJobLine refuses the empty name as an unknown
  // operation.
  return "";
}

// Runs f and wraps what it returns, so a parser can be written as straight code that throws at the
// first fault. Both the JSON library's exceptions and the runtime_errors thrown here derive from
// std::exception, and their text becomes the cause after the name in what.
template <class F>
auto Guarded(std::string_view what, F&& f) -> util::Result<decltype(f())> {
  try {
    return f();
  } catch (const std::exception& e) {
    return util::Fail("could not read " + std::string(what) + ": " + e.what());
  }
}

}  // namespace

std::string JobLine(const Job& job) {
  json secrets = json::array();
  // Values go out as they are, with the obscure flag beside them, because Settings has rclone
  // obscure them where the job runs. The line therefore holds plain secrets and must be kept out
  // of logs.
  for (const auto& s : job.target.secrets) secrets.push_back({{"name", s.name}, {"value", s.value}, {"obscure", s.obscure}});
  return json{{"op", OpName(job.op)},
              {"remote", job.target.remote},
              {"env", job.target.env},
              {"secrets", secrets},
              {"replace_foreign", job.replace_foreign},
              {"dir", job.dir},
              {"scratch", job.scratch},
              {"excluded", job.excluded},
              {"known_hosts", job.known_hosts},
              {"trust", KeysJSON(job.trust)}}
             .dump() +
         "\n";
}

util::Result<Job> ParseJobLine(std::string_view line) {
  return Guarded("a deploy job", [&] {
    const json j = json::parse(line);
    Job job;
    const std::string op = j.at("op").get<std::string>();
    if (op == "test") job.op = Job::Op::Test;
    else if (op == "deploy") job.op = Job::Op::Deploy;
    else if (op == "trust") job.op = Job::Op::Trust;
    else throw std::runtime_error("unknown operation");
    job.target.remote = j.at("remote").get<std::string>();
    job.target.env = j.at("env").get<std::vector<std::string>>();
    for (const auto& s : j.at("secrets")) {
      job.target.secrets.push_back(
          {s.at("name").get<std::string>(), s.at("value").get<std::string>(), s.at("obscure").get<bool>()});
    }
    // The colon is part of the check: rclone takes a path without a remote name as a local folder,
    // which a job must not reach.
    if (!job.target.remote.starts_with(std::string(kRemoteName) + ":")) {
      throw std::runtime_error("a job may reach only its own target");
    }
    for (const auto& var : job.target.env) {
      if (!IsTargetVar(var)) throw std::runtime_error("a job may set only its target's settings");
    }
    for (const auto& s : job.target.secrets) {
      // Settings later joins name and value into an environment entry, so a secret's name must
      // pass the same test as env. The "=" gives the bare name the "NAME=value" form that env
      // entries have.
      if (!IsTargetVar(s.name + "=")) throw std::runtime_error("a job may set only its target's settings");
    }
    job.replace_foreign = j.at("replace_foreign").get<bool>();
    job.dir = j.at("dir").get<std::string>();
    job.scratch = j.at("scratch").get<std::string>();
    job.excluded = j.at("excluded").get<std::vector<std::string>>();
    job.known_hosts = j.at("known_hosts").get<std::string>();
    job.trust = KeysOf(j.at("trust"));
    // The host and port a key is trusted for are the target's own, never
    // given apart from it, and the file is one the program keeps.
    if (!job.known_hosts.empty() && !job.known_hosts.ends_with(kKnownHostsSuffix)) {
      throw std::runtime_error("a job may use only the program's known hosts file");
    }
    if (job.op == Job::Op::Trust && (job.known_hosts.empty() || job.trust.empty())) {
      throw std::runtime_error("a trust job names the file and the keys");
    }
    return job;
  });
}

std::string ProgressLine(const Progress& p) { return json{{"progress", ProgressJSON(p)}}.dump() + "\n"; }

// The top-level key tells the reader which kind of line it has: progress, failed or done. A
// failure crosses as its text alone.
std::string OutcomeLine(const util::Result<JobOutcome>& outcome) {
  if (!outcome) return json{{"failed", outcome.error().text()}}.dump() + "\n";
  const Summary& s = outcome->summary;
  return json{{"done",
               {{"tested", outcome->tested},
                {"sent", s.sent},
                {"bytes_sent", s.bytes_sent},
                {"deleted", s.deleted},
                {"unchanged", s.unchanged},
                {"foreign", s.foreign},
                {"skipped", s.skipped},
                {"untrusted", KeysJSON(outcome->untrusted)}}}}
             .dump() +
         "\n";
}

util::Result<Report> ParseReportLine(std::string_view line) {
  return Guarded("a deploy report", [&] {
    const json j = json::parse(line);
    Report r;
    if (j.contains("progress")) {
      r.progress = ProgressOf(j.at("progress"));
      return r;
    }
    r.kind = Report::Kind::Done;
    if (j.contains("failed")) {
      // A deploy that failed is still a line that read well: the outer result succeeds and the
      // failure sits in outcome. The outer result fails only when the line itself does not read.
      r.outcome = util::Fail(j.at("failed").get<std::string>());
      return r;
    }
    // A line with none of the three keys throws here, so it is refused instead of passing for an
    // empty outcome.
    const json& d = j.at("done");
    JobOutcome out;
    out.tested = d.at("tested").get<std::string>();
    out.summary.sent = d.at("sent").get<std::vector<std::string>>();
    out.summary.bytes_sent = d.at("bytes_sent").get<std::uint64_t>();
    out.summary.deleted = d.at("deleted").get<std::vector<std::string>>();
    out.summary.unchanged = d.at("unchanged").get<std::uint64_t>();
    out.summary.foreign = d.at("foreign").get<std::vector<std::string>>();
    out.summary.skipped = d.at("skipped").get<std::uint64_t>();
    out.untrusted = KeysOf(d.at("untrusted"));
    r.outcome = std::move(out);
    return r;
  });
}

}  // namespace deploy
