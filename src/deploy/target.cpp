#include "deploy/target.h"

#include <algorithm>

namespace deploy {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsAlnum(char c) { return IsDigit(c) || IsLower(c) || (c >= 'A' && c <= 'Z'); }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Control characters (and DEL) have no place in any field: they would end
// a line of a config or a log, or hide what a name says.
bool HasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

// A DNS name: dot-separated labels of letters, digits and inner hyphens.
bool IsHostName(std::string_view s) {
  if (s.empty() || s.size() > 253) return false;
  if (s.back() == '.') s.remove_suffix(1);
  while (true) {
    const size_t dot = s.find('.');
    const std::string_view label = s.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    if (!std::all_of(label.begin(), label.end(), [](char c) { return IsAlnum(c) || c == '-'; })) return false;
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

// An IPv6 literal, as far as its characters go (the resolver is the judge
// of the rest).
bool IsIPv6(std::string_view s) {
  if (s.size() < 2 || s.size() > 45 || s.find(':') == std::string_view::npos) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return IsHex(c) || c == ':' || c == '.'; });
}

bool IsHost(std::string_view s) { return IsHostName(s) || IsIPv6(s); }

// host, host:port or [v6]:port, as it stands in a URL.
bool IsURLHost(std::string_view s) {
  if (s.starts_with('[')) {
    const size_t end = s.find(']');
    if (end == std::string_view::npos || !IsIPv6(s.substr(1, end - 1))) return false;
    s.remove_prefix(end + 1);
    if (s.empty()) return true;
    if (s.front() != ':') return false;
  } else {
    const size_t colon = s.find(':');
    if (!IsHostName(s.substr(0, colon))) return false;
    if (colon == std::string_view::npos) return true;
    s.remove_prefix(colon);
  }
  s.remove_prefix(1);
  if (s.empty() || s.size() > 5 || !std::all_of(s.begin(), s.end(), IsDigit)) return false;
  const int port = std::stoi(std::string(s));
  return port >= 1 && port <= 65535;
}

// http(s)://host[:port] with nothing after but an optional "/".
bool IsEndpoint(std::string_view s) {
  for (std::string_view scheme : {"https://", "http://"}) {
    if (!s.starts_with(scheme)) continue;
    s.remove_prefix(scheme.size());
    if (s.ends_with('/')) s.remove_suffix(1);
    return IsURLHost(s);
  }
  return false;
}

// S3's rules for a bucket name that every service accepts: 3 to 63
// lowercase letters, digits, dots and hyphens, beginning and ending with a
// letter or digit, no two dots together.
bool IsBucket(std::string_view s) {
  if (s.size() < 3 || s.size() > 63) return false;
  if (!IsLower(s.front()) && !IsDigit(s.front())) return false;
  if (!IsLower(s.back()) && !IsDigit(s.back())) return false;
  if (s.find("..") != std::string_view::npos) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return IsLower(c) || IsDigit(c) || c == '.' || c == '-'; });
}

bool IsRegion(std::string_view s) {
  return s.size() <= 32 && std::all_of(s.begin(), s.end(), [](char c) { return IsLower(c) || IsDigit(c) || c == '-'; });
}

// A login name: the portable set, with "@" and "+" that hosting services
// put in theirs.
bool IsUser(std::string_view s) {
  return !s.empty() && s.size() <= 64 && s.front() != '-' &&
         std::all_of(s.begin(), s.end(), [](char c) { return IsAlnum(c) || std::string_view("._-@+").find(c) != std::string_view::npos; });
}

bool IsAccessKeyID(std::string_view s) {
  return !s.empty() && s.size() <= 128 &&
         std::all_of(s.begin(), s.end(), [](char c) { return IsAlnum(c) || std::string_view("+/=_-").find(c) != std::string_view::npos; });
}

// An absolute path on this machine.
bool IsLocalPath(std::string_view s) { return s.starts_with('/') && s.size() <= 4096 && !HasControl(s); }

// The folder within a target: no segment "..", which would leave it.
bool IsInnerPath(std::string_view s) {
  if (s.size() > 1024 || HasControl(s) || s.find('\\') != std::string_view::npos) return false;
  while (!s.empty()) {
    const size_t slash = s.find('/');
    if (s.substr(0, slash) == "..") return false;
    if (slash == std::string_view::npos) break;
    s.remove_prefix(slash + 1);
  }
  return true;
}

std::string Var(std::string_view key) { return "RCLONE_CONFIG_" + std::string(kRemoteName) + "_" + std::string(key); }
std::string Setting(std::string_view key, std::string_view value) { return Var(key) + "=" + std::string(value); }

std::string Under(std::string_view top, std::string_view path) {
  std::string out(top);
  if (path.empty()) return out;
  if (!out.empty() && !out.ends_with('/')) out += '/';
  return out + std::string(path);
}

}  // namespace

bool IsTargetVar(std::string_view var) {
  if (var == "RCLONE_CONFIG=/dev/null" || var == "AWS_CA_BUNDLE=") return true;
  const std::string prefix = Var("");
  const size_t eq = var.find('=');
  if (!var.starts_with(prefix) || eq == std::string_view::npos || eq == prefix.size()) return false;
  const std::string_view key = var.substr(prefix.size(), eq - prefix.size());
  return std::all_of(key.begin(), key.end(), [](char c) { return (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_'; });
}

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::Sftp: return "sftp";
    case Kind::S3: return "s3";
    case Kind::Local: return "local";
  }
  return "";
}

bool KindFromName(std::string_view name, Kind& kind) {
  for (Kind k : {Kind::Sftp, Kind::S3, Kind::Local}) {
    if (KindName(k) == name) {
      kind = k;
      return true;
    }
  }
  return false;
}

std::vector<FieldFault> Valid(const TargetConf& t) {
  std::vector<FieldFault> out;
  auto check = [&](bool ok, const char* field, const char* text) {
    if (!ok) out.push_back({field, text});
  };
  check(!t.Name.empty() && t.Name.size() <= 64 && !HasControl(t.Name), "name",
        "give the target a name of 1 to 64 characters");
  switch (t.Type) {
    case Kind::Sftp:
      check(IsHost(t.Host), "host", "give a host name such as example.org, or an IP address");
      check(t.Port >= 1 && t.Port <= 65535, "port", "give a port number from 1 to 65535");
      check(IsUser(t.User), "user", "give the login name: letters, digits and . _ - @ +");
      check(t.KeyFile.empty() || IsLocalPath(t.KeyFile), "key_file",
            "give the key file's full path, starting with /");
      check(t.KnownHosts.empty() || IsLocalPath(t.KnownHosts), "known_hosts",
            "give the known hosts file's full path, starting with /");
      check(!t.KeyFile.empty() || !t.Secret.empty(), "secret", "give a password or a key file");
      break;
    case Kind::S3:
      check(IsEndpoint(t.Endpoint), "endpoint", "give the service's address, such as https://s3.example.org");
      check(IsBucket(t.Bucket), "bucket",
            "give a bucket name of 3 to 63 lowercase letters, digits, dots and hyphens");
      check(IsRegion(t.Region), "region", "give a region such as us-east-1, or nothing");
      check(IsAccessKeyID(t.AccessKeyID), "access_key_id", "give the access key ID");
      check(!t.Secret.empty(), "secret", "give the secret access key");
      break;
    case Kind::Local:
      check(IsLocalPath(t.Folder), "folder", "give the folder's full path, starting with /");
      break;
  }
  check(IsInnerPath(t.Path) && !(t.Type == Kind::S3 && t.Path.starts_with('/')), "path",
        "give a folder path without .. segments");
  check(t.Secret.size() <= 1024 && !HasControl(t.Secret), "secret", "a secret is one line of at most 1024 characters");
  return out;
}

bool ObjectStorage(const RcloneTarget& t) {
  return std::find(t.env.begin(), t.env.end(), Setting("TYPE", KindName(Kind::S3))) != t.env.end();
}

RcloneTarget ForRclone(const TargetConf& t) {
  RcloneTarget out;
  const std::string name(kRemoteName);
  // Everything rclone needs is here: no config file of the user's (which
  // the database owner may not even be allowed to read) comes into it.
  out.env.push_back("RCLONE_CONFIG=/dev/null");
  out.env.push_back(Setting("TYPE", KindName(t.Type)));
  switch (t.Type) {
    case Kind::Sftp:
      out.remote = name + ":" + t.Path;
      out.env.push_back(Setting("HOST", t.Host));
      out.env.push_back(Setting("PORT", std::to_string(t.Port)));
      out.env.push_back(Setting("USER", t.User));
      if (!t.KeyFile.empty()) out.env.push_back(Setting("KEY_FILE", t.KeyFile));
      if (!t.KnownHosts.empty()) out.env.push_back(Setting("KNOWN_HOSTS_FILE", t.KnownHosts));
      if (!t.Secret.empty()) out.secrets.push_back({Var("PASS"), t.Secret, true});
      break;
    case Kind::S3:
      out.remote = name + ":" + Under(t.Bucket, t.Path);
      out.env.push_back(Setting("PROVIDER", "Other"));
      out.env.push_back(Setting("ENDPOINT", t.Endpoint));
      if (!t.Region.empty()) out.env.push_back(Setting("REGION", t.Region));
      out.env.push_back(Setting("ACCESS_KEY_ID", t.AccessKeyID));
      // rclone's S3 client fails before its first request when a CA bundle
      // is named in the environment ("unable to load custom CA bundle,
      // HTTPClient's transport unsupported type"); empty counts as unset.
      out.env.push_back("AWS_CA_BUNDLE=");
      out.secrets.push_back({Var("SECRET_ACCESS_KEY"), t.Secret, false});
      break;
    case Kind::Local:
      out.remote = name + ":" + Under(t.Folder, t.Path);
      break;
  }
  return out;
}

}  // namespace deploy
