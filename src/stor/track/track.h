// Text tracks of an audio/video record: captions, subtitles, descriptions,
// chapters or metadata in one language, stored as WebVTT in the table
// `track` and published beside the media as "<av ID>-<lang>-<kind>.vtt".
//
// A Track is a plain value. Its WebVTT text is loaded only on demand (Data)
// or by an upload (Input), and is then kept on the value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "stor/db.h"
#include "stor/dbfile.h"
#include "stor/item/item.h"
#include "stor/id.h"
#include "stor/table.h"
#include "stor/time.h"
#include "util/context.h"
#include "util/error.h"
#include "util/log/log.h"
#include "util/reader.h"

namespace stor::track {

// The kinds a track may have; the schema allows the same list.
inline constexpr std::array<std::string_view, 5> kKinds = {"captions", "chapters", "descriptions",
                                                           "metadata", "subtitles"};

struct Tracks;

struct Track : item::Track, DBFile {
  stor::Time Create;      // creation time
  bool Default = false;   // the track the player selects by default
  std::string Label;      // the name shown in the player's track menu
  std::int64_t Size = 0;  // bytes of the stored WebVTT text

  // A group "track" with the item's attributes, default, size and label.
  util::log::Attr LogGrp() const;

  // The WebVTT text: the one held, else the stored one, which is then kept.
  // No row: "track <ID>: not found" (tests as stor::ErrNotFound); other
  // failures "failed to load track data: <cause>".
  util::Result<std::string_view> Data(stor::Queryable& q) override;
  std::string MimeType() const override { return item::Track::MimeType(); }
  stor::Time ModTime() const override { return Mod; }
  // Whether the value holds text (loaded or input), which Save writes.
  bool HasData() const { return data_.has_value(); }

  // Loads an uploaded caption file as the track's text, by media type:
  // "text/vtt..." is kept byte for byte once it is seen to start like
  // WebVTT; "application/x-subrip..." (SRT) and "text/x-ssa..." (SSA/ASS)
  // are converted to WebVTT. Sets the text and Size; nothing else changes.
  // Any other type fails with "<mime>: media track mimetype unknown". The
  // signature is that of util::InputFunc; ctx is not consulted.
  util::Status Input(util::Context& ctx, std::string_view mime, util::Reader& r);

 private:
  friend struct Tracks;
  std::optional<std::string> data_;
};

// The track with the ID, without its text. No row: "track id <ID>: track:
// not found" (tests as stor::ErrNotFound); other failures "track id <ID>:
// failed scanning track row: <cause>".
util::Result<Track> FetchByID(stor::Queryable& q, const stor::ID& id);

}  // namespace stor::track
