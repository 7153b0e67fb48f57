// The set of text tracks of one audio/video record, validated and saved as
// a whole: rows no longer in the set are deleted, new ones inserted, the
// others updated.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "stor/db.h"
#include "stor/fieldval.h"
#include "stor/id.h"
#include "stor/track/track.h"
#include "util/error.h"

namespace stor::track {

struct Tracks : std::vector<Track> {
  using std::vector<Track>::vector;

  // Adds every violation of every track to fv, or to a new report headed
  // "media track validation errors:", and returns the report. Field keys:
  // track.lang (not a BCP 47 tag), track.post_id (no audio/video ID),
  // track.kind (not one of kKinds; two tracks of the same kind and
  // language), track.default (more than one default track).
  stor::FieldVal Valid(std::optional<stor::FieldVal> fv = std::nullopt) const;

  // Makes the stored tracks of the media avID exactly this set, inside the
  // caller's transaction: validates first (the report is the error), then
  // deletes the stored tracks missing from the set, inserts the new ones
  // (each must hold text, else "track create: missing input data") and
  // updates the others (their text only when they hold one). Each row's
  // av_id is the track's own AVID; the caller keeps it equal to avID. Stops
  // at the first failure; the caller rolls back.
  util::Status Save(stor::Tx& tx, const stor::ID& avID) const;

  // Ordering by file name (Title), byte by byte.
  size_t Len() const { return size(); }
  bool Less(size_t i, size_t j) const;
  void Swap(size_t i, size_t j);
  void Sort();
};

// The tracks of a JSON array of flat objects with the keys id, ts, mod,
// av_id, def (a boolean), kind, lang, label and size, matched in any case
// (the form the post view gives); times are Unix seconds. JSON null gives
// no tracks. Failure: "error parsing audio/video tracks from JSON: <cause>".
util::Result<Tracks> FromJSON(std::string_view json);

}  // namespace stor::track
