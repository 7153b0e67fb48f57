// Feeds: collections of posts with one page (a grid or a list of previews)
// and one RSS document, read from the `vfeed` view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stor/db.h"
#include "stor/fieldval.h"
#include "stor/img/img.h"
#include "stor/item/item.h"
#include "util/error.h"
#include "util/log/log.h"

namespace stor::feed {

// How a feed page lists its posts; stored as its name.
class Display {
 public:
  static const Display Unset, Grid, List;

  constexpr Display() = default;
  constexpr explicit Display(std::uint16_t v) : v_(v) {}
  constexpr std::uint16_t value() const { return v_; }
  constexpr bool operator==(const Display&) const = default;

  bool IsSet() const { return v_ == 1 || v_ == 2; }
  bool IsGrid() const { return v_ == 1; }
  bool IsList() const { return v_ == 2; }
  // "grid", "list", or "" for any other value.
  std::string String() const;

  // TEXT through DispFromStr; NULL keeps the value; other types fail with
  // "scan: unable to scan type <t> into feed display".
  util::Status Scan(const stor::Value& v);
  // The name, or NULL for an unset value.
  stor::Value Value() const;

 private:
  std::uint16_t v_ = 0;
};

inline constexpr Display Display::Unset{0};
inline constexpr Display Display::Grid{1};
inline constexpr Display Display::List{2};

// Exactly "grid" or "list"; else "scan: invalid feed display type: <s>".
util::Result<Display> DispFromStr(std::string_view s);

class Feed : public item::Feed {
 public:
  stor::Time Create;                      // creation time (column ts)
  Display Disp = Display::Grid;           // how the page lists its posts
  std::string Desc;                       // description, simple markup
  std::int64_t RSSLim = 25;               // most posts in the RSS document
  bool Ctrls = true;                      // post pages carry first/previous/next/latest
  bool Tease = true;                      // the page shows teaser texts
  stor::img::Img Img;                     // the feed's own picture; unset ID: none
  std::optional<stor::img::Img> Show;     // the picture shown when it has none

  Feed() = default;

  // Adds every failure of the fields, a link that breaks the rules of
  // lnk::Valid under "feed.link" among them, and the picture's.
  FieldVal& Valid(FieldVal& fv) const;
  FieldVal Valid() const;
  // Writes the feed and its picture in tx. After validation the ID and
  // link must be the feed's own (item::Claim, code Clash).
  util::Status Save(Tx& tx);
  util::log::Attr LogGrp() const;
};

// The feed with the ID. No row: "id <id>: not found" (ErrNotFound).
util::Result<Feed> FetchByID(Queryable& q, const stor::ID& id);
// Every feed, by name.
util::Result<std::vector<Feed>> FetchList(Queryable& q);

}  // namespace stor::feed
