#include "web/response.h"

namespace web {

void Response::Set(std::string_view name, std::string_view value) {
  auto [first, last] = Header.equal_range(name);
  Header.erase(first, last);
  Header.emplace(std::string(name), std::string(value));
}

std::string Response::Get(std::string_view name) const {
  auto it = Header.find(name);
  return it == Header.end() ? std::string() : it->second;
}

void Response::Send(int status, std::string_view content_type, std::string body) {
  Status = status;
  Set("Content-Type", content_type);
  Body = std::move(body);
  File.reset();
  written_ = true;
}

namespace {

// A Location that names what it meant to name: a path on this site stays
// one (a path opening with "//" or "/\\" would be read by browsers as
// another host), and bytes a header cannot carry are escaped.
std::string SafeLocation(std::string_view location) {
  std::string out;
  if (location.starts_with('/')) {
    while (location.size() > 1 && (location[1] == '/' || location[1] == '\\')) location.remove_prefix(1);
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : location) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

void Response::Redirect(std::string_view location, int status) {
  Status = status;
  Set("Location", SafeLocation(location));
  Body.clear();
  File.reset();
  written_ = true;
}

}  // namespace web
