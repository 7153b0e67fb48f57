// The list page's multi-file upload. Files are stored in form order, one
// transaction each, and the first failure ends the request; but turning a
// file into a post (decoding, scaling and encoding its picture, copying its
// audio or video) is the slow part, so the next files are converted ahead
// on the other cores while the current one is stored. At most one file per
// core is converted ahead, so the memory held does not grow with the
// number of files, and no file after one that fails its checks is touched.
//
// The answer comes once the last file is committed. Publishing the stored
// posts (their pages and picture variants) is handed to the renderer,
// which runs one pass per post in the order of the files after the
// answer: the conversions have the cores to themselves while the owner
// waits, and the variants follow. The pages tell what is left meanwhile.
#include <algorithm>
#include <deque>
#include <future>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "mime/mime.h"
#include "stor/post/post.h"
#include "stor/site/site.h"
#include "util/strings.h"
#include "web/log.h"
#include "web/postsave.h"
#include "web/records.h"

namespace web {

namespace {

using stor::post::Post;

// A failure answered with status and text.
struct Failure {
  int status = 0;
  std::string text;
};

// One file on its way to the database: either failed at once, or being
// converted.
struct Pending {
  std::optional<Failure> failed;
  std::future<std::variant<Post, Failure>> post;
};

// The new post of a file: named after it, with the site's defaults, its
// media taken in (and a video's first frame as its picture).
std::variant<Post, Failure> Convert(util::Context ctx, stor::DB& db, const stor::site::Site& site,
                                    const std::string& filename, const std::string& type,
                                    std::unique_ptr<util::Reader> reader) {
  Post p;
  p.ID = stor::NewID();
  p.Name = filename.substr(0, filename.size() - mime::PathExt(filename).size()) + "-" +
           util::ToLower(p.ID.String().substr(0, 5));
  SetSiteDefaults(p, site);
  // A file that is not what it claims is the owner's mistake (400); the
  // rest is ours.
  if (auto st = p.MediaInput(ctx, type, *reader); !st) return Failure{StatusOf(st.error()), st.error().text()};
  auto input = [&p](util::Context& c, std::string_view mime, util::Reader& r) { return p.Img.ImgInput(c, mime, r); };
  if (auto st = p.AV.ThumbFromVid(ctx, db, input); !st) return Failure{StatusOf(st.error()), st.error().text()};
  return p;
}

// Checks the file in the order of the form and starts its conversion.
Pending Start(const Env& env, const Request& req, const stor::site::Site& site, const Upload& file) {
  const std::string type = file.MediaType();
  Log(util::log::Level::Debug, &req, 0, "uploaded media data...",
      {{"form.filename", file.Filename()},
       {"form.size", file.Size()},
       {"form.header", "Content-Type: " + file.ContentType()},
       {"mime", type}});
  if (file.Size() > site.UpLimitBytes()) {
    return {Failure{400, fmt::format("({}) size exceeds limit: {:.2f} MB ({} bytes)", file.Filename(),
                                     static_cast<double>(file.Size()) / 1e6, file.Size())},
            {}};
  }
  auto reader = file.Open();
  if (!reader) return {Failure{400, fmt::format("({}) unable to open file: {}", file.Filename(), reader.error().text())}, {}};
  return {std::nullopt, std::async(std::launch::async, Convert, req.Ctx, std::ref(env.db), std::cref(site),
                                   file.Filename(), type, std::move(*reader))};
}

// Each file's state for the page that follows the upload by its token
// (the "progress" query value); does nothing for a request without one.
class Tracker {
 public:
  Tracker(UploadProgress* uploads, const Request& req, const std::vector<const Upload*>& files) {
    const auto it = req.Query.find("progress");
    if (uploads == nullptr || it == req.Query.end() || !UploadProgress::ValidToken(it->second)) return;
    uploads_ = uploads;
    token_ = it->second;
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const auto* f : files) names.push_back(f->Filename());
    uploads_->Begin(token_, names);
  }
  ~Tracker() {
    if (uploads_ != nullptr) uploads_->End(token_);
  }
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  void Set(std::size_t index, UploadProgress::State state, std::string text = "") {
    if (uploads_ != nullptr) uploads_->Set(token_, index, state, std::move(text));
  }

 private:
  UploadProgress* uploads_ = nullptr;
  std::string token_;
};

}  // namespace

void UploadPosts(const Env& env, Request& req, Response& res) {
  auto site = stor::site::Fetch(env.db);
  if (!site) return Error(res, &req, 500, site.error().text());
  if (auto st = req.ParseForm(); !st) {
    return FormFailed(res, req, st.error());
  }
  const std::vector<const Upload*> files = req.GetForm().FilesOf("data");
  const size_t ahead = render::DefaultImgWorkers();

  Tracker tracker(env.uploads, req, files);
  // Handed over on every way out: the posts stored before a failing file
  // stay stored, and are published too.
  struct HandOver {
    const Env& env;
    std::vector<render::Renderer::HandedOver> work;
    ~HandOver() {
      env.renderer.PublishLater(std::move(work));
      if (env.scheduler != nullptr) env.scheduler->Reread();
    }
  } handover{env, {}};
  std::deque<Pending> queue;
  size_t next = 0;
  size_t current = 0;  // the index of queue.front()
  bool stop_starting = false;
  while (true) {
    while (!stop_starting && next < files.size() && queue.size() < ahead) {
      queue.push_back(Start(env, req, *site, *files[next]));
      stop_starting = queue.back().failed.has_value();
      if (!stop_starting) tracker.Set(next, UploadProgress::State::Converting);
      ++next;
    }
    if (queue.empty()) break;
    Pending cur = std::move(queue.front());
    queue.pop_front();
    std::variant<Post, Failure> got = cur.failed ? std::variant<Post, Failure>(*cur.failed) : cur.post.get();
    if (auto* f = std::get_if<Failure>(&got)) {
      tracker.Set(current, UploadProgress::State::Failed, f->text);
      return Error(res, &req, f->status, f->text);
    }
    Post& p = std::get<Post>(got);
    // Each file's pass publishes what its own save changed (or, when that
    // cannot be read, what changed from its own save on). The files
    // before it are published by their own passes; starting every
    // pass at the request's start would write each earlier post again, and
    // a hundred files would cost five thousand page writes instead of a
    // hundred.
    const stor::Time saved_from = stor::Time::Now();
    auto st = InTx(env.db,
                   {"could not begin transaction to save post", "could not commit transaction to save post",
                    "failed to rollback post save"},
                   [&p](stor::Tx& tx) { return p.Save(tx); });
    if (!st) {
      tracker.Set(current, UploadProgress::State::Failed, st.error().text());
      return Fail(res, req, st.error());
    }
    tracker.Set(current++, UploadProgress::State::Stored);
    handover.work.push_back({.opts = Changes(env, saved_from, p.ID),
                             .pictures = p.Img.HasImg() ? 1u : 0u,
                             .warn = "failed to render after uploading media"});
  }
  res.Redirect("/admin/post/list/?saved");
  Info(req, 302, "post multi-upload");
}

void UploadState(const Env& env, Request& req, Response& res) {
  const std::string token = req.Param("token");
  std::optional<UploadProgress::Snapshot> snap;
  if (env.uploads != nullptr && UploadProgress::ValidToken(token)) snap = env.uploads->Get(token);
  if (!snap) return Error(res, &req, 404, "no upload under way by that name");
  nlohmann::json files = nlohmann::json::array();
  for (const auto& f : snap->files) {
    files.push_back({{"name", f.name}, {"state", UploadProgress::StateName(f.state)}, {"text", f.text}});
  }
  res.Set("Cache-Control", "no-store");
  // A browser may send a file name that is not UTF-8: shown with
  // replacement characters rather than refused.
  res.Send(200, "application/json",
           nlohmann::json{{"files", files}, {"done", snap->done}}.dump(-1, ' ', false,
                                                                        nlohmann::json::error_handler_t::replace));
}

}  // namespace web
