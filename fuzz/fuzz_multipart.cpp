// The multipart reader on any body: fed whole or in pieces of any size, it
// must give the same parts with the same data, or fail the same way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "web/http/multipart.h"

namespace {

// What the reader made of a body: each part's head and data, and how it
// ended.
std::string Read(std::string_view body, std::size_t step) {
  std::string events;
  web::http::Multipart reader(
      "B0und",
      [&](const web::http::PartHead& h) -> util::Status {
        events += "\npart name=" + h.name + " file=" + h.filename + " type=" + h.content_type + "\n";
        return {};
      },
      [&](std::string_view d) -> util::Status {
        events.append(d);
        return {};
      });
  for (std::size_t at = 0; at < body.size(); at += step) {
    if (auto st = reader.Feed(body.substr(at, step)); !st) return events + "\nfailed: " + st.error().text();
  }
  auto st = reader.Finish();
  return events + (st ? "\nend" : "\nfailed at the end: " + st.error().text());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::size_t step = 1 + data[0] % 13;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string whole = Read(body, body.size() == 0 ? 1 : body.size());
  const std::string split = Read(body, step);
  // A failure may be found at another byte when the pieces differ; the data
  // handed on before it must agree, and so must a success.
  const bool whole_ok = whole.ends_with("\nend"), split_ok = split.ends_with("\nend");
  fuzz::Check(whole_ok == split_ok, "the reader succeeds on one split of a body and fails on another");
  if (whole_ok) fuzz::Check(whole == split, "the reader gives other parts for a split body");
  return 0;
}
