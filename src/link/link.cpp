#include "link/link.h"

#include <fmt/format.h>
#include <zlib.h>

#include <array>
#include <cstdint>

#include "stor/version/version.h"

namespace lnk {

std::string_view KindName(Kind k) {
  switch (k) {
    case Kind::Page: return "pg";
    case Kind::Img: return "img";
    case Kind::File: return "file";
    case Kind::RSS: return "rss";
  }
  return "";
}

namespace {

// The token of data: see Cache.
std::string Token(const std::string& data) {
  const std::uint32_t sum = static_cast<std::uint32_t>(
      crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));

  // 32 bits are five full base64 digits of 6 bits and a last one of 2 bits
  // (padded with four zero bits).
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const std::uint64_t bits = static_cast<std::uint64_t>(sum) << 4;  // 36 bits
  std::string out(6, '\0');
  for (int i = 0; i < 6; ++i) out[i] = kAlphabet[(bits >> (30 - 6 * i)) & 63];
  return out;
}

}  // namespace

std::string Cache(const stor::Time& t) { return Token(stor::version::Build + std::to_string(t.Unix())); }

std::string ContentCache(std::string_view bytes) { return Token(stor::version::Build + std::string(bytes)); }

std::string Link::String() const {
  // Browsers revalidate pages and feeds anyway; a token on links to them
  // would only change every page that links a saved one.
  if (kind() == Kind::Page || kind() == Kind::RSS) return path_;
  return fmt::format("{}?v={}", path_, Cache(mod_));
}

util::log::Attr Link::LogGrp(std::optional<std::size_t> pos) const {
  std::string name(KindName());
  if (pos) name = fmt::format("{}[{}]", name, *pos);
  return util::log::Group(std::move(name), {
                                               {"path", String()},
                                               {"tbl", table_},
                                               {"id", id_},
                                               {"mod", mod_},
                                               {"type", std::string(KindName())},
                                           });
}

}  // namespace lnk
