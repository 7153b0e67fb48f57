// Server keys of SFTP targets: the program's own known hosts file, which
// every SFTP target that names no file of its own is checked against, the
// keys a server shows, and their fingerprints as the owner compares them.
//
// The file is in the format ssh and rclone read: one line per key,
// "<name> <type> <base64 key>", the name being "host" on port 22 and
// "[host]:port" on any other. It holds only keys the owner trusted, and is
// replaced whole (privatefile.h), mode 0600.
//
// Plain functions; the readers take hostile input (a server's scan, a file
// someone edited) in linear time and bounded memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace deploy {

// The largest known hosts file read.
inline constexpr size_t kMaxKnownHostsFile = 1 << 20;
// The largest key blob taken (a 16384-bit RSA key is about 2 KiB).
inline constexpr size_t kMaxKeyBlob = 8 << 10;
// The most keys one server may show.
inline constexpr size_t kMaxServerKeys = 16;

// The program's known hosts file for the database at db_path.
std::string KnownHostsPath(const std::string& db_path);
// How the file names end, which the deploy process insists on.
inline constexpr std::string_view kKnownHostsSuffix = ".known_hosts";

struct HostKey {
  std::string type;  // "ssh-ed25519", "ecdsa-sha2-nistp256", ...
  std::string key;   // the key blob in base64, as the line holds it

  // "SHA256:" and the SHA-256 of the blob in unpadded base64.
  std::string Fingerprint() const;
  friend bool operator==(const HostKey&, const HostKey&) = default;
};

// A key of a type ssh servers show, its base64 blob sound and naming that
// same type; else why not.
util::Result<HostKey> ParseKey(std::string_view type, std::string_view key);

// The name a server's lines go under (see above); host as a target holds it.
std::string HostEntryName(std::string_view host, int port);

// The keys in a scan of one server (lines "<name> <type> <key>", and
// "#" comments): every line must read, and there must be 1 to
// kMaxServerKeys keys. The names are not taken: the program names the
// lines itself.
util::Result<std::vector<HostKey>> ParseScan(std::string_view out);

// The keys the file lists for name (lines that do not read are skipped,
// as ssh skips them).
std::vector<HostKey> KnownKeys(std::string_view file, std::string_view name);

// The file with lines for name's keys added at its end.
std::string WithKeys(std::string_view file, std::string_view name, const std::vector<HostKey>& keys);

}  // namespace deploy
