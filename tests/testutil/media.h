// Tiny media files for the media tool tests, made by the real ffmpeg
// outside the sandbox, and a probe of what a file holds.
#pragma once

#include <string>
#include <vector>

namespace testutil {

// Runs the system's ffmpeg with args (after the program name); throws with
// its output when it fails.
void MakeWithFFmpeg(const std::vector<std::string>& args);

// A one-second 64x48 video with a sine tone (if audio), tagged with a title
// and a GPS location.
void MakeVideo(const std::string& path, bool audio);
// A one-second sine tone tagged with a title.
void MakeAudio(const std::string& path);

// Starts the media tool's launcher for a test suite (the temporary
// directory made first), as start-up does, and throws when it cannot;
// StopMediaLauncher ends it.
void StartMediaLauncher();
void StopMediaLauncher();

// ffprobe's JSON description (-show_format -show_streams) of path.
std::string ProbeJSON(const std::string& path);

}  // namespace testutil
