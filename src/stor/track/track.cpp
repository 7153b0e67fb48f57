#include "stor/track/track.h"

#include <fmt/format.h>

#include "stor/errors.h"
#include "sub/srt.h"
#include "sub/ssa.h"
#include "sub/vtt.h"

namespace stor::track {

namespace {

std::string LogTime(const stor::Time& t) { return t.Format("%Y-%m-%dT%H:%M:%S%z"); }

}  // namespace

std::string Track::Title() const {
  return fmt::format("{}-{}-{}.vtt", AVID.String(), Lang, Kind);
}

util::Result<bool> Track::IsNew(stor::Queryable& q) const {
  std::int64_t n = 0;
  auto st = q.QueryRow("SELECT count(rowid) FROM track WHERE id = ?", {ID}).Scan(n);
  if (!st) {
    return util::Fail(util::Wrap(st.error(), fmt::format("failed to check if {} is a new {}", ID.String(), Table())));
  }
  return n == 0;
}

util::Status Track::Delete(stor::Queryable& q) const {
  auto res = q.Exec("DELETE FROM track WHERE id = ?", {ID});
  if (!res) return util::Fail(util::Wrap(res.error(), fmt::format("{} {}", Table(), ID.String())));
  return {};
}

util::log::Attrs Track::LogAttrs(size_t extra) const {
  util::log::Attrs attrs;
  attrs.reserve(8 + extra);
  attrs.emplace_back("id", ID);
  attrs.emplace_back("mod", LogTime(Mod));
  attrs.emplace_back("table", Table());
  attrs.emplace_back("name", Title());
  attrs.emplace_back("mime", MimeType());
  attrs.emplace_back("av_id", AVID);
  attrs.emplace_back("lang", Lang);
  attrs.emplace_back("kind", Kind);
  return attrs;
}

util::log::Attr Track::LogGrp() const {
  util::log::Attrs attrs = LogAttrs(3);
  attrs.emplace_back("default", Default);
  attrs.emplace_back("size", Size);
  attrs.emplace_back("label", Label);
  return util::log::Group("track", std::move(attrs));
}

util::Result<std::string> Track::Data(stor::Queryable& q) {
  if (data_) return *data_;
  std::string data;
  auto st = q.QueryRow("SELECT data FROM track WHERE id = ?", {ID}).Scan(data);
  if (!st) {
    if (util::Is(st.error(), stor::ErrNoRows)) {
      return util::Fail(util::Wrap(stor::ErrNotFound, fmt::format("track {}", ID.String())));
    }
    return util::Fail(util::Wrap(st.error(), "failed to load track data"));
  }
  data_ = std::move(data);
  return *data_;
}

util::Status Track::Input(util::Context& ctx, std::string_view mime, util::Reader& r) {
  (void)ctx;  // a conversion in memory has nothing to wait for
  std::string vtt;
  if (mime.starts_with("text/vtt")) {
    auto data = util::ReadAll(r);
    if (!data) return util::Fail(util::Wrap(data.error(), "failed to read input WebVTT data"));
    // Kept as uploaded; only a file that is not WebVTT at all is refused.
    if (auto st = sub::CheckVTT(*data); !st) {
      return util::Fail(util::Wrap(st.error(), "failed to read input WebVTT data"));
    }
    vtt = std::move(*data);
  } else if (mime.starts_with("application/x-subrip")) {
    auto data = util::ReadAll(r);
    if (!data) return util::Fail(util::Wrap(data.error(), "failed to parse input SRT data"));
    auto cues = sub::ParseSRT(*data);
    if (!cues) return util::Fail(util::Wrap(cues.error(), "failed to parse input SRT data"));
    auto out = sub::WriteVTT(*cues);
    if (!out) return util::Fail(util::Wrap(out.error(), "failed to convert SRT to WebVTT"));
    vtt = std::move(*out);
  } else if (mime.starts_with("text/x-ssa")) {
    auto data = util::ReadAll(r);
    if (!data) return util::Fail(util::Wrap(data.error(), "failed to parse input SSA data"));
    auto cues = sub::ParseSSA(*data);
    if (!cues) return util::Fail(util::Wrap(cues.error(), "failed to parse input SSA data"));
    auto out = sub::WriteVTT(*cues);
    if (!out) return util::Fail(util::Wrap(out.error(), "failed to convert SSA to WebVTT"));
    vtt = std::move(*out);
  } else {
    return util::Fail(fmt::format("{}: {}", mime, "media track mimetype unknown"));
  }
  Size = static_cast<std::int64_t>(vtt.size());
  data_ = std::move(vtt);
  return {};
}

util::Result<Track> FetchByID(stor::Queryable& q, const stor::ID& id) {
  Track t;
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
