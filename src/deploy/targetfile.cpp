/*
 * Turns the target list into one JSON document and back. ToJSON and FromJSON mirror each other and
 * must agree on every key and on the names KindName gives; the file itself is reached through
 * ReadPrivate and WritePrivate. Loading is all or nothing: bad JSON, a mistyped value and an
 * unknown kind all surface as exceptions, which LoadTargets turns into one error naming the path.
 */
#include "deploy/targetfile.h"

#include <nlohmann/json.hpp>

#include "deploy/privatefile.h"

namespace deploy {

namespace {

using json = nlohmann::json;

json ToJSON(const TargetConf& t) {
  return json{{"id", t.ID},
              {"name", t.Name},
              {"type", KindName(t.Type)},
              {"host", t.Host},
              {"port", t.Port},
              {"user", t.User},
              {"key_file", t.KeyFile},
              {"known_hosts", t.KnownHosts},
              {"endpoint", t.Endpoint},
              {"bucket", t.Bucket},
              {"region", t.Region},
              {"access_key_id", t.AccessKeyID},
              {"folder", t.Folder},
              {"path", t.Path},
              {"replace_foreign", t.ReplaceForeign},
              {"auto_deploy", t.AutoDeploy},
              {"secret", t.Secret}};
}

// Missing keys keep their defaults; a value of the wrong type throws.
TargetConf FromJSON(const json& j) {
  TargetConf t;
  auto text = [&](const char* key, std::string& out) {
    if (j.contains(key)) out = j.at(key).get<std::string>();
  };
  text("id", t.ID);
  text("name", t.Name);
  std::string type = "sftp";
  text("type", type);
  // Thrown rather than returned, so that it leaves the same way as the JSON library's own errors,
  // through the catch in LoadTargets.
  if (!KindFromName(type, t.Type)) throw std::runtime_error("unknown target type \"" + type + "\"");
  text("host", t.Host);
  // Only the JSON type is checked: 70000 loads as it stands, and Valid reports it for an SFTP
  // target.
  if (j.contains("port")) t.Port = j.at("port").get<int>();
  text("user", t.User);
  text("key_file", t.KeyFile);
  text("known_hosts", t.KnownHosts);
  text("endpoint", t.Endpoint);
  text("bucket", t.Bucket);
  text("region", t.Region);
  text("access_key_id", t.AccessKeyID);
  text("folder", t.Folder);
  text("path", t.Path);
  if (j.contains("replace_foreign")) t.ReplaceForeign = j.at("replace_foreign").get<bool>();
  if (j.contains("auto_deploy")) t.AutoDeploy = j.at("auto_deploy").get<bool>();
  text("secret", t.Secret);
  return t;
}

}  // namespace

std::string TargetsPath(const std::string& db_path) { return db_path + ".targets.json"; }

util::Result<std::vector<TargetConf>> LoadTargets(const std::string& path) {
  auto bytes = ReadPrivate(path, kMaxTargetsFile);
  if (!bytes) return util::Fail(util::Wrap(bytes.error(), "could not read deploy targets from " + path));
  std::vector<TargetConf> out;
  // Empty text is not valid JSON, so it has to be answered as no targets before the parser sees
  // it.
  if (bytes->empty()) return out;
  try {
    const json doc = json::parse(*bytes);
    for (const auto& t : doc.at("targets")) out.push_back(FromJSON(t));
  } catch (const std::exception& e) {
    return util::Fail("could not read deploy targets from " + path + ": " + e.what());
  }
  return out;
}

util::Status StoreTargets(const std::string& path, const std::vector<TargetConf>& targets) {
  // Starts as an array so that an empty list is written as [] and not as null.
  json list = json::array();
  for (const auto& t : targets) list.push_back(ToJSON(t));
  return WritePrivate(path, json{{"targets", list}}.dump(1) + "\n");
}

}  // namespace deploy
