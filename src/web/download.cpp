/*
 * Sends stored bytes with headers that decide whether a browser shows or saves them. SendDownload
 * sets the type if one is given, lets SendBytes build the answer, then reads the type back to
 * choose the disposition. The name is percent-encoded on the way, so quotes or line breaks in it
 * cannot alter the header.
 */
#include "web/download.h"

#include <chrono>

#include "web/log.h"
#include "web/static.h"

namespace web {

namespace {

bool KeptInSegment(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.~$&+:=@").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string PathSegmentEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // Taking each byte as unsigned keeps the shift below within the table: the bytes C3 A9 become
  // "%C3%A9".
  for (unsigned char c : s) {
    if (KeptInSegment(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

bool PassiveType(std::string_view type) {
  // Parameters are cut off before the exact comparisons, so "text/plain; charset=utf-8" counts as
  // "text/plain".
  type = type.substr(0, type.find(';'));
  if (type.starts_with("image/")) return type != "image/svg+xml";
  return type.starts_with("audio/") || type.starts_with("video/") || type == "text/vtt" || type == "text/plain";
}

std::string ContentDisposition(const Request& req, std::string_view name, std::string_view type) {
  const bool inline_ok = !req.HasQuery("raw") && PassiveType(type);
  return std::string(inline_ok ? "inline" : "attachment") + "; filename*=UTF-8''" + PathSegmentEscape(name);
}

void SendDownload(const Request& req, Response& res, std::string_view data, std::string_view name,
                  std::string_view mime, const stor::Time& mod) {
  if (!mime.empty()) res.Set("Content-Type", mime);
  SendBytes(req, res, data, name, std::chrono::system_clock::time_point(std::chrono::seconds(mod.Unix())));
  // Decided on the type the answer goes out with, sniffed or not.
  res.Set("Content-Disposition", ContentDisposition(req, name, res.Get("Content-Type")));
  Info(req, res.Status, "file download");
}

}  // namespace web
