/*
 * Turns lines of text into checked server keys and keys back into lines and fingerprints. A scan
 * and a known hosts file both go line by line through EachLine and Fields to ParseKey, the gate
 * that a key must pass to enter either result. They differ in strictness: ParseScan fails on the
 * first bad line, KnownKeys passes over it. HostEntryName builds the name that KnownKeys looks up
 * and WithKeys writes, so one server's name must come out the same each time. Nothing here touches
 * a file or keeps state.
 */
#include "deploy/knownhosts.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>


namespace deploy {

namespace {

// The host key types ssh servers show today; DSA keys are long refused by
// ssh itself.
constexpr std::array<std::string_view, 7> kKeyTypes = {
    "ssh-ed25519",         "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
    "ecdsa-sha2-nistp521", "ssh-rsa",             "sk-ssh-ed25519@openssh.com",
    "sk-ecdsa-sha2-nistp256@openssh.com"};

// A character's position here is its six-bit value, so the same table serves decoding (Sextet) and
// encoding.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
  const size_t at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Strict base64: whole quads, padding only at the very end.
bool DecodeBase64(std::string_view in, std::string& out) {
  if (in.empty() || in.size() % 4 != 0) return false;
  // At most two "=" count as padding; a third, or one further in, stays in the loop below, where
  // Sextet refuses it.
  size_t pad = 0;
  while (pad < 2 && in.size() > pad && in[in.size() - 1 - pad] == '=') ++pad;
  out.clear();
  out.reserve(in.size() / 4 * 3);
  std::uint32_t acc = 0;
  for (size_t i = 0; i < in.size() - pad; ++i) {
    const int v = Sextet(in[i]);
    if (v < 0) return false;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    // Four sextets make 24 bits, that is three bytes; each cast keeps the low eight bits of the
    // shifted value.
    if (i % 4 == 3) {
      out += static_cast<char>(acc >> 16);
      out += static_cast<char>(acc >> 8);
      out += static_cast<char>(acc);
      acc = 0;
    }
  }
  // Three sextets are left, 18 bits for two bytes, and the two spare bits must be zero. "TWE="
  // gives 19, 22, 4, so the bytes are 77 and 97 ("Ma"); "TWF=" has a spare bit set and is refused.
  // That leaves each blob a single spelling, which matters because HostKey compares keys as base64
  // text.
  if (pad == 1) {
    out += static_cast<char>(acc >> 10);
    out += static_cast<char>(acc >> 2);
    if ((acc & 0x3) != 0) return false;
  } else if (pad == 2) {
    // Two sextets are left, 12 bits for one byte, with four spare bits under the same rule.
    out += static_cast<char>(acc >> 4);
    if ((acc & 0xf) != 0) return false;
  }
  return true;
}

// A short last group writes only the characters its bytes reach: a 32-byte digest gives ten full
// groups and two bytes over, so 40 + 3 = 43 characters.
std::string EncodeBase64Unpadded(const unsigned char* data, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    std::uint32_t acc = static_cast<std::uint32_t>(data[i]) << 16;
    if (i + 1 < n) acc |= static_cast<std::uint32_t>(data[i + 1]) << 8;
    if (i + 2 < n) acc |= data[i + 2];
    out += kAlphabet[(acc >> 18) & 63];
    out += kAlphabet[(acc >> 12) & 63];
    if (i + 1 < n) out += kAlphabet[(acc >> 6) & 63];
    if (i + 2 < n) out += kAlphabet[acc & 63];
  }
  return out;
}

// The caller must have checked that four bytes are there. The cast to unsigned char keeps bytes
// from 0x80 up from being sign-extended over the rest.
std::uint32_t BigEndian32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The blank-separated fields of a line.
std::vector<std::string_view> Fields(std::string_view line) {
  // The fields are views into the line, so they last only as long as the text behind it. Runs of
  // blanks, and blanks at either end, give no empty fields.
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Calls f with every line of text, without its line end.
template <class F>
void EachLine(std::string_view text, F&& f) {
  // A last line without a line feed is still handed over, while a text ending in one gives no
  // extra empty line. f has no way to stop the walk.
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    f(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace

std::string KnownHostsPath(const std::string& db_path) { return db_path + std::string(kKnownHostsSuffix); }

std::string HostKey::Fingerprint() const {
  std::string blob;
  // An empty result means the key did not decode or the digest failed; a key that came from
  // ParseKey does decode.
  if (!DecodeBase64(key, blob)) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(blob.data(), blob.size(), digest, &len, EVP_sha256(), nullptr) != 1) return "";
  return "SHA256:" + EncodeBase64Unpadded(digest, len);
}

util::Result<HostKey> ParseKey(std::string_view type, std::string_view key) {
  if (std::find(kKeyTypes.begin(), kKeyTypes.end(), type) == kKeyTypes.end()) {
    return util::Fail("not a host key type ssh servers show");
  }
  // Checked before decoding, so an overlong key costs no work: 8192 / 3 * 4 + 4 is 10924
  // characters, just what a blob of 8192 bytes takes.
  if (key.size() > kMaxKeyBlob / 3 * 4 + 4) return util::Fail("the key is too long");
  std::string blob;
  if (!DecodeBase64(key, blob)) return util::Fail("the key is not base64");
  // The blob begins with its own type as an SSH string: a 4-byte length.
  if (blob.size() < 4) return util::Fail("the key is cut short");
  const std::uint32_t n = BigEndian32(blob.data());
  // The length is compared with the type's first, so 4 + n is small by the time it is used as a
  // bound.
  if (n != type.size() || blob.size() < 4 + n || std::string_view(blob).substr(4, n) != type) {
    return util::Fail("the key is not of the type it says");
  }
  // Every type's key is more such strings, which must fill the blob exactly.
  size_t at = 4 + n;
  size_t fields = 0;
  // Walks the length-prefixed strings after the type. For an ssh-ed25519 blob of 51 bytes, at
  // starts at 4 + 11 = 15, reads a length of 32, and ends at 19 + 32 = 51 with one field. What the
  // fields mean is not checked, only that they fill the blob.
  while (at < blob.size()) {
    if (blob.size() - at < 4) return util::Fail("the key is cut short");
    const std::uint32_t len = BigEndian32(blob.data() + at);
    at += 4;
    // Compared with what remains rather than added to at first, so a huge claimed length cannot
    // carry at past the end.
    if (len > blob.size() - at) return util::Fail("the key is cut short");
    at += len;
    ++fields;
  }
  if (fields == 0) return util::Fail("the key is cut short");
  return HostKey{std::string(type), std::string(key)};
}

std::string HostEntryName(std::string_view host, int port) {
  // A colon can only mean an IPv6 address here, which gets brackets on port 22 too: "::1" gives
  // "[::1]", or "[::1]:2222" on port 2222. The host must come without brackets of its own.
  const bool v6 = host.find(':') != std::string_view::npos;
  if (port == 22) return v6 ? fmt::format("[{}]", host) : std::string(host);
  return fmt::format("[{}]:{}", host, port);
}

util::Result<std::vector<HostKey>> ParseScan(std::string_view out) {
  std::vector<HostKey> keys;
  std::string fault;
  size_t line_no = 0;
  EachLine(out, [&](std::string_view line) {
    ++line_no;
    // EachLine cannot be stopped, so after the first fault the remaining lines are only counted,
    // and that fault is the one reported.
    if (!fault.empty()) return;
    if (line.empty() || line.starts_with('#')) return;
    if (std::any_of(line.begin(), line.end(), [](char c) {
          const auto u = static_cast<unsigned char>(c);
          return (u < 0x20 && c != '\t') || u >= 0x7f;
        })) {
      fault = "line " + std::to_string(line_no) + " holds control or non-ASCII characters";
      return;
    }
    const auto fields = Fields(line);
    if (fields.size() != 3) {
      fault = "line " + std::to_string(line_no) + " is not \"name type key\"";
      return;
    }
    auto key = ParseKey(fields[1], fields[2]);
    if (!key) {
      fault = "line " + std::to_string(line_no) + ": " + key.error().text();
      return;
    }
    // Repeats are dropped before the count is checked, so a key shown twice does not use up the
    // limit; only a 17th distinct key fails.
    if (std::find(keys.begin(), keys.end(), *key) != keys.end()) return;
    if (keys.size() == kMaxServerKeys) {
      fault = "the server shows more than " + std::to_string(kMaxServerKeys) + " keys";
      return;
    }
    keys.push_back(std::move(*key));
  });
  if (!fault.empty()) return util::Fail("the server's keys do not read: " + fault);
  if (keys.empty()) return util::Fail("the server showed no key");
  return keys;
}

std::vector<HostKey> KnownKeys(std::string_view file, std::string_view name) {
  std::vector<HostKey> out;
  EachLine(file, [&](std::string_view line) {
    const auto fields = Fields(line);
    // More than three fields are allowed, since a line in an edited file may end in a comment.
    if (fields.size() < 3 || fields[0].starts_with('#')) return;
    bool named = false;
    std::string_view names = fields[0];
    // Tries each comma-separated name byte for byte; patterns and hashed names are not expanded.
    // With "a,b" and name "b", the first pass compares "a" and drops two characters, the second
    // compares "b" and stops.
    while (!named) {
      const size_t comma = names.find(',');
      named = names.substr(0, comma) == name;
      if (comma == std::string_view::npos) break;
      names.remove_prefix(comma + 1);
    }
    if (!named) return;
    if (auto key = ParseKey(fields[1], fields[2]); key && std::find(out.begin(), out.end(), *key) == out.end()) {
      out.push_back(std::move(*key));
    }
  });
  return out;
}

std::string WithKeys(std::string_view file, std::string_view name, const std::vector<HostKey>& keys) {
  std::string out(file);
  // Without this, the first new entry would run on from an unfinished last line. Existing entries
  // are not searched, so a key already listed is written again.
  if (!out.empty() && !out.ends_with('\n')) out += '\n';
  for (const auto& k : keys) out += std::string(name) + " " + k.type + " " + k.key + "\n";
  return out;
}

}  // namespace deploy
