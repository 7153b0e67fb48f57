/*
 * Decides who is served and under what headers. GuardFromEnv turns the listening host and the
 * environment into a Guard, and fails rather than give one that is off loopback and without
 * credentials; UserAllowed relies on that when it lets connections on other addresses through.
 * Check reads the Guard for a request and tests credentials, Host and origin in turn, the first
 * refusal winning. HostOnly and Normalised bring differently written authorities to one form
 * before they are compared.
 */
#include "web/guard.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "util/strings.h"

namespace web {

namespace {

// The host of "host", "host:port", "[v6]" or "[v6]:port", lower case.
std::string HostOnly(std::string_view authority) {
  if (authority.starts_with('[')) {
    // "[::1]:8080" gives "::1"; without a closing bracket the rest of the text is taken.
    std::size_t end = authority.find(']');
    return util::ToLower(authority.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
  }
  std::size_t colon = authority.rfind(':');
  // A single colon starts a port; several mean a bare IPv6 address such as "::1", which stays
  // whole.
  if (colon != std::string_view::npos && authority.find(':') == colon) authority = authority.substr(0, colon);
  return util::ToLower(authority);
}

// "host:port" of an authority with the scheme's default port filled in.
std::string Normalised(std::string_view authority, std::string_view scheme) {
  std::string lower = util::ToLower(authority);
  // An IPv6 address has colons of its own, so a port there is one that follows the closing
  // bracket.
  bool has_port = lower.starts_with('[') ? lower.find("]:") != std::string::npos
                                         : lower.find(':') != std::string::npos;
  if (!has_port) lower += scheme == "https" ? ":443" : ":80";
  return lower;
}

// The authority of an absolute http(s) URL and its scheme; nothing for
// anything else ("null", other schemes).
std::optional<std::pair<std::string, std::string>> Authority(std::string_view url) {
  std::string scheme;
  if (url.starts_with("http://")) {
    scheme = "http";
  } else if (url.starts_with("https://")) {
    scheme = "https";
  } else {
    return std::nullopt;
  }
  url.remove_prefix(scheme.size() + 3);
  std::size_t end = url.find_first_of("/?#");
  std::string_view auth = url.substr(0, end);
  if (std::size_t at = auth.rfind('@'); at != std::string_view::npos) auth.remove_prefix(at + 1);
  if (auth.empty()) return std::nullopt;
  return std::pair{std::string(auth), scheme};
}

bool Safe(std::string_view method) { return method == "GET" || method == "HEAD" || method == "OPTIONS"; }

// Compares in time that depends on the lengths only.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  // Unequal lengths set diff from the start, and the loop still runs over the longer text with
  // zeros for the missing bytes. Differences pile up in diff instead of ending the loop early.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

std::optional<std::string> DecodeBase64(std::string_view in) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (in.ends_with('=')) in.remove_suffix(1);
  std::string out;
  // acc takes in six bits per character and gives up a byte once eight are waiting; bits already
  // used shift out at the top. For "YTpi" the values 24 and 19 make 1555, and 1555 >> 4 is 97, the
  // "a" of "a:b".
  unsigned acc = 0;
  int bits = 0;
  for (char c : in) {
    int v = val(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

bool Authorised(const std::string& want, const Request& req) {
  std::string h = req.HeaderValue("Authorization");
  std::string_view v = util::TrimSpace(h);
  // The scheme's name is matched in either case, the credentials after it exactly.
  if (v.size() < 6 || util::ToLower(v.substr(0, 6)) != "basic ") return false;
  auto given = DecodeBase64(util::TrimSpace(v.substr(6)));
  return given && ConstantTimeEqual(*given, want);
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
  std::string h = util::ToLower(host);
  // The rooted form "localhost." names the same host.
  if (h.ends_with('.')) h.pop_back();
  if (h == "localhost" || h.ends_with(".localhost") || h == "::1") return true;
  if (!h.starts_with("127.")) return false;
  int dots = 0;
  for (char c : h) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  // Digits and exactly three dots are required, so that a DNS name such as "127.0.0.1.example.com"
  // does not pass by its prefix.
  return dots == 3;
}

std::optional<Refusal> Check(const Guard& g, const Request& req) {
  if (g.basic && !Authorised(*g.basic, req)) return Refusal{401, "Unauthorized"};
  const std::string host = req.HeaderValue("Host");
  if (g.loopback && !host.empty() && !IsLoopbackHost(HostOnly(host))) {
    return Refusal{421, "Misdirected Request: the console answers to loopback names only"};
  }
  if (!Safe(req.Method)) {
    std::string from = req.HeaderValue("Origin");
    // An Origin of "null" is not empty, so it does not fall back to Referer; Authority finds no
    // host in it and the request is refused.
    if (from.empty()) from = req.HeaderValue("Referer");
    if (!from.empty()) {
      auto auth = Authority(from);
      if (!auth || host.empty() || Normalised(auth->first, auth->second) != Normalised(host, auth->second)) {
        return Refusal{403, "Forbidden: cross-origin request"};
      }
    }
  }
  return std::nullopt;
}

bool UserAllowed(const Guard& g, std::optional<uid_t> uid) {
  if (!g.loopback) return true;  // the password guards it
  // On loopback a connection whose user is unknown is treated as a stranger's.
  if (!uid) return false;
  return *uid == 0 || std::find(g.users.begin(), g.users.end(), *uid) != g.users.end();
}

// The console's pages run only its own scripts and style sheets; style
// attributes stay, since the media markup it shares with the site uses
// them. Videos embedded from YouTube play in their frame.
constexpr std::string_view kConsolePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; style-src-attr 'unsafe-inline'; "
    "img-src 'self' data: blob:; media-src 'self' blob:; frame-src https://www.youtube-nocookie.com; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

void SecureHeaders(const Guard& g, Response& res) {
  res.Set("X-Frame-Options", "DENY");
  // The preview gets the framing ban alone; the console's policy would also limit where the site's
  // pages may load scripts and styles from.
  res.Set("Content-Security-Policy", g.console ? kConsolePolicy : "frame-ancestors 'none'");
  res.Set("X-Content-Type-Options", "nosniff");
  res.Set("Referrer-Policy", "same-origin");
}

util::Result<Guard> GuardFromEnv(std::string_view host, uid_t owner) {
  Guard g;
  g.loopback = IsLoopbackHost(HostOnly(host));
  g.users = {owner};
  // The file wins over the two variables, and once named it must be good: a failure here does not
  // fall back to them. An empty variable counts as unset.
  if (const char* file = std::getenv("PLINTHWICK_AUTH_FILE"); file != nullptr && *file != '\0') {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return util::Fail(fmt::format("credentials file {}: cannot be read", file));
    if (line.ends_with('\r')) line.pop_back();
    // The search for the colon comes first because front and back need a line that is not empty.
    if (line.find(':') == std::string::npos || line.front() == ':' || line.back() == ':') {
      return util::Fail(fmt::format("credentials file {}: the first line must be user:password", file));
    }
    g.basic = line;
  } else {
    const char* user = std::getenv("PLINTHWICK_USER");
    const char* pass = std::getenv("PLINTHWICK_PASSWORD");
    if (user != nullptr && *user != '\0' && pass != nullptr && *pass != '\0') {
      g.basic = std::string(user) + ":" + pass;
    }
  }
  if (!g.loopback && !g.basic) {
    return util::Fail(fmt::format(
        "refusing to serve on {} without a password: set PLINTHWICK_AUTH_FILE or PLINTHWICK_USER and "
        "PLINTHWICK_PASSWORD",
        host));
  }
  return g;
}

}  // namespace web
