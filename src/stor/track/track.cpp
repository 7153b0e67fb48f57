/*
 * Reads track rows, loads their WebVTT text on demand and turns uploaded caption files into
 * WebVTT. FetchByID fills the plain fields and leaves data_ empty. Data and Input both fill data_,
 * and Data prefers what is held, so after an Input it returns the upload and not the stored text.
 */
#include "stor/track/track.h"

#include <fmt/format.h>

#include "stor/data.h"
#include "stor/errors.h"
#include "sub/srt.h"
#include "sub/ssa.h"
#include "sub/vtt.h"

namespace stor::track {

util::log::Attr Track::LogGrp() const {
  util::log::Attrs attrs = LogAttrs(3);
  attrs.emplace_back("default", Default);
  attrs.emplace_back("size", Size);
  attrs.emplace_back("label", Label);
  return util::log::Group("track", std::move(attrs));
}

// The view points into data_, so it is good only until a later Input replaces the text or the
// Track goes away. Once text is held, q is not used.
util::Result<std::string_view> Track::Data(stor::Queryable& q) {
  if (data_) return std::string_view(*data_);
  auto data = LoadData(q, "track", ID);
  if (!data) {
    if (util::Is(data.error(), stor::ErrNoRows)) {
      return util::Fail(util::Wrap(stor::ErrNotFound, fmt::format("track {}", ID.String())));
    }
    return util::Fail(util::Wrap(data.error(), "failed to load track data"));
  }
  data_ = std::move(*data);
  return std::string_view(*data_);
}

// Types are matched by prefix, so "text/vtt; charset=utf-8" counts as WebVTT. Content that fails
// the check or parse is recoded as BadContent, while a failed read keeps its own code. The track
// is touched only after the chain, so a failed upload leaves the earlier text and Size in place.
util::Status Track::Input(util::Context& ctx, std::string_view mime, util::Reader& r) {
  (void)ctx;  // a conversion in memory has nothing to wait for
  std::string vtt;
  if (mime.starts_with("text/vtt")) {
    auto data = util::ReadAll(r);
    if (!data) return util::Fail(util::Wrap(data.error(), "failed to read input WebVTT data"));
    // Kept as uploaded; only a file that is not WebVTT at all is refused.
    if (auto st = sub::CheckVTT(*data); !st) {
      return util::Fail(util::Recode(util::Wrap(st.error(), "failed to read input WebVTT data"), util::Code::BadContent));
    }
    vtt = std::move(*data);
  } else if (mime.starts_with("application/x-subrip")) {
    auto data = util::ReadAll(r);
    if (!data) return util::Fail(util::Wrap(data.error(), "failed to parse input SRT data"));
    // A time line "00:00:01,500 --> 00:00:02,000" becomes a cue from 1500 to 2000 ms, which
    // WriteVTT then renders.
    auto cues = sub::ParseSRT(*data);
    if (!cues) return util::Fail(util::Recode(util::Wrap(cues.error(), "failed to parse input SRT data"), util::Code::BadContent));
    auto out = sub::WriteVTT(*cues);
    if (!out) return util::Fail(util::Wrap(out.error(), "failed to convert SRT to WebVTT"));
    vtt = std::move(*out);
  } else if (mime.starts_with("text/x-ssa")) {
    auto data = util::ReadAll(r);
    if (!data) return util::Fail(util::Wrap(data.error(), "failed to parse input SSA data"));
    auto cues = sub::ParseSSA(*data);
    if (!cues) return util::Fail(util::Recode(util::Wrap(cues.error(), "failed to parse input SSA data"), util::Code::BadContent));
    auto out = sub::WriteVTT(*cues);
    if (!out) return util::Fail(util::Wrap(out.error(), "failed to convert SSA to WebVTT"));
    vtt = std::move(*out);
  } else {
    return util::Fail(util::Error(util::Code::BadContent, fmt::format("{}: {}", mime, "media track mimetype unknown")));
  }
  // Must be taken before the move below, which leaves vtt with unspecified content.
  Size = static_cast<std::int64_t>(vtt.size());
  data_ = std::move(vtt);
  return {};
}

util::Result<Track> FetchByID(stor::Queryable& q, const stor::ID& id) {
  Track t;
  // octet_length gives Size in bytes without fetching the text itself. The Scan arguments follow
  // the column order.
  auto st = q.QueryRow("SELECT id, ts, mod, av_id, def, kind, lang, label, octet_length(data) FROM track "
                       "WHERE id = ?",
                       {id})
                .Scan(t.ID, t.Create, t.Mod, t.AVID, t.Default, t.Kind, t.Lang, t.Label, t.Size);
  if (!st) {
    util::Error err = util::Is(st.error(), stor::ErrNoRows) ? util::Wrap(stor::ErrNotFound, "track")
                                                            : util::Wrap(st.error(), "failed scanning track row");
    return util::Fail(util::Wrap(err, fmt::format("track id {}", id.String())));
  }
  return t;
}

}  // namespace stor::track
