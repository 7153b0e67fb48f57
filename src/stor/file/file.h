// Plain files published at a path the owner chooses (robots.txt, a style
// sheet, a download). The bytes are stored in the database and loaded only
// when needed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "stor/db.h"
#include "stor/dbfile.h"
#include "stor/fieldval.h"
#include "stor/item/item.h"
#include "util/context.h"
#include "util/error.h"
#include "util/reader.h"

namespace stor::file {

class File : public item::File, public DBFile {
 public:
  stor::Time Create;      // creation time (column ts)
  std::int64_t Size = 0;  // length of the stored bytes

  File() = default;

  // The content, loaded on first use. A vanished row gives ErrNotFound
  // itself; other failures "failed to load file data: <cause>".
  util::Result<std::string_view> Data(Queryable& q) override;
  std::string MimeType() const override { return item::File::MimeType(); }
  stor::Time ModTime() const override { return Mod; }
  bool Loaded() const { return data_.has_value(); }

  // Takes the reader's whole content (the media type does not matter: a
  // file's type comes from its link). Failure: "error reading file data: <cause>".
  util::Status Input(util::Context& ctx, std::string_view mime, util::Reader& r);

  // A text type below 2,000,000 bytes, which the console edits as text.
  bool IsText() const;
  bool IsImage() const;
  // The loaded content when IsText and valid UTF-8; else "" (logging an
  // invalid encoding).
  std::string Text() const;

  // Adds a link that breaks the rules of lnk::Valid under "file.link".
  FieldVal& Valid(FieldVal& fv) const;
  FieldVal Valid() const;
  // Writes the record in tx: a new row with its content, or the content
  // when loaded, and the link in every case. After validation the ID and
  // link must be the file's own (item::Claim, code Clash).
  util::Status Save(Tx& tx);

  // A group named "file" with the item's attributes and size.
  util::log::Attr LogGrp() const;

 private:
  std::optional<std::string> data_;
};

// A file without its content. No row: "id <id>: not found" (ErrNotFound).
util::Result<File> FetchByID(Queryable& q, const stor::ID& id);
// All files without content, by link.
util::Result<std::vector<File>> FetchList(Queryable& q);

}  // namespace stor::file
