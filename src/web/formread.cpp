#include "web/formread.h"

#include <httplib.h>

#include "util/strings.h"
#include "util/tmpdir.h"

namespace web {

namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool StartsWithType(const std::string& content_type, std::string_view type) {
  std::string lower = util::ToLower(util::TrimSpace(content_type));
  return lower.starts_with(type) && (lower.size() == type.size() || lower[type.size()] == ';' ||
                                     lower[type.size()] == ' ');
}

util::Result<Form> ReadMultipart(const httplib::ContentReader& body) {
  Form form;
  std::optional<util::Error> failed;
  std::int64_t in_memory = 0;   // bytes of file parts held in memory
  std::int64_t value_bytes = 0;  // bytes of text values
  int parts = 0;
  Upload* file = nullptr;        // the file part being read, or null for a value
  std::string* value = nullptr;  // the value being read

  auto on_header = [&](const httplib::MultipartFormData& part) {
    if (++parts > kMaxParts) {
      failed = util::Error("multipart: too many parts");
      return false;
    }
    if (file != nullptr) {
      if (auto st = file->Finish(); !st) {
        failed = st.error();
        return false;
      }
    }
    file = nullptr;
    value = nullptr;
    if (part.filename.empty()) {
      value = &form.Fields.emplace(part.name, std::string())->second;
    } else {
      form.Files.push_back(std::make_unique<Upload>(part.name, part.filename, part.content_type));
      file = form.Files.back().get();
    }
    return true;
  };
  auto on_data = [&](const char* data, size_t n) {
    const auto len = static_cast<std::int64_t>(n);
    if (value != nullptr) {
      value_bytes += len;
      if (value_bytes > kMaxValueBytes) {
        failed = util::Error("multipart: message too large");
        return false;
      }
      value->append(data, n);
      return true;
    }
    if (file == nullptr) return true;
    if (!file->Spooled() && in_memory + len > kMemoryBudget) {
      in_memory -= file->Size();
      if (auto st = file->SpoolTo(util::TmpDir()); !st) {
        failed = st.error();
        return false;
      }
    }
    if (!file->Spooled()) in_memory += len;
    if (auto st = file->Append(std::string_view(data, n)); !st) {
      failed = st.error();
      return false;
    }
    return true;
  };
  bool ok = body(on_header, on_data);
  if (failed) return util::Fail(*failed);
  if (!ok) return util::Fail("malformed multipart body");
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
    std::string key = Unescape(pair.substr(0, eq));
    std::string val = eq == std::string_view::npos ? std::string() : Unescape(pair.substr(eq + 1));
    out.emplace(std::move(key), std::move(val));
  }
  return out;
}

util::Result<Form> ReadForm(const std::string& content_type, const httplib::ContentReader& body) {
  if (StartsWithType(content_type, "multipart/form-data")) return ReadMultipart(body);
  Form form;
  if (!StartsWithType(content_type, "application/x-www-form-urlencoded")) return form;
  std::string text;
  bool too_large = false;
  bool ok = body([&](const char* data, size_t n) {
    if (static_cast<std::int64_t>(text.size() + n) > kMaxValueBytes) {
      too_large = true;
      return false;
    }
    text.append(data, n);
    return true;
  });
  if (too_large) return util::Fail("request body too large");
  if (!ok) return util::Fail("could not read the request body");
  form.Fields = ParseQuery(text);
  return form;
}

}  // namespace web
