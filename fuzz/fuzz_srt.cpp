// The SRT reader on any input: whatever cues it accepts, the WebVTT writer
// can write.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "sub/srt.h"
#include "sub/vtt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto cues = sub::ParseSRT(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!cues) return 0;
  fuzz::Check(sub::WriteVTT(*cues).has_value(), "accepted cues that WebVTT cannot carry");
  return 0;
}
