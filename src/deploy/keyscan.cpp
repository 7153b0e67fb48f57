/*
 * Runs the key scanner against one host and port, keeps the first useful line of its log for the
 * error text, and parses the keys from its standard output.
 */
#include "deploy/keyscan.h"

#include "deploy/rclone.h"
#include "util/strings.h"

namespace deploy {

util::Result<std::vector<HostKey>> ScanHostKeys(const util::Context& ctx, const std::string& host, int port) {
  const std::string prefix = "could not fetch the server's keys";
  std::string said;
  // -T bounds each wait on the server; the context bounds the whole run.
  auto got = RunTool(kKeyscan,
                     {.args = {"-T", "10", "-p", std::to_string(port), "--", host},
                      .env = {},
                      .input = {},
                      .capture_stdout = true,
                      .on_log =
                          [&](std::string_view line) {
                            if (said.empty() && !line.starts_with('#')) said = util::TrimSpace(line).substr(0, 200);
                          }},
                     kMaxScanOutput, ctx.WithTimeout(kScanTimeout));
  if (!got) return util::Fail(util::Wrap(got.error(), prefix));
  // Refused whole, since a cut list could end inside a key or lack some.
  if (got->out_truncated) {
    return util::Fail(prefix + ": the server sent more than " + std::to_string(kMaxScanOutput) + " bytes");
  }
  // A failing status counts only when nothing was printed; otherwise the keys that did arrive go
  // on to ParseScan.
  if (got->status != 0 && got->out.empty()) {
    return util::Fail(prefix + ": " + (said.empty() ? "the server did not answer" : said));
  }
  auto keys = ParseScan(got->out);
  if (!keys) return util::Fail(util::Wrap(keys.error(), prefix));
  return keys;
}

}  // namespace deploy
