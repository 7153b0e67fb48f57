/*
 * Guesses a media type from at most 512 leading bytes, going from the surest evidence to the
 * weakest: fixed signatures, then WebP's split signature, then an opening HTML tag, then whether
 * control bytes occur. The first match decides, so the order of the steps is part of the result.
 */
#include "web/sniff.h"

#include <array>

#include "util/strings.h"

namespace web {

namespace {

struct Magic {
  std::string_view prefix;
  std::string_view type;
};

constexpr std::array kMagic = {
    Magic{"%PDF-", "application/pdf"},
    Magic{"\x89PNG\r\n\x1a\n", "image/png"},
    Magic{"\xff\xd8\xff", "image/jpeg"},
    Magic{"GIF87a", "image/gif"},
    Magic{"GIF89a", "image/gif"},
    Magic{"PK\x03\x04", "application/zip"},
    Magic{"\x1f\x8b\x08", "application/x-gzip"},
    Magic{"\x1a\x45\xdf\xa3", "video/webm"},
    Magic{"OggS\x00", std::string_view("application/ogg", 15)},
    Magic{"ID3", "audio/mpeg"},
};

// Tags that mark HTML when they open the (blank-trimmed) text, followed by
// a space or ">".
constexpr std::array<std::string_view, 17> kHTML = {
    "<!doctype html", "<html", "<head", "<script", "<iframe", "<h1", "<div", "<font", "<table",
    "<a",             "<style", "<title", "<b", "<body", "<br", "<p", "<!--"};

}  // namespace

std::string SniffType(std::string_view head) {
  head = head.substr(0, 512);
  for (const auto& m : kMagic) {
    if (head.starts_with(m.prefix)) return std::string(m.type);
  }
  // Bytes 4 to 7 of a RIFF file hold its length, which varies, so WebP cannot be a plain prefix in
  // kMagic.
  if (head.size() >= 12 && head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "WEBP") return "image/webp";
  std::string_view text = util::TrimSpace(head);
  std::string lower = util::ToLower(text.substr(0, 16));
  for (auto tag : kHTML) {
    // The byte after the tag must end its name: "<body>" fails "<b" because an "o" follows, and
    // goes on to match "<body". A comment opener may be followed by any byte.
    if (lower.starts_with(tag) && lower.size() > tag.size() &&
        (lower[tag.size()] == ' ' || lower[tag.size()] == '>' || tag == "<!--")) {
      return "text/html; charset=utf-8";
    }
  }
  for (char c : head) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1b) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace web
