// Links: one URL path of the published site together with the record
// behind it (table, ID, modification time). Every file the publishing pass
// writes is described by exactly one link, and every reference printed in a
// page comes from one.
//
// The kinds differ only in how the publishing pass produces their file:
// `Page` (an HTML page from the theme), `Img` (an image variant, described
// by its ImgMeta), `File` (bytes copied from the database), `RSS` (a feed's
// RSS document). Switch on `kind()`.
//
// The namespace is `lnk`, not the folder's name: `link` is also the POSIX
// function of <unistd.h>, and the two cannot share the global scope.
//
// Links are immutable once built and are shared (std::shared_ptr<const
// Link>); they may be read from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "link/imgmeta.h"
#include "stor/id.h"
#include "stor/table.h"
#include "stor/time.h"
#include "util/log/log.h"

namespace lnk {

enum class Kind { Page, Img, File, RSS };

// The kind's log group name: "pg", "img", "file", "rss".
std::string_view KindName(Kind k);

class Link {
 public:
  virtual ~Link() = default;
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  virtual Kind kind() const = 0;
  std::string_view KindName() const { return lnk::KindName(kind()); }

  const std::string& Path() const { return path_; }  // the URL path, beginning with "/"
  const stor::Table& Table() const { return table_; }
  const stor::ID& ID() const { return id_; }
  const stor::Time& Mod() const { return mod_; }  // the record's `mod`

  // The URL to print in pages. Files that browsers keep long (pictures,
  // audio, video, tracks, plain files) carry the record's token:
  // Path() + "?v=" + Cache(Mod()); pages and RSS documents, which browsers
  // revalidate, are Path() alone, so a page changes only when what it
  // shows changes.
  std::string String() const;

  // A group named by the kind ("pg"), or "pg[2]" when a position is given,
  // with the attributes path (the String form), tbl, id, mod and type.
  util::log::Attr LogGrp(std::optional<std::size_t> pos = std::nullopt) const;

 protected:
  Link(std::string path, stor::Table table, stor::ID id, stor::Time mod)
      : path_(std::move(path)), table_(std::move(table)), id_(std::move(id)), mod_(mod) {}

 private:
  std::string path_;
  stor::Table table_;
  stor::ID id_;
  stor::Time mod_;
};

class Page final : public Link {
 public:
  Page(std::string path, stor::Table table, stor::ID id, stor::Time mod)
      : Link(std::move(path), std::move(table), std::move(id), mod) {}
  Kind kind() const override { return Kind::Page; }
};

class Img final : public Link {
 public:
  Img(std::string path, stor::Table table, stor::ID id, stor::Time mod, ImgMeta meta)
      : Link(std::move(path), std::move(table), std::move(id), mod), meta_(std::move(meta)) {}
  Kind kind() const override { return Kind::Img; }
  const ImgMeta& Meta() const { return meta_; }

 private:
  ImgMeta meta_;
};

class File final : public Link {
 public:
  File(std::string path, stor::Table table, stor::ID id, stor::Time mod)
      : Link(std::move(path), std::move(table), std::move(id), mod) {}
  Kind kind() const override { return Kind::File; }
};

class RSS final : public Link {
 public:
  RSS(std::string path, stor::Table table, stor::ID id, stor::Time mod)
      : Link(std::move(path), std::move(table), std::move(id), mod) {}
  Kind kind() const override { return Kind::RSS; }
};

// The cache-busting token of an instant: CRC-32 (zlib's) of the program's
// build version followed by the instant's Unix seconds in decimal, its four
// bytes big-endian in unpadded URL-safe base64: always six characters of
// A-Z, a-z, 0-9, "-" and "_". Changes with the instant and with the build.
std::string Cache(const stor::Time& t);

// The same token of the build version followed by bytes: for files whose
// content, not a record's time, says when they changed (the theme's files).
std::string ContentCache(std::string_view bytes);

}  // namespace lnk
