// The Deploy section: the owner's named targets with their forms, the
// connection test, deploys started in the background with their live
// progress (a small JSON status for the page's script; without script the
// page reloads itself while a deploy runs), the log of past deploys, and
// the owner's trust in an SFTP server's key after a test showed it.
//
// Targets and their secrets live in a file beside the database, never in
// it (deploy/targetfile.h); the pages only say whether a secret is set.
#include <fmt/format.h>

#include <kainjow/mustache.hpp>
#include <nlohmann/json.hpp>

#include "deploy/history.h"
#include "deploy/knownhosts.h"
#include "deploy/targetfile.h"
#include "funcs/human/human.h"
#include "stor/id.h"
#include "stor/time.h"
#include "util/strings.h"
#include "web/deploydesk.h"
#include "web/formfault.h"
#include "web/handler.h"
#include "web/log.h"
#include "web/sections.h"

namespace web {

namespace {

namespace km = kainjow::mustache;
using deploy::Kind;
using deploy::TargetConf;

// Where a target sends the site, in a line.
std::string Where(const TargetConf& t) {
  // An empty path shows as "(login folder)" for SFTP, while the other two kinds drop the joining
  // slash with it: folder "/srv" with path "blog" gives "Folder /srv/blog", and without a path
  // just "Folder /srv".
  switch (t.Type) {
    case Kind::Sftp:
      return fmt::format("SFTP {}@{}:{} {}", t.User, t.Host, t.Port, t.Path.empty() ? "(login folder)" : t.Path);
    case Kind::S3:
      return fmt::format("S3 {} bucket {}{}{}", t.Endpoint, t.Bucket, t.Path.empty() ? "" : "/", t.Path);
    case Kind::Local:
      return fmt::format("Folder {}{}{}", t.Folder, t.Path.empty() ? "" : "/", t.Path);
  }
  return "";
}

// Shared by Stored and Delete, so that an unknown target gives the same coded error whether it is
// read or removed.
util::Error NotFound(const std::string& id) {
  return util::Error(util::Code::NotFound, "deploy target " + id + ": not found");
}

// The pointer leads into the caller's vector: it is good only while that vector lives and does not
// grow. Stored and Save both copy the target out before that can matter. Null means no target has
// this ID.
const TargetConf* Find(const std::vector<TargetConf>& targets, std::string_view id) {
  for (const auto& t : targets) {
    if (t.ID == id) return &t;
  }
  return nullptr;
}

// One flag for each kind stands beside the type's name, because a mustache section can test a flag
// but cannot compare two texts. The port goes in as text, which lets Save put back what was typed
// in its place.
Data TargetData(const TargetConf& t) {
  km::data d;
  d.set("ID", t.ID);
  d.set("Name", t.Name);
  d.set("Type", std::string(deploy::KindName(t.Type)));
  d.set("IsSftp", t.Type == Kind::Sftp);
  d.set("IsS3", t.Type == Kind::S3);
  d.set("IsLocal", t.Type == Kind::Local);
  d.set("Host", t.Host);
  d.set("Port", std::to_string(t.Port));
  d.set("User", t.User);
  d.set("KeyFile", t.KeyFile);
  d.set("KnownHosts", t.KnownHosts);
  d.set("Endpoint", t.Endpoint);
  d.set("Bucket", t.Bucket);
  d.set("Region", t.Region);
  d.set("AccessKeyID", t.AccessKeyID);
  d.set("Folder", t.Folder);
  d.set("Path", t.Path);
  d.set("ReplaceForeign", t.ReplaceForeign);
  d.set("AutoDeploy", t.AutoDeploy);
  // Only whether a secret is set enters the page's data, so a template has no value it could
  // print.
  d.set("SecretSet", !t.Secret.empty());
  d.set("Where", Where(t));
  return d;
}

// The state of a run as the page and the status route show it.
struct RunView {
  // The empty phase means that the desk knows of no run; DeployPage then leaves the target's "Run"
  // out.
  std::string phase;  // "publishing", "reading", "sending", "deleting", "finishing", "done", "failed", ""
  std::uint64_t files_done = 0, files_total = 0, bytes_done = 0, bytes_total = 0;
  std::string current;
  std::string result;
  bool running = false;
};

// The order of the cases decides: an ended run is "done" or "failed" whatever stage its progress
// last reported, and a run still publishing has no stage of the job to show yet. No run at all
// gives the defaults, with an empty phase and zero counts.
RunView ViewOf(const std::optional<DeployDesk::Run>& run) {
  RunView v;
  if (!run) return v;
  v.running = run->running;
  const auto& p = run->progress;
  v.files_done = p.files_done;
  v.files_total = p.files_total;
  v.bytes_done = p.bytes_done;
  v.bytes_total = p.bytes_total;
  v.current = p.current;
  v.result = run->result;
  if (run->ended) {
    v.phase = run->ok ? "done" : "failed";
  } else if (run->publishing) {
    v.phase = "publishing";
  } else {
    // The stage's numeric value is the index, so names and enumerators have to keep the same
    // order, and a stage added there needs a name here or the lookup reads past the end.
    static constexpr const char* kStages[] = {"reading", "sending", "deleting", "finishing"};
    v.phase = kStages[static_cast<int>(p.stage)];
  }
  return v;
}

// The formatter is handed a signed count, hence the cast from the unsigned totals kept in a run.
std::string Human(std::uint64_t bytes) { return funcs::human::Bytes(static_cast<std::int64_t>(bytes)); }

Data RunData(const RunView& v) {
  km::data d;
  d.set("Phase", v.phase);
  d.set("Running", v.running);
  d.set("Failed", v.phase == "failed");
  d.set("FilesDone", std::to_string(v.files_done));
  d.set("FilesTotal", std::to_string(v.files_total));
  d.set("BytesDone", Human(v.bytes_done));
  d.set("BytesTotal", Human(v.bytes_total));
  // The bar's value: bytes when there are any to send, else files.
  const bool by_bytes = v.bytes_total > 0;
  // The maximum is at least 1, so a run that has counted nothing yet gives 0 of 1 and not 0 of 0.
  // With no bytes to send and 3 of 12 files done the bar stands at 3 of 12; with 1000 of 4000
  // bytes sent it stands at 1000 of 4000, whatever the files say.
  d.set("Max", std::to_string(std::max<std::uint64_t>(1, by_bytes ? v.bytes_total : v.files_total)));
  d.set("Value", std::to_string(by_bytes ? v.bytes_done : v.files_done));
  d.set("Current", v.current);
  d.set("Result", v.result);
  return d;
}

// The stored targets, read when no change is on its way.
util::Result<std::vector<TargetConf>> Targets(DeployDesk& desk) {
  // The lock covers the read alone, and the caller gets a list of its own to work on. Save and
  // Delete load the file themselves instead, because they must hold the lock until the changed
  // list is written.
  std::lock_guard lock(desk.TargetsMu());
  return deploy::LoadTargets(desk.TargetsPath());
}

// Joins three sources: the targets file, the desk's runs and tests held in memory, and the log
// file of past deploys. A targets file or log that cannot be read fails the whole page. Each run
// and test is copied out separately, so two targets may show slightly different moments.
void DeployPage(const Env& env, DeployDesk& desk, Request& req, Response& res) {
  auto loaded = Targets(desk);
  if (!loaded) return Fail(res, req, loaded.error());
  const std::vector<TargetConf>& targets = *loaded;
  bool any_running = false;
  km::data list{km::data::type::list};
  for (const auto& t : targets) {
    Data d = TargetData(t);
    const RunView v = ViewOf(desk.RunOf(t.ID));
    any_running = any_running || v.running;
    // Runs live in memory, so a target not deployed since the console started has no "Run" here,
    // though the log below may list earlier deploys of it.
    if (!v.phase.empty()) d.set("Run", RunData(v));
    if (auto tested = desk.LastTest(t.ID)) {
      km::data td;
      td.set("OK", tested->ok);
      td.set("Text", tested->text);
      km::data keys{km::data::type::list};
      // Keep the keys in the order the test gave them: DeployDesk::Trust compares the fingerprints
      // sent back with its own as an ordered list.
      for (const auto& k : tested->untrusted) {
        km::data kd;
        kd.set("Type", k.type);
        kd.set("Fingerprint", k.Fingerprint());
        keys.push_back(kd);
      }
      td.set("Keys", keys);
      td.set("HasKeys", !tested->untrusted.empty());
      d.set("Tested", td);
    }
    list.push_back(d);
  }
  km::data log{km::data::type::list};
  {
    auto history = deploy::ReadHistory(desk.HistoryPath());
    if (!history) return Fail(res, req, history.error());
    for (const auto& e : *history) {
      km::data d;
      d.set("When", TimeData(stor::Time::FromUnix(e.Time, 0)));
      // The name comes from the log entry and not from the stored targets, so deploys of a target
      // since renamed or deleted still show the name they ran under.
      d.set("Target", e.TargetName);
      d.set("OK", e.OK);
      d.set("Reason", e.Reason);
      d.set("Sent", std::to_string(e.Sent));
      d.set("Bytes", Human(e.Bytes));
      d.set("Deleted", std::to_string(e.Deleted));
      d.set("Kept", std::to_string(e.Kept));
      // No such paths gives an empty text and not "0"; three give "3".
      d.set("Foreign", e.Foreign > 0 ? std::to_string(e.Foreign) : "");
      log.push_back(d);
    }
  }
  Data d = PageData(req, "list", env.version);
  d.set("Targets", list);
  d.set("HasTargets", !targets.empty());
  d.set("History", log);
  d.set("HasHistory", !log.is_empty_list());
  d.set("AnyRunning", any_running);
  d.set("CanRun", desk.CanRun());
  RenderPage(env, req, res, "deploy/list", d, "deploy list");
}

// The status of every target's latest deploy, for the page's script.
void Status(DeployDesk& desk, Request& req, Response& res) {
  auto loaded = Targets(desk);
  if (!loaded) return Fail(res, req, loaded.error());
  const std::vector<TargetConf>& targets = *loaded;
  // Begun as an object, so that without targets the answer is {} and not null.
  nlohmann::json out = nlohmann::json::object();
  for (const auto& t : targets) {
    const RunView v = ViewOf(desk.RunOf(t.ID));
    // Keyed by target ID. A target without a run is still listed, with an empty phase and zero
    // counts. Byte counts go out twice, as numbers and as the readable text the page uses.
    out[t.ID] = {{"phase", v.phase},          {"running", v.running},       {"files_done", v.files_done},
                 {"files_total", v.files_total}, {"bytes_done", v.bytes_done}, {"bytes_total", v.bytes_total},
                 {"bytes_done_text", Human(v.bytes_done)}, {"bytes_total_text", Human(v.bytes_total)},
                 {"current", v.current},      {"result", v.result}};
  }
  // The script asks for this address again and again; a cached answer would freeze the progress it
  // shows.
  res.Set("Cache-Control", "no-store");
  res.Send(200, "application/json", out.dump());
}

// Serves new and stored targets alike. Save does not use it when a form has faults, because it
// must put back the port as typed and add the faults.
void EditPage(const Env& env, const Request& req, Response& res, const TargetConf& t, bool is_new) {
  Data d = PageData(req, "edit", env.version);
  Data td = TargetData(t);
  td.set("IsNew", is_new);
  d.set("Target", td);
  RenderPage(env, req, res, "deploy/edit", d, "deploy edit");
}

// The stored target of the route's {id}, or the answer that it is not.
std::optional<TargetConf> Stored(DeployDesk& desk, Request& req, Response& res) {
  // Wherever this returns nothing, the response has already been written, here by PathID and below
  // by Fail; callers just return.
  auto id = PathID(req, res);
  if (!id) return std::nullopt;
  auto loaded = Targets(desk);
  if (!loaded) {
    Fail(res, req, loaded.error());
    return std::nullopt;
  }
  const TargetConf* t = Find(*loaded, id->String());
  if (t == nullptr) {
    Fail(res, req, NotFound(id->String()));
    return std::nullopt;
  }
  // Returned as a copy, because the loaded list ends with this function.
  return *t;
}

// Answers both edit routes. Without an {id} it makes the new target's ID before the form is shown,
// and stores nothing: Save treats an ID it does not find as new. A form sent twice therefore
// updates one target instead of adding two.
void Edit(const Env& env, DeployDesk& desk, Request& req, Response& res) {
  const std::string id = req.Param("id");
  if (id.empty()) {
    TargetConf t;
    t.ID = stor::NewID().String();
    return EditPage(env, req, res, t, true);
  }
  if (auto t = Stored(desk, req, res)) EditPage(env, req, res, *t, false);
}

// Copies the form into t, noting what does not convert.
void ReadForm(const Request& req, Faults& faults, TargetConf& t) {
  auto text = [&](std::string_view field) { return std::string(util::TrimSpace(req.PostValue(field))); };
  t.Name = text("name");
  // Has to be taken before KindFromName writes to t.Type; the secret's handling at the end
  // compares the two.
  const Kind before = t.Type;
  if (!deploy::KindFromName(text("type"), t.Type)) {
    faults.Add("type", "choose SFTP, S3 or a local folder", "unknown deploy target type");
  }
  // The fields of every kind are read whatever type is chosen, so what was typed for another kind
  // is stored too.
  t.Host = text("host");
  t.User = text("user");
  t.KeyFile = text("key_file");
  t.KnownHosts = text("known_hosts");
  t.Endpoint = text("endpoint");
  t.Bucket = text("bucket");
  t.Region = text("region");
  t.AccessKeyID = text("access_key_id");
  t.Folder = text("folder");
  // "www/blog//" becomes "www/blog" below; a lone "/" stays, since the loop stops at one
  // character, and slashes at the front are left as typed.
  t.Path = text("path");
  // A path is typed with or without its slashes at the ends; rclone wants
  // none at the end.
  while (t.Path.size() > 1 && t.Path.ends_with('/')) t.Path.pop_back();
  // A browser sends "on" for a ticked box without a value of its own and sends nothing for an
  // unticked one, so a missing field turns the option off.
  t.ReplaceForeign = req.PostValue("replace_foreign") == "on";
  t.AutoDeploy = req.PostValue("auto_deploy") == "on";
  const std::string port = text("port");
  // Another kind leaves the stored port as it was. For SFTP an empty field means 22, and "70000"
  // or "abc" becomes 0.
  if (t.Type == Kind::Sftp) {
    auto n = util::ParseInt64(port.empty() ? "22" : port);
    if (n && *n >= 1 && *n <= 65535) {
      t.Port = static_cast<int>(*n);
    } else {
      t.Port = 0;  // Valid marks it
    }
  }
  // A secret is typed anew or kept; never shown. One of another kind (a
  // password where a secret key is now wanted) is not kept.
  const std::string secret = req.PostValue("secret");
  // Not trimmed like the other fields, since spaces may belong to a password. An empty field keeps
  // the stored secret unless the owner ticked the box to clear it or changed the kind: going from
  // SFTP to S3 with nothing typed drops the old password.
  if (!secret.empty()) {
    t.Secret = secret;
  } else if (req.PostValue("clear_secret") == "on" || before != t.Type) {
    t.Secret.clear();
  }
}

void Save(const Env& env, DeployDesk& desk, Request& req, Response& res) {
  if (auto parsed = req.ParseForm(); !parsed) return FormFailed(res, req, parsed.error());
  auto id = FormID(req, res);
  if (!id) return;
  // Held from the read to the write: otherwise two saves at once could each write a list without
  // the other's change. It is a unique_lock so that the answer to a faulty form can let go early.
  std::unique_lock lock(desk.TargetsMu());
  auto loaded = deploy::LoadTargets(desk.TargetsPath());
  if (!loaded) return Fail(res, req, loaded.error());
  std::vector<TargetConf> targets = std::move(*loaded);
  const TargetConf* stored = Find(targets, id->String());
  const bool is_new = stored == nullptr;
  // Starting from the stored target keeps what the form may leave out, such as the secret. It is
  // also a copy made before push_back below, which may move the elements that stored points to.
  TargetConf t = is_new ? TargetConf{} : *stored;
  t.ID = id->String();
  Faults faults;
  ReadForm(req, faults, t);
  // Valid checks the target as a whole after the form is read. A field ReadForm already marked
  // keeps its first message, so the owner sees one fault for each field.
  for (const auto& f : deploy::Valid(t)) {
    if (!faults.Has(f.field)) faults.Add(f.field, f.text, "deploy target " + f.field + ": " + f.text);
  }
  // The target's own entry is passed over, or saving it again under the same name would count as a
  // clash. Names are compared exactly, so "Blog" and "blog" may both exist.
  for (const auto& other : targets) {
    if (other.ID != t.ID && other.Name == t.Name && !faults.Has("name")) {
      faults.Add("name", "another target has this name; choose another", "deploy target name: taken");
    }
  }
  if (faults.Any()) {
    // Nothing will be written now, so other requests and the desk's own thread need not wait while
    // the page renders.
    lock.unlock();
    Data d = PageData(req, "edit", env.version);
    Data td = TargetData(t);
    td.set("IsNew", is_new);
    td.set("Port", std::string(util::TrimSpace(req.PostValue("port"))));  // as typed
    d.set("Target", td);
    return AnswerFaults(env, req, res, "deploy/edit", d, faults, "deploy edit");
  }
  if (is_new) {
    targets.push_back(t);
  } else {
    // Replaced in place, which keeps the targets' order in the file and on the page.
    for (auto& other : targets) {
      if (other.ID == t.ID) other = t;
    }
  }
  if (auto st = deploy::StoreTargets(desk.TargetsPath(), targets); !st) return Fail(res, req, st.error());
  // Redirecting after the post means that reloading the next page does not send the form again;
  // the fragment names the saved target.
  res.Redirect("/admin/deploy/?saved#target-" + t.ID);
  Info(req, 302, "deploy save");
}

// Asks before a target goes: its secret goes with it.
void DeleteConfirm(const Env& env, DeployDesk& desk, Request& req, Response& res) {
  auto t = Stored(desk, req, res);
  if (!t) return;
  Data d = PageData(req, "delete", env.version);
  d.set("Target", TargetData(*t));
  RenderPage(env, req, res, "deploy/delete", d, "deploy delete confirm");
}

void Delete(DeployDesk& desk, Request& req, Response& res) {
  auto id = PathID(req, res);
  if (!id) return;
  std::lock_guard lock(desk.TargetsMu());
  auto loaded = deploy::LoadTargets(desk.TargetsPath());
  if (!loaded) return Fail(res, req, loaded.error());
  std::vector<TargetConf> targets = std::move(*loaded);
  const auto before = targets.size();
  std::erase_if(targets, [&](const TargetConf& t) { return t.ID == id->String(); });
  // An unchanged size means that no target had this ID, so deleting the same one twice answers not
  // found the second time.
  if (targets.size() == before) return Fail(res, req, NotFound(id->String()));
  if (auto st = deploy::StoreTargets(desk.TargetsPath(), targets); !st) return Fail(res, req, st.error());
  // Comes after the write, so a failed one keeps the target's last test and run. The desk's mu_ is
  // taken here while the targets lock is held; code that holds mu_ must therefore not wait for the
  // targets lock, or the two could block each other.
  desk.Forget(id->String());
  res.Redirect("/admin/deploy/?deleted");
  Info(req, 302, "deploy delete");
}

// Runs within the request, so the answer comes when the test has ended. The outcome is not used
// here: the desk keeps it, and the page redirected to reads it through LastTest.
void Test(DeployDesk& desk, Request& req, Response& res) {
  auto t = Stored(desk, req, res);
  if (!t) return;
  if (!desk.CanRun()) return Error(res, &req, 503, "this console cannot reach deploy targets");
  desk.Test(*t);
  res.Redirect("/admin/deploy/#target-" + t->ID);
  Info(req, 302, "deploy test");
}

// The owner trusts the server keys their last test showed; the form names
// the fingerprints they saw, never the keys themselves, which the desk kept.
void Trust(DeployDesk& desk, Request& req, Response& res) {
  if (auto parsed = req.ParseForm(); !parsed) return FormFailed(res, req, parsed.error());
  auto t = Stored(desk, req, res);
  if (!t) return;
  if (!desk.CanRun()) return Error(res, &req, 503, "this console cannot reach deploy targets");
  // As with Test, the outcome is kept in the desk as the target's last test, whether or not the
  // keys were accepted.
  desk.Trust(*t, req.PostValues("fingerprint"));
  res.Redirect("/admin/deploy/#target-" + t->ID);
  Info(req, 302, "deploy trust");
}

// Answers at once, while the deploy goes on in a thread of the desk. That thread has its own copy
// of the target, so edits saved meanwhile apply to the next deploy.
void Start(DeployDesk& desk, Request& req, Response& res) {
  auto t = Stored(desk, req, res);
  if (!t) return;
  if (!desk.CanRun()) return Error(res, &req, 503, "this console cannot reach deploy targets");
  // A second press while one runs just shows the one running.
  const bool started = desk.Start(*t);
  res.Redirect("/admin/deploy/#target-" + t->ID);
  Info(req, 302, started ? "deploy start" : "deploy already running");
}

}  // namespace

// The two helpers fit plain functions to the router's handler type. The handlers keep references
// to env and desk, so both must live as long as the router serves.
void MountDeploy(Router& r, const Env& env, DeployDesk& desk) {
  auto bind = [&env, &desk](void (*h)(const Env&, DeployDesk&, Request&, Response&)) -> Handler {
    return [&env, &desk, h](Request& req, Response& res) { h(env, desk, req, res); };
  };
  auto bind_desk = [&desk](void (*h)(DeployDesk&, Request&, Response&)) -> Handler {
    return [&desk, h](Request& req, Response& res) { h(desk, req, res); };
  };
  r.Handle("GET /admin/deploy/", bind(DeployPage));
  r.Handle("GET /admin/deploy/status/", bind_desk(Status));
  r.Handle("GET /admin/deploy/edit/", bind(Edit));
  r.Handle("GET /admin/deploy/edit/{id}/", bind(Edit));
  // Saving, deleting, testing, running and trusting are POST routes, so merely following a link
  // starts none of them; the GET route for delete only asks.
  r.Handle("POST /admin/deploy/save/", bind(Save));
  r.Handle("GET /admin/deploy/delete/{id}/", bind(DeleteConfirm));
  r.Handle("POST /admin/deploy/delete/{id}/", bind_desk(Delete));
  r.Handle("POST /admin/deploy/test/{id}/", bind_desk(Test));
  r.Handle("POST /admin/deploy/run/{id}/", bind_desk(Start));
  r.Handle("POST /admin/deploy/trust/{id}/", bind_desk(Trust));
}

}  // namespace web
