// Reading tracks from the JSON the post view builds.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "stor/track/tracks.h"
#include "util/strings.h"

namespace stor::track {

namespace {

using nlohmann::json;

// The readers below share this message, which names the key in lower case, since ReadTrack folds
// it before calling them.
util::Error TypeError(std::string_view key, std::string_view want, const json& v) {
  return util::Error(fmt::format("track field `{}`: want {}, got {}", key, want, v.type_name()));
}

// dest is written only once the type is right, so a failed read leaves it as it was.
util::Status ReadString(std::string_view key, const json& v, std::string& dest) {
  if (!v.is_string()) return util::Fail(TypeError(key, "a string", v));
  dest = v.get<std::string>();
  return {};
}

// Fractional notation is refused even for whole values: 5 passes, 5.0 does not.
util::Status ReadInt(std::string_view key, const json& v, std::int64_t& dest) {
  if (!v.is_number_integer()) return util::Fail(TypeError(key, "an integer", v));
  dest = v.get<std::int64_t>();
  return {};
}

// The seconds become an instant in the local zone, as with times read from the database.
util::Status ReadTime(std::string_view key, const json& v, stor::Time& dest) {
  std::int64_t secs = 0;
  TRY(ReadInt(key, v, secs));
  dest = stor::Time::FromUnix(secs);
  return {};
}

// Only the JSON type is checked here; the text goes into the ID's constructor as it stands.
util::Status ReadID(std::string_view key, const json& v, stor::ID& dest) {
  std::string text;
  TRY(ReadString(key, v, text));
  dest = stor::ID(std::move(text));
  return {};
}

// One track object. Unknown keys are ignored; null leaves a field as it is.
util::Result<Track> ReadTrack(const json& obj) {
  if (!obj.is_object()) return util::Fail(util::Error(fmt::format("want a track object, got {}", obj.type_name())));
  Track t;
  for (const auto& [k, v] : obj.items()) {
    if (v.is_null()) continue;
    // Keys match in any letter case, so "AV_ID" and "av_id" fill the same field.
    std::string key = util::ToLower(k);
    if (key == "id") {
      TRY(ReadID(key, v, t.ID));
    } else if (key == "ts") {
      TRY(ReadTime(key, v, t.Create));
    } else if (key == "mod") {
      TRY(ReadTime(key, v, t.Mod));
    } else if (key == "av_id") {
      TRY(ReadID(key, v, t.AVID));
    } else if (key == "def") {
      if (!v.is_boolean()) return util::Fail(TypeError(key, "a boolean", v));
      t.Default = v.get<bool>();
    } else if (key == "kind") {
      TRY(ReadString(key, v, t.Kind));
    } else if (key == "lang") {
      TRY(ReadString(key, v, t.Lang));
    } else if (key == "label") {
      TRY(ReadString(key, v, t.Label));
    } else if (key == "size") {
      // Size is taken on trust from the JSON. No key carries the WebVTT text, so a track read here
      // has no data: Tracks::Save keeps the stored text of a known track and refuses an unknown
      // one with ErrMissingInput.
      TRY(ReadInt(key, v, t.Size));
    }
  }
  return t;
}

// The parser's exceptions end here and become error results, an empty text among them. A JSON null
// is an empty list, and one bad object fails the whole list.
util::Result<Tracks> ReadTracks(std::string_view text) {
  json doc;
  try {
    doc = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    return util::Fail(e.what());
  }
  Tracks out;
  if (doc.is_null()) return out;
  if (!doc.is_array()) return util::Fail(util::Error(fmt::format("want an array, got {}", doc.type_name())));
  for (const json& obj : doc) out.push_back(TRY(ReadTrack(obj)));
  return out;
}

}  // namespace

// Syntax errors and wrong types alike get this one prefix.
util::Result<Tracks> FromJSON(std::string_view json) {
  return util::Wrap(ReadTracks(json), "error parsing audio/video tracks from JSON");
}

}  // namespace stor::track
