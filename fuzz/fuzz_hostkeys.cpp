// The readers of SSH server keys on any input: a server's scan and a known
// hosts file. Every key either gives back must read again as a key, and a
// scan it accepts has as many keys as it allows.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "deploy/knownhosts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto keys = deploy::ParseScan(text)) {
    fuzz::Check(!keys->empty() && keys->size() <= deploy::kMaxServerKeys, "accepted a scan with too many or no keys");
    for (const auto& k : *keys) fuzz::Check(deploy::ParseKey(k.type, k.key).has_value(), "a scanned key does not read");
  }
  for (const auto& name : {deploy::HostEntryName("127.0.0.1", 22), deploy::HostEntryName("127.0.0.1", 2222)}) {
    for (const auto& k : deploy::KnownKeys(text, name)) {
      fuzz::Check(deploy::ParseKey(k.type, k.key).has_value(), "a known key does not read");
    }
  }
  return 0;
}
