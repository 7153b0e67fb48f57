// The media tools' fixed argument lists. Nothing else is ever run: callers
// and the launcher name a list by its Op and fill in only the two paths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ffmpeg {

enum class Op : std::uint8_t {
  ClearVideo = 1,  // copy video and any audio streams without metadata
  ClearAudio = 2,  // copy audio streams only, without metadata
  ThumbWebP = 3,   // first video frame as a WebP picture at quality 90
  Probe = 4,       // stream types and pixel sizes as JSON on standard output
};

// "ffmpeg" or "ffprobe".
const char* Program(Op op);

// True when the list names an output file (every list but Probe).
bool WritesOutput(Op op);

// The arguments after the program name; output is unused for Probe.
std::vector<std::string> Arguments(Op op, const std::string& input, const std::string& output);

// True for the values of Op, for checking a number read from elsewhere.
bool ValidOp(std::uint8_t op);

}  // namespace ffmpeg
