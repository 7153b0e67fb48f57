/*
 * Maps an Op to a program and its argument vector without running anything. Each path is an
 * element of its own, so spaces or quotes in it need no escaping.
 */
#include "ffmpeg/args.h"

namespace ffmpeg {

const char* Program(Op op) { return op == Op::Probe ? "ffprobe" : "ffmpeg"; }

bool WritesOutput(Op op) { return op != Op::Probe; }

// Relies on the values running without gaps from ClearVideo to Probe: 0 and 5 are refused.
bool ValidOp(std::uint8_t op) {
  return op >= static_cast<std::uint8_t>(Op::ClearVideo) && op <= static_cast<std::uint8_t>(Op::Probe);
}

std::vector<std::string> Arguments(Op op, const std::string& input, const std::string& output) {
  switch (op) {
    case Op::ClearVideo:
      // The "?" in "0:a?" lets a video without sound pass; ClearAudio's "0:a" makes ffmpeg fail
      // when there is no audio.
      return {"-loglevel", "error", "-i", input, "-map_metadata:g", "-1", "-map_metadata:s", "-1",
              "-map_metadata:p", "-1", "-codec", "copy", "-map", "0:v", "-map", "0:a?", "-y", output};
    case Op::ClearAudio:
      return {"-loglevel", "error", "-i", input, "-map_metadata:g", "-1", "-map_metadata:s", "-1",
              "-map_metadata:p", "-1", "-codec", "copy", "-map", "0:a", "-y", output};
    case Op::ThumbWebP:
      return {"-loglevel", "error", "-i", input, "-codec:v", "libwebp", "-frames:v", "1",
              "-qscale:v", "90", "-y", output};
    case Op::Probe:
      return {"-loglevel", "error", "-print_format", "json=compact=1", "-show_entries",
              "stream=codec_type,width,height", "-i", input};
  }
  return {};
}

}  // namespace ffmpeg
