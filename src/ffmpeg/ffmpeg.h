// Running the media tools on files of the temporary directory with fixed
// argument lists: copying audio and video without metadata, taking a video's
// first frame as a WebP picture, reading a video's pixel size.
//
// Every run goes through the media tool launcher (launcher.h), which must be
// running (SetLauncher), and happens in the sandbox: the tool may read the
// input, create or overwrite only the output (mode 0600), read random bytes,
// and nothing else. Paths are absolute paths inside the temporary directory;
// the caller creates the input and removes both files afterwards.
//
// Thread-safe: runs from several threads happen side by side.
#pragma once

#include <string>

#include "ffmpeg/args.h"
#include "util/context.h"
#include "util/error.h"

namespace ffmpeg {

// Runs ffmpeg with the argument list op (not Probe) on input and output.
// Failures: "error running ffmpeg: <cause>" when the tool could not be run
// or was stopped by something other than its own exit (its context ended,
// a signal, a path the launcher refuses, no launcher, no sandbox);
// "ffmpeg returned non-zero return code (<status>): <its standard error>",
// with every file path in it replaced by "<file>" (the whole output is
// logged).
util::Status FF(const util::Context& ctx, const std::string& input, const std::string& output, Op op);

// Copies every video stream and any audio streams without metadata.
util::Status ClearVideo(const util::Context& ctx, const std::string& input, const std::string& output);
// Copies every audio stream, and nothing else, without metadata; a file
// without audio fails with the tool's complaint.
util::Status ClearAudio(const util::Context& ctx, const std::string& input, const std::string& output);
// Writes the first video frame as a WebP picture at quality 90.
util::Status ThumbWebP(const util::Context& ctx, const std::string& input, const std::string& output);

struct Dims {
  int X = 0;  // width in pixels
  int Y = 0;  // height in pixels
};

// The pixel size of the first video stream. Failures: those of FF (from
// ffprobe, still worded "ffmpeg"), "error unmarshaling json: <cause>",
// "video stream not found".
util::Result<Dims> VideoDimensions(const util::Context& ctx, const std::string& input);

}  // namespace ffmpeg
