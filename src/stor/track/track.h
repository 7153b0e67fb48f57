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

struct Track {
  // The item part: what names the track and its published file.
  stor::ID ID = stor::ID::Unset;
  stor::Time Mod;                     // last modification
  stor::ID AVID = stor::ID::Unset;    // the audio/video record it belongs to
  std::string Lang;                   // BCP 47 language tag
  std::string Kind;                   // one of kKinds

  stor::Time Create;      // creation time
  bool Default = false;   // the track the player selects by default
  std::string Label;      // the name shown in the player's track menu
  std::int64_t Size = 0;  // bytes of the stored WebVTT text

  // The file name, "<AVID>-<Lang>-<Kind>.vtt"; also the track's title.
  std::string Title() const;
  std::string MimeType() const { return "text/vtt; charset=utf-8"; }
  stor::Time ModTime() const { return Mod; }
  const stor::ID& UUID() const { return ID; }
  stor::Table Table() const { return "track"; }

  // True when no row has the track's ID. Failure: "failed to check if <ID>
  // is a new track: <cause>".
  util::Result<bool> IsNew(stor::Queryable& q) const;
  // Deletes the track's row; no row is no error. Failure: "track <ID>: <cause>".
  util::Status Delete(stor::Queryable& q) const;

  // id, mod, table, name, mime, av_id, lang, kind; extra reserves room for
  // attributes the caller appends.
  util::log::Attrs LogAttrs(size_t extra = 0) const;
  // A group "track" with LogAttrs, default, size and label.
  util::log::Attr LogGrp() const;

  // The WebVTT text: the one held, else the stored one, which is then kept.
  // No row: "track <ID>: not found" (tests as stor::ErrNotFound); other
  // failures "failed to load track data: <cause>".
  util::Result<std::string> Data(stor::Queryable& q);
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
