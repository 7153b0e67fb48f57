/*
 * Keeps published files in the `file` table and moves their content separately from the rest of
 * the record. Fetches read only the length; the bytes enter data_ either from the database through
 * Data or from an upload through Input. Save writes content only when data_ is set, so a file can
 * be fetched and given a new link without its bytes being loaded.
 */
#include "stor/file/file.h"

#include <fmt/format.h>

#include "stor/data.h"
#include "stor/errors.h"
#include "stor/item/claim.h"
#include "util/log/log.h"
#include "util/utf8.h"

namespace stor::file {

namespace {

constexpr std::string_view kSelect = "SELECT id, ts, mod, link, octet_length(data) FROM file";

util::Result<File> ReadRow(Scanner& s) {
  File f;
  auto st = s.Scan(f.ID, f.Create, f.Mod, f.Link, f.Size);
  // The wrapping does not hide ErrNoRows: util::Is in FetchByID still finds it.
  if (!st) return util::Fail(util::Wrap(st.error(), "failed scanning file row"));
  return f;
}

}  // namespace

util::Result<File> FetchByID(Queryable& q, const stor::ID& id) {
  Row row = q.QueryRow(std::string(kSelect) + " WHERE id = ?", {id});
  auto f = ReadRow(row);
  if (!f && util::Is(f.error(), ErrNoRows)) return util::Fail(util::Wrap(ErrNotFound, "id " + id.String()));
  return f;
}

util::Result<std::vector<File>> FetchList(Queryable& q) {
  auto rows = q.Query(std::string(kSelect) + " ORDER BY link");
  if (!rows) return util::Fail(util::Wrap(rows.error(), "list files"));
  std::vector<File> out;
  while (rows->Next()) out.push_back(TRY(ReadRow(*rows)));
  if (auto st = rows->Err(); !st) return util::Fail(util::Wrap(st.error(), "error scanning files"));
  return out;
}

util::Result<std::string_view> File::Data(Queryable& q) {
  // Tests whether content is present, not whether it is empty, so an empty file is queried once.
  // Input replaces the string, so views handed out earlier must not be used after it.
  if (!data_) {
    auto bytes = LoadData(q, "file", ID);
    if (!bytes) {
      if (util::Is(bytes.error(), ErrNoRows)) return util::Fail(ErrNotFound);
      return util::Fail(util::Wrap(bytes.error(), "failed to load file data"));
    }
    data_ = std::move(*bytes);
  }
  return std::string_view(*data_);
}

util::Status File::Input(util::Context&, std::string_view, util::Reader& r) {
  // What was read is kept even when reading fails part-way.
  std::string got;
  char buf[64 * 1024];
  // A read of 0 bytes marks the end. If the reader fills the buffer, 150,000 bytes arrive as
  // 65,536, 65,536 and 18,928.
  while (true) {
    auto n = r.Read(buf);
    if (!n) {
      data_ = std::move(got);
      return util::Fail(util::Wrap(n.error(), "error reading file data"));
    }
    if (*n == 0) break;
    got.append(buf, *n);
  }
  // Must come before the move, after which the length of got is unspecified.
  Size = static_cast<std::int64_t>(got.size());
  data_ = std::move(got);
  return {};
}

// rfind with position 0 tests only the start of the string. The limit is strict: 1,999,999 bytes
// pass, 2,000,000 do not.
bool File::IsText() const { return MimeType().rfind("text/", 0) == 0 && Size < 2'000'000; }
bool File::IsImage() const { return MimeType().rfind("image/", 0) == 0; }

std::string File::Text() const {
  // Nothing is loaded here: without an earlier Data or Input call the result is "".
  if (!IsText() || !data_) return "";
  if (!util::ValidUTF8(*data_)) {
    util::log::Error("file text is not valid UTF-8 string!", {LogGrp()});
    return "";
  }
  return *data_;
}

FieldVal& File::Valid(FieldVal& fv) const {
  if (auto st = CheckLink(); !st) fv.Ins("file.link", st.error());
  return fv;
}

FieldVal File::Valid() const {
  FieldVal fv("file validation errors:");
  Valid(fv);
  return fv;
}

util::Status File::Save(Tx& tx) {
  util::log::Debug("save file", {LogGrp()});
  if (FieldVal fv = Valid(); fv.Fail()) return util::Fail(fv.AsError());
  TRY(item::Claim(tx, *this));
  bool is_new = TRY(util::Wrap(IsNew(tx), "file"));
  if (is_new) {
    // A new file without content breaks the schema's NOT NULL and fails here.
    std::optional<BlobRef> data;
    if (data_) data = BlobRef{*data_};
    auto res = tx.Exec("INSERT INTO file (id, link, data) VALUES (?, ?, ?)",
                       {ID, Link, data ? Arg(*data) : Arg(nullptr)});
    if (!res) return util::Fail(util::Wrap(res.error(), "file: failed to create new"));
  } else if (data_) {
    // Reached only with content in memory; otherwise the stored bytes stay as they are.
    auto res = tx.Exec("UPDATE file SET data = ? WHERE id = ?", {BlobRef{*data_}, ID});
    if (!res) return util::Fail(util::Wrap(res.error(), "error saving file data"));
  }
  auto res = tx.Exec("UPDATE file SET link = :link WHERE id = :id", {{":link", Link}, {":id", ID}});
  if (!res) return util::Fail(util::Wrap(res.error(), "failed to update existing file"));
  return {};
}

util::log::Attr File::LogGrp() const {
  auto attrs = LogAttrs(1);
  attrs.emplace_back("size", Size);
  return util::log::Group("file", std::move(attrs));
}

}  // namespace stor::file
