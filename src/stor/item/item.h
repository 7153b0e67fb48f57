// Items: every stored record the publishing pass turns into files of the
// site (posts, feeds, tags, plain files, images, audio/video, text tracks),
// behind one interface with the links each is published under.
//
// Full records (stor::post::Post, stor::img::Img, ...) derive from the kind
// records here and so are items themselves. Item records are plain values.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/links.h"
#include "stor/db.h"
#include "stor/id.h"
#include "stor/table.h"
#include "stor/time.h"
#include "util/error.h"
#include "util/log/log.h"

namespace stor::item {

using ImgLink = std::shared_ptr<const lnk::Img>;

class Item {
 public:
  stor::ID ID = stor::ID::Unset;  // "id"
  stor::Time Mod;  // "mod"

  virtual ~Item() = default;

  // The link to print when referring to the item.
  virtual lnk::LinkPtr Canonical() const = 0;
  // The link that never changes while the item exists.
  virtual lnk::LinkPtr PermaLink() const = 0;
  // Every link the item is published under.
  virtual lnk::Links Links() const = 0;
  virtual std::string MimeType() const = 0;
  virtual stor::Table Table() const = 0;
  virtual std::string Title() const = 0;

  // The link at the path the owner chose, for the kinds that have one (a
  // post's or feed's page when its Link is set, a file); null otherwise.
  // Not checked: see CheckLink.
  virtual lnk::LinkPtr OwnerLink() const { return nullptr; }
  // No error when the item has no owner's link or it is sound (lnk::Valid);
  // otherwise that failure (code InvalidLink). An item whose link fails is
  // neither published nor printed at that link (Links, Canonical).
  util::Status CheckLink() const;

  stor::ID UUID() const { return ID; }
  stor::Time ModTime() const { return Mod; }

  // True when no row with the ID exists. Failure:
  // "failed to check if <id> is a new <table>: <cause>".
  util::Result<bool> IsNew(Queryable& q) const;
  // Deletes the row (no row is no error); the schema's triggers remove
  // dependent rows. Failure: "<table> <id>: <cause>".
  util::Status Delete(Queryable& q) const;

  // id, mod, table, name, mime, then what the kind adds; reserve only
  // makes room for attributes the caller appends.
  virtual util::log::Attrs LogAttrs(size_t reserve = 0) const;
  // LogAttrs in a group named "<table>-item".
  util::log::Attr LogGrp() const;

 protected:
  Item() = default;
  Item(stor::ID id, stor::Time mod) : ID(std::move(id)), Mod(mod) {}
  Item(const Item&) = default;
  Item& operator=(const Item&) = default;
  // Declared as the copies are: otherwise a record is copied where it is
  // moved, and a list of posts is copied whole each time its vector grows.
  Item(Item&&) noexcept = default;
  Item& operator=(Item&&) noexcept = default;

  // "/-/" + ID.
  std::string IDPath() const { return "/-/" + ID.String(); }
};

// Posts and feeds: a page at /-/ID and, when Link is set and sound, at
// Link, which is then also the canonical link.
class Paged : public Item {
 public:
  std::string Link;  // "link": the owner's path, "" for none
  std::string Name;  // "name"

  lnk::LinkPtr OwnerLink() const override;
  lnk::LinkPtr Canonical() const override;
  lnk::LinkPtr PermaLink() const override;
  lnk::Links Links() const override;
  std::string MimeType() const override { return "text/html; charset=utf-8"; }
  std::string Title() const override { return Name; }
  util::log::Attrs LogAttrs(size_t reserve = 0) const override;

 protected:
  Paged() = default;
  Paged(stor::ID id, stor::Time mod, std::string link, std::string name)
      : Item(std::move(id), mod), Link(std::move(link)), Name(std::move(name)) {}
};

class Post : public Paged {
 public:
  Post() = default;
  Post(stor::ID id, stor::Time mod, std::string link, std::string name)
      : Paged(std::move(id), mod, std::move(link), std::move(name)) {}
  stor::Table Table() const override { return "post"; }
};

class Feed : public Paged {
 public:
  Feed() = default;
  Feed(stor::ID id, stor::Time mod, std::string link, std::string name)
      : Paged(std::move(id), mod, std::move(link), std::move(name)) {}
  stor::Table Table() const override { return "feed"; }
  lnk::Links Links() const override;
  // The feed's RSS document at /-/ID.rss.
  lnk::LinkPtr RSS() const;
};

class Tag : public Item {
 public:
  std::string Name;  // "name"

  Tag() = default;
  Tag(stor::ID id, stor::Time mod, std::string name) : Item(std::move(id), mod), Name(std::move(name)) {}
  lnk::LinkPtr Canonical() const override { return PermaLink(); }
  lnk::LinkPtr PermaLink() const override;
  lnk::Links Links() const override;
  std::string MimeType() const override { return "text/html; charset=utf-8"; }
  stor::Table Table() const override { return "tag"; }
  std::string Title() const override { return Name; }
};

class File : public Item {
 public:
  std::string Link;  // "link": the path the file is published at

  File() = default;
  File(stor::ID id, stor::Time mod, std::string link) : Item(std::move(id), mod), Link(std::move(link)) {}
  // The File link at Link.
  lnk::LinkPtr FileLink() const;
  lnk::LinkPtr OwnerLink() const override { return FileLink(); }
  lnk::LinkPtr Canonical() const override { return FileLink(); }
  lnk::LinkPtr PermaLink() const override { return FileLink(); }
  // FileLink when Link is sound, else nothing.
  lnk::Links Links() const override;
  // The registered type of Link's extension, "" when there is none.
  std::string MimeType() const override;
  stor::Table Table() const override { return "file"; }
  // The last element of Link ("." when empty, "/" when only slashes).
  std::string Title() const override;
  util::log::Attrs LogAttrs(size_t reserve = 0) const override;
};

class Img : public Item {
 public:
  std::string Mime;  // "mime"
  bool Logo = false; // "logo": the site logo
  int X = 0;         // "x": stored width in pixels
  int Y = 0;         // "y": stored height in pixels

  Img() = default;
  Img(stor::ID id, stor::Time mod, std::string mime, bool logo, int x, int y)
      : Item(std::move(id), mod), Mime(std::move(mime)), Logo(logo), X(x), Y(y) {}

  // The published variants. Medium, Large and Top fall back to the largest
  // smaller view the stored size warrants; the icons are null unless Logo.
  ImgLink Censor() const;
  ImgLink Teaser() const;
  ImgLink Small() const;
  ImgLink Medium() const;
  ImgLink Large() const;
  ImgLink Top() const;
  ImgLink Favicon() const;
  ImgLink AppleTouchIcon() const;
  ImgLink Icon192() const;

  lnk::LinkPtr Canonical() const override { return Medium(); }
  lnk::LinkPtr PermaLink() const override { return Medium(); }
  lnk::Links Links() const override;
  std::string MimeType() const override { return Mime; }
  stor::Table Table() const override { return "img"; }
  // ID + the extension of Mime.
  std::string Title() const override;
  util::log::Attrs LogAttrs(size_t reserve = 0) const override;
};

class AV : public Item {
 public:
  std::string Mime;  // "mime"
  int X = 0;         // "x": video width, 0 for audio
  int Y = 0;         // "y": video height, 0 for audio

  AV() = default;
  AV(stor::ID id, stor::Time mod, std::string mime, int x, int y)
      : Item(std::move(id), mod), Mime(std::move(mime)), X(x), Y(y) {}
  // The File link at /-/ID + the extension of Mime.
  lnk::LinkPtr FileLink() const;
  lnk::LinkPtr Canonical() const override { return FileLink(); }
  lnk::LinkPtr PermaLink() const override { return FileLink(); }
  lnk::Links Links() const override;
  std::string MimeType() const override { return Mime; }
  stor::Table Table() const override { return "av"; }
  std::string Title() const override;
  util::log::Attrs LogAttrs(size_t reserve = 0) const override;
};

class Track : public Item {
 public:
  stor::ID AVID = stor::ID::Unset;  // "av_id"
  std::string Lang;  // "lang"
  std::string Kind;  // "kind"

  Track() = default;
  Track(stor::ID id, stor::Time mod, stor::ID av, std::string lang, std::string kind)
      : Item(std::move(id), mod), AVID(std::move(av)), Lang(std::move(lang)), Kind(std::move(kind)) {}
  // The File link at /-/AVID-Lang-Kind.vtt (carrying the track's own ID).
  lnk::LinkPtr FileLink() const;
  lnk::LinkPtr Canonical() const override { return FileLink(); }
  lnk::LinkPtr PermaLink() const override { return FileLink(); }
  lnk::Links Links() const override;
  std::string MimeType() const override { return "text/vtt; charset=utf-8"; }
  stor::Table Table() const override { return "track"; }
  // AVID-Lang-Kind.vtt
  std::string Title() const override;
  util::log::Attrs LogAttrs(size_t reserve = 0) const override;
};

using ItemPtr = std::unique_ptr<Item>;

// One item by ID. Failure: "item id <id>: <cause>"; no row: "item: not found"
// as the cause, testable as ErrNotFound.
util::Result<ItemPtr> FetchByID(Queryable& q, const stor::ID& id);
// Every item, in the view's order.
util::Result<std::vector<ItemPtr>> FetchAll(Queryable& q);
// Every item whose mod is at or after the instant's second.
util::Result<std::vector<ItemPtr>> FetchSince(Queryable& q, const stor::Time& since);
// The items of ids that exist, in the view's order; an ID that names no
// item gives nothing.
util::Result<std::vector<ItemPtr>> FetchIn(Queryable& q, const std::set<stor::ID>& ids);
// The items a save of the record id writes besides the record itself: a
// post's picture, audio/video and its text tracks, a feed's picture, a
// watermark's picture and the pictures it is laid on. Failure: "items
// stored with <id>: <cause>".
util::Result<std::vector<stor::ID>> StoredWith(Queryable& q, const stor::ID& id);
// The posts whose publication time lies in (from, to], as Unix seconds.
// Failure: "posts due in (<from>, <to>]: <cause>".
util::Result<std::vector<stor::ID>> PostsDue(Queryable& q, std::int64_t from, std::int64_t to);
// Whether id names an item. Failure: "item id <id>: <cause>".
util::Result<bool> Exists(Queryable& q, const stor::ID& id);
// What a visitor is meant to find: every feed, tag and file, and the posts
// whose publication time has come (no drafts, none still scheduled); in the
// view's order.
util::Result<std::vector<ItemPtr>> FetchVisible(Queryable& q);
// All feeds, in storage order (for the post editor's feed picker).
util::Result<std::vector<Feed>> FetchFeeds(Queryable& q);

}  // namespace stor::item
