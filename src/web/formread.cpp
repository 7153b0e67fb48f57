/*
 * Turns query strings and request bodies into named values and uploads. ReadForm chooses by
 * content type: a URL-encoded body is collected whole and split by ParseQuery, while a multipart
 * body is streamed through ReadMultipart, whose two callbacks share the state of the part being
 * read. Bodies are pulled piece by piece, and an empty piece marks the end. Exceeding a limit ends
 * the reading with a TooLarge error.
 */
#include "web/formread.h"

#include "util/strings.h"
#include "util/tmpdir.h"
#include "web/http/multipart.h"

namespace web {

namespace {

// Returns -1 for a character that is not a hex digit, which lets PercentDecode test an escape
// before using it.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Decoding cannot fail: a broken escape such as "%zz", or the "%" at the end of "100%", is copied
// as it stands. The output is not decoded again, so "%252B" becomes "%2B".
std::string PercentDecode(std::string_view s, Plus plus) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+' && plus == Plus::IsSpace) {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
      // For "%2B" this gives 2 * 16 + 11 = 43, a plus sign, which stays a plus even when a literal
      // "+" means a space.
      out.push_back(static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

namespace {

// The type must be given in lower case, since only the header is lowered. The check on the next
// character keeps a longer type name with the same beginning from matching.
bool StartsWithType(const std::string& content_type, std::string_view type) {
  std::string lower = util::ToLower(util::TrimSpace(content_type));
  return lower.starts_with(type) && (lower.size() == type.size() || lower[type.size()] == ';' ||
                                     lower[type.size()] == ' ');
}

util::Result<Form> ReadMultipart(const std::string& content_type, const BodyPull& body) {
  auto boundary = http::Multipart::Boundary(content_type);
  if (!boundary) return util::Fail("malformed multipart body");
  Form form;
  std::int64_t in_memory = 0;    // bytes of file parts held in memory
  std::int64_t value_bytes = 0;  // bytes of text values
  int parts = 0;
  Upload* file = nullptr;        // the file part being read, or null for a value
  std::string* value = nullptr;  // the value being read

  auto on_part = [&](const http::PartHead& part) -> util::Status {
    if (++parts > kMaxParts) return util::Fail(util::Error(util::Code::TooLarge, "multipart: too many parts"));
    // A file part ends when the next part begins; the last one is finished after the loop.
    if (file != nullptr) TRY(file->Finish());
    file = nullptr;
    value = nullptr;
    if (part.filename.empty()) {
      // A part without a file name is a value, and so is a file field left empty in the browser. A
      // repeated name adds another entry.
      value = &form.Fields.emplace(part.name, std::string())->second;
    } else {
      // Uploads are held by pointer, so file stays valid when the vector grows.
      form.Files.push_back(std::make_unique<Upload>(part.name, part.filename, part.content_type));
      file = form.Files.back().get();
    }
    return {};
  };
  auto on_data = [&](std::string_view data) -> util::Status {
    const auto len = static_cast<std::int64_t>(data.size());
    if (value != nullptr) {
      value_bytes += len;
      // The limit covers all text values together and is checked before the data is stored.
      if (value_bytes > kMaxValueBytes) {
        return util::Fail(util::Error(util::Code::TooLarge, "multipart: message too large"));
      }
      value->append(data);
      return {};
    }
    if (file == nullptr) return {};
    if (!file->Spooled() && in_memory + len > kMemoryBudget) {
      // The file that would break the budget moves to disk, and its bytes are given back. With a
      // budget of 10, 6 held by earlier files, 3 by this one and 2 arriving, the count returns to
      // 6, leaving 4 for later files.
      in_memory -= file->Size();
      TRY(file->SpoolTo(util::TmpDir()));
    }
    if (!file->Spooled()) in_memory += len;
    return file->Append(data);
  };
  http::Multipart reader(*boundary, on_part, on_data);
  while (true) {
    std::string_view piece = TRY(body());
    if (piece.empty()) break;
    TRY(reader.Feed(piece));
  }
  TRY(reader.Finish());
  if (file != nullptr) TRY(file->Finish());
  return form;
}

}  // namespace

Values ParseQuery(std::string_view text) {
  Values out;
  while (!text.empty()) {
    std::size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    // Splitting comes before decoding, so an encoded "&" or "=" stays part of its name or value.
    // Only the first "=" separates: "a=b=c" gives "a" the value "b=c", and "a" alone gets an empty
    // value.
    std::string key = PercentDecode(pair.substr(0, eq), Plus::IsSpace);
    std::string val = eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1), Plus::IsSpace);
    out.emplace(std::move(key), std::move(val));
  }
  return out;
}

util::Result<Form> ReadForm(const std::string& content_type, const BodyPull& body) {
  if (StartsWithType(content_type, "multipart/form-data")) return ReadMultipart(content_type, body);
  Form form;
  // Any other content type gives an empty form, not an error, and the body is left unread.
  if (!StartsWithType(content_type, "application/x-www-form-urlencoded")) return form;
  std::string text;
  while (true) {
    std::string_view piece = TRY(body());
    if (piece.empty()) break;
    if (static_cast<std::int64_t>(text.size() + piece.size()) > kMaxValueBytes) {
      return util::Fail(util::Error(util::Code::TooLarge, "request body too large"));
    }
    text.append(piece);
  }
  // Parsed only once complete, because a piece may end in the middle of a pair or an escape.
  form.Fields = ParseQuery(text);
  return form;
}

}  // namespace web
