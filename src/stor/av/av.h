// Audio and video uploads: the file as the media tool copied it without its
// metadata, the video's pixel size, and the media's text tracks. The bytes
// are loaded only when needed and then kept with the record.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "stor/db.h"
#include "stor/dbfile.h"
#include "stor/fieldval.h"
#include "stor/item/item.h"
#include "stor/track/tracks.h"
#include "util/context.h"
#include "util/error.h"
#include "util/input.h"
#include "util/reader.h"

namespace stor::av {

class AV : public item::AV, public DBFile {
 public:
  stor::Time Create;           // creation time (column ts)
  std::int64_t Size = 0;       // length of the stored bytes; 0: no media
  track::Tracks Tracks;        // caption and subtitle tracks

  AV() = default;

  bool HasAV() const { return Size > 0; }
  bool HasVid() const { return Size > 0 && Mime.rfind("video/", 0) == 0; }
  bool HasAud() const { return Size > 0 && Mime.rfind("audio/", 0) == 0; }

  // The stored bytes, loaded on first use. No row: "av <id>: not found".
  util::Result<std::string_view> Data(Queryable& q) override;
  std::string MimeType() const override { return item::AV::MimeType(); }
  stor::Time ModTime() const override { return Mod; }
  bool Loaded() const { return data_.has_value(); }

  // Replaces the media with the upload, copied by the media tool without
  // metadata (and measured, for video) in the temporary directory. Writes
  // nothing to the database; leaves no files behind once the copy is made.
  util::Status AVInput(util::Context& ctx, std::string_view mime, util::Reader& r);

  // A video's first frame as a WebP picture, handed to input (a picture's
  // upload operation). Nothing for audio or an empty record.
  util::Status ThumbFromVid(util::Context& ctx, Queryable& q, const util::InputFunc& input);

  // No checks: the given report, or a new one headed "media validation errors:".
  FieldVal& Valid(FieldVal& fv) const { return fv; }
  FieldVal Valid() const { return FieldVal("media validation errors:"); }

  // Writes the record and its tracks in tx (nothing without an ID).
  util::Status Save(Tx& tx);

  // A group "av": the item's attributes, size, and the tracks' file names.
  util::log::Attr LogGrp() const;

 private:
  std::optional<std::string> data_;
};

// A record without bytes, tracks or creation time. Every failure, a missing
// row included: "failed scanning av: <cause>".
util::Result<AV> FetchByID(Queryable& q, const stor::ID& id);

}  // namespace stor::av
