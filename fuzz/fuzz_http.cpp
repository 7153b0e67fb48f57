// The request head and body framing on any bytes. The head scanner must
// reach the same verdict however the bytes are split into reads, never hand
// on a head beyond its bounds, and a head the parser accepts must have one
// unambiguous framing; the body decoder must never give more than the limit
// or use bytes it was not given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "web/http/head.h"
#include "web/http/limits.h"
#include "web/http/parser.h"

namespace {

using web::http::HeadScanner;

struct Verdict {
  HeadScanner::State state;
  std::size_t skip = 0, size = 0;
  int status = 0;
};

// Scans bytes as they would arrive in reads of the given size (0: whole).
Verdict Scan(std::string_view bytes, std::size_t step) {
  HeadScanner scan;
  std::size_t have = step == 0 ? bytes.size() : 0;
  while (true) {
    if (step != 0) have = std::min(bytes.size(), have + step);
    auto st = scan.Scan(bytes.substr(0, have));
    if (st != HeadScanner::State::More || have == bytes.size()) {
      return {st, scan.Skip(), scan.Size(), st == HeadScanner::State::Failed ? scan.GetFault().status : 0};
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::size_t step = 1 + data[0] % 7;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const Verdict whole = Scan(bytes, 0);
  const Verdict split = Scan(bytes, step);
  fuzz::Check(whole.state == split.state && whole.size == split.size && whole.skip == split.skip &&
                  whole.status == split.status,
              "the head scanner judges a split head otherwise");
  if (whole.state != HeadScanner::State::Done) return 0;
  fuzz::Check(whole.size <= web::http::kMaxHead + 2 && whole.skip + whole.size <= bytes.size(),
              "a head beyond its bounds");

  web::http::Parser parser;
  auto head = parser.ParseHead(bytes.substr(whole.skip, whole.size));
  if (!head) return 0;
  fuzz::Check(!(head->chunked && head->content_length), "a head with two framings");
  fuzz::Check(head->version == 10 || head->version == 11, "a version we do not speak");
  fuzz::Check(head->target.starts_with('/') || head->target == "*", "a target that is no path");

  const std::uint64_t limit = 1 + data[0] * 64u;
  parser.SetBodyLimit(limit);
  // As the body reader does: pieces arrive and join what the decoder has
  // not used yet (a chunk's framing may need more than one piece).
  std::string body, pending;
  const std::string_view rest = bytes.substr(whole.skip + whole.size);
  std::size_t at = 0;
  while (!parser.Done()) {
    if (at < rest.size()) {
      pending.append(rest.substr(at, step * 3));
      at += step * 3;
    } else if (pending.empty()) {
      break;
    }
    auto used = parser.ParseBody(pending, body);
    if (!used) return 0;
    fuzz::Check(*used <= pending.size(), "the body decoder used bytes it was not given");
    fuzz::Check(body.size() <= limit, "a body beyond its limit");
    pending.erase(0, *used);
    if (*used == 0 && at >= rest.size()) break;  // it needs bytes that will not come
  }
  return 0;
}
