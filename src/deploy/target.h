// A deploy target as the owner names it in the console: its kind (an SFTP
// server, an S3-compatible bucket or a local folder), the fields of that
// kind, its secret, and how rclone is handed all of it.
//
// rclone gets a target through RCLONE_CONFIG_<NAME>_... variables of its
// own environment, never through its arguments, which other local users
// can read.
//
// Plain values; no state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace deploy {

enum class Kind { Sftp, S3, Local };

// "sftp", "s3", "local".
std::string_view KindName(Kind kind);
// The kind of a name; false for an unknown one.
bool KindFromName(std::string_view name, Kind& kind);

struct TargetConf {
  std::string ID;    // 15 characters A-Z, 2-9: the console's handle for it
  std::string Name;  // the owner's name for it, unique among targets
  Kind Type = Kind::Sftp;
  // SFTP
  std::string Host;
  int Port = 22;
  std::string User;
  std::string KeyFile;  // a private key file on this machine; "" to log in with the password
  // A known_hosts file on this machine holding the server's key, which the
  // server must then show; "" checks it against the keys the owner trusted
  // in the console (knownhosts.h).
  std::string KnownHosts;
  // S3
  std::string Endpoint;  // "https://host[:port]"
  std::string Bucket;
  std::string Region;    // "" for the service's default
  std::string AccessKeyID;
  // Local
  std::string Folder;  // an absolute path on this machine
  // Every kind: the folder within the target (an SFTP server's folder, a
  // key prefix in the bucket, a folder below Folder); "" for the top.
  std::string Path;
  bool ReplaceForeign = false;  // replace files on the remote that no deploy sent
  bool AutoDeploy = false;      // deploy after saves (batched) and when scheduled posts come due
  // The SFTP password or the S3 secret access key; "" for none. Kept out of
  // the database.
  std::string Secret;
};

// A field the owner must mend: the form field's name and what is wrong.
struct FieldFault {
  std::string field;  // "name", "host", "port", "user", "key_file", "known_hosts", "secret", "endpoint", "bucket",
                      // "region", "access_key_id", "folder", "path", "type"
  std::string text;
};

// Every fault of t, in the form's order; empty when t is sound. Only the
// fields of t's kind are looked at.
std::vector<FieldFault> Valid(const TargetConf& t);

// One of rclone's settings whose value is secret; obscured ones are given
// in rclone's obscured form, made by rclone itself just before the run.
struct SecretVar {
  std::string name;  // "RCLONE_CONFIG_..._PASS"
  std::string value;
  bool obscure = false;
};

// A target as rclone is given it.
struct RcloneTarget {
  std::string remote;                // "<name>:<path>"
  std::vector<std::string> env;      // "RCLONE_CONFIG_<NAME>_<KEY>=value", secrets excepted, and
                                     // RCLONE_CONFIG, which keeps any config file out
  std::vector<SecretVar> secrets;
};

// The name every console target has for rclone (each run has its own
// environment, so one name serves all).
inline constexpr std::string_view kRemoteName = "PLINTHWICKTARGET";

// t, which must be sound, as rclone is given it.
RcloneTarget ForRclone(const TargetConf& t);

// Whether t is a storage service of buckets (deploy.h: Target::object_storage).
bool ObjectStorage(const RcloneTarget& t);

// Whether var ("NAME=value") is one that ForRclone sets: a setting of the
// remote kRemoteName, or one of the two variables that keep the machine's
// configuration out. Whoever runs rclone for another process takes no other
// (LD_PRELOAD or PATH would run code of that process's choosing).
bool IsTargetVar(std::string_view var);

}  // namespace deploy
