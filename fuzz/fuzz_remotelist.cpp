// The reader of the list of deployed files, which comes back from the
// remote, on any input: a list it accepts names only clean relative paths
// with a hash or none, and reads back the same once written again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "deploy/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto list = deploy::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!list) return 0;
  for (const auto& [path, hash] : *list) {
    fuzz::Check(deploy::CleanRelative(path), "accepted a path that is not clean");
    fuzz::Check(hash.empty() || deploy::IsHash(hash), "accepted a hash that is not one");
  }
  auto again = deploy::Parse(deploy::Format(*list));
  fuzz::Check(again.has_value(), "a written list does not read");
  fuzz::Check(*again == *list, "a written list reads back otherwise");
  return 0;
}
