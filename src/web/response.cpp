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

void Response::Redirect(std::string_view location, int status) {
  Status = status;
  Set("Location", location);
  Body.clear();
  File.reset();
  written_ = true;
}

}  // namespace web
