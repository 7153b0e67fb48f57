/*
 * Reads feeds from the `vfeed` view, writes them to the `feed` table and turns the page layout
 * into text and back. Both fetches share one column list and one row reader, which may run a
 * second query for a substitute picture. Saving goes in a fixed order inside the caller's
 * transaction: validation, claim of ID and link, insert of a bare row if new, update of the
 * columns, then the picture.
 */
#include "stor/feed/feed.h"

#include <fmt/format.h>

#include "stor/errors.h"
#include "stor/item/claim.h"
#include "util/strings.h"

namespace stor::feed {

namespace {

constexpr std::string_view kSelect =
    "SELECT id, ts, mod, name, \"desc\", disp, link, rss_lim, ctrls, tease, img_id, img_ts, img_mod, img_size, "
    "img_mime, img_alt, img_x, img_y, thumb_var, water_id, water_incl, water_conf, show_id FROM vfeed";

util::Result<Feed> ReadRow(Queryable& q, Scanner& s) {
  Feed f;
  stor::img::Img& im = f.Img;
  NullID show;
  // Scan is positional, so its arguments must keep the order of kSelect.
  auto st = s.Scan(f.ID, f.Create, f.Mod, f.Name, f.Desc, f.Disp, f.Link, f.RSSLim, f.Ctrls, f.Tease, im.ID,
                   im.Create, im.Mod, im.Size, im.Mime, im.Alt, im.X, im.Y, im.ThumbVar, im.WaterID, im.WaterIncl,
                   im.WaterConf, show);
  if (!st) {
    if (util::Is(st.error(), ErrNoRows)) return util::Fail(ErrNoRows);
    return util::Fail(util::Wrap(st.error(), "failed scanning feed row"));
  }
  // A feed whose own picture has no bytes gets the substitute through one more query: size 0 with
  // show_id set fills Show, size 5000 leaves it empty. If that picture cannot be fetched, reading
  // the feed fails as well.
  if (show.IsSet() && im.Size <= 0) {
    f.Show = TRY(util::Wrap(stor::img::FetchByID(q, show.ID), "scanning feed"));
  }
  return f;
}

}  // namespace

std::string Display::String() const {
  switch (v_) {
    case 1: return "grid";
    case 2: return "list";
    default: return "";
  }
}

util::Status Display::Scan(const stor::Value& v) {
  // A NULL column leaves the new Feed in ReadRow at its default, Grid.
  if (std::holds_alternative<std::nullptr_t>(v)) return {};
  if (const auto* s = std::get_if<std::string>(&v)) {
    *this = TRY(DispFromStr(*s));
    return {};
  }
  return util::Fail(fmt::format("scan: unable to scan type {} into feed display", TypeName(v)));
}

stor::Value Display::Value() const {
  if (!IsSet()) return nullptr;
  return String();
}

util::Result<Display> DispFromStr(std::string_view s) {
  if (s == "grid") return Display::Grid;
  if (s == "list") return Display::List;
  return util::Fail(fmt::format("scan: invalid feed display type: {}", s));
}

util::Result<Feed> FetchByID(Queryable& q, const stor::ID& id) {
  Row row = q.QueryRow(std::string(kSelect) + " WHERE id = ?", {id});
  auto f = ReadRow(q, row);
  if (!f && util::Is(f.error(), ErrNoRows)) return util::Fail(util::Wrap(ErrNotFound, "id " + id.String()));
  return f;
}

util::Result<std::vector<Feed>> FetchList(Queryable& q) {
  auto rows = q.Query(kSelect);
  if (!rows) return util::Fail(util::Wrap(rows.error(), "list feeds"));
  std::vector<Feed> out;
  while (rows->Next()) out.push_back(TRY(ReadRow(q, *rows)));
  // Next also stops on a failure, so without this check a list cut short would pass as complete.
  if (auto st = rows->Err(); !st) return util::Fail(util::Wrap(st.error(), "error scanning feeds"));
  return out;
}

FieldVal& Feed::Valid(FieldVal& fv) const {
  if (util::IsBlank(Name)) fv.Add("feed.name", "missing feed name");
  if (util::IsBlank(Desc)) fv.Add("feed.desc", "missing feed description");
  // String() is empty for an unknown value, so the number is reported too: 7 gives "feed display
  // invalid: (7)".
  if (!Disp.IsSet()) fv.Add("feed.disp", fmt::format("feed display invalid: {}({})", Disp.String(), Disp.value()));
  if (RSSLim <= 0) fv.Add("feed.rsslim", fmt::format("RSS limit must be 1 or greater, have: {}", RSSLim));
  if (auto st = CheckLink(); !st) fv.Ins("feed.link", st.error());
  Img.Valid(fv);
  return fv;
}

FieldVal Feed::Valid() const {
  FieldVal fv("feed validation errors:");
  Valid(fv);
  return fv;
}

util::Status Feed::Save(Tx& tx) {
  util::log::Debug("save feed", {LogGrp()});
  if (FieldVal fv = Valid(); fv.Fail()) return util::Fail(fv.AsError());
  TRY(item::Claim(tx, *this));
  bool is_new = TRY(util::Wrap(IsNew(tx), "feed"));
  if (is_new) {
    // The other columns are left to the update below, which new and existing feeds share.
    auto res = tx.Exec("INSERT INTO feed (id, name, \"desc\") VALUES (?, ?, ?)", {ID, Name, Desc});
    if (!res) return util::Fail(util::Wrap(res.error(), "feed: failed to create new"));
  }
  // An empty link and an unset picture ID are stored as NULL.
  auto res = tx.Exec(
      "UPDATE feed SET name = :name, \"desc\" = :desc, disp = :disp, link = :link, rss_lim = :rss_lim, "
      "ctrls = :ctrls, tease = :tease, img_id = :img_id WHERE id = :id",
      {{":name", Name},
       {":desc", Desc},
       {":disp", Disp},
       {":link", Link.empty() ? Arg(nullptr) : Arg(Link)},
       {":rss_lim", RSSLim},
       {":ctrls", Ctrls},
       {":tease", Tease},
       {":img_id", Img.ID.IsSet() ? Arg(Img.ID) : Arg(nullptr)},
       {":id", ID}});
  if (!res) return util::Fail(util::Wrap(res.error(), "failed to save feed"));
  // Does nothing for an unset picture ID. On failure the feed row is already written, so the
  // caller must roll tx back.
  return util::Wrap(Img.Save(tx), "feed");
}

util::log::Attr Feed::LogGrp() const {
  auto attrs = LogAttrs(8);
  attrs.emplace_back("name", Name);
  attrs.emplace_back("link", Link);
  attrs.emplace_back("disp", Disp.String());
  attrs.emplace_back("desc", Desc);
  attrs.emplace_back("rss_lim", RSSLim);
  attrs.emplace_back("ctrls", Ctrls);
  attrs.emplace_back("tease", Tease);
  if (Img.Size > 0) attrs.push_back(Img.LogGrp());
  return util::log::Group("feed", std::move(attrs));
}

}  // namespace stor::feed
