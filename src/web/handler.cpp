/*
 * Shared steps of the console's handlers, from reading an ID to reporting the outcome. A handler
 * adapted by Bind checks its record's ID, changes the database through InTx and hands the affected
 * records to Publish. DoneQuery carries the outcome of publishing into the query of the page that
 * follows, where PageData and RenderPage read it back as notices. Failures on the way become HTTP
 * statuses through StatusOf, so storage codes are mapped in one place.
 */
#include "web/handler.h"

#include <kainjow/mustache.hpp>

#include "funcs/time/time.h"
#include "render/changes.h"
#include "stor/fieldval.h"
#include "util/cleanup.h"
#include "web/activity.h"
#include "web/log.h"

namespace web {

// Separates a body that is too large (413) or came too slowly (408) from one that is malformed,
// which stays 400.
void FormFailed(Response& res, const Request& req, const util::Error& err) {
  int status = 400;
  if (err.code() == util::Code::TooLarge) status = 413;
  if (err.code() == util::Code::DeadlineExceeded) status = 408;
  Error(res, &req, status, "issue parsing multipart form data: " + err.text());
}

BodyLimit Uploads(const Env& env, int files) {
  // The site's upload limit is read when the returned function runs, not when the route is
  // mounted, so a changed setting counts. With files = 1 and a limit of 5,000,000 bytes the body
  // may hold kMaxFormBytes + 5,000,000. env is held by reference and must outlive the function.
  return [&env, files] { return kMaxFormBytes + files * env.renderer.Site().UpLimitBytes(); };
}

namespace km = kainjow::mustache;

Handler Bind(const Env& env, SectionHandler h) {
  // h is copied into the handler but env is only referenced, so env must live as long as the
  // router's handlers.
  return [&env, h](Request& req, Response& res) { h(env, req, res); };
}

namespace {

int CodeStatus(util::Code code) {
  switch (code) {
    case util::Code::NotFound:
      return 404;
    case util::Code::InvalidID:
    case util::Code::MissingInput:
    case util::Code::InvalidLink:
    case util::Code::Clash:
    case util::Code::BadContent:
      return 400;
    // A code not listed counts as the program's own failure; a new code for bad input needs a case
    // here, or the owner sees a 500.
    default:
      return 500;
  }
}

}  // namespace

int StatusOf(const util::Error& err) {
  // A report answers for its worst input: a record that the owner's input
  // made invalid is a bad request, one that is invalid by itself is not.
  if (const stor::FieldVal* fv = stor::AsFieldVal(err)) {
    int status = 500;
    fv->Errs([&](const stor::ValErr& v) {
      if (CodeStatus(v.Err.code()) == 400) status = 400;
      // Returning false ends the walk, since one violation with status 400 settles the answer. A
      // report whose violations map only to 404 or 500 stays 500.
      return status != 400;
    });
    return status;
  }
  return CodeStatus(err.code());
}

void Fail(Response& res, const Request& req, const util::Error& err) { Error(res, &req, StatusOf(err), err.text()); }

Data PageData(const Request& req, std::string_view action, const stor::version::Version& v) {
  struct Entry {
    const char* label;
    const char* href;
  };
  static constexpr Entry kNav[] = {
      {"Home", "/admin/"},         {"Site", "/admin/site/config/"}, {"Post", "/admin/post/list/"},
      {"Feed", "/admin/feed/list/"}, {"Tag", "/admin/tag/list/"},    {"File", "/admin/file/list/"},
      {"Water", "/admin/water/list/"}, {"Export", "/admin/export/"}, {"Deploy", "/admin/deploy/"},
      // The site as published, on the preview's own port (the console
      // redirects there).
      {"Preview", "/"},
  };
  km::data nav{km::data::type::list};
  for (const auto& e : kNav) {
    km::data item;
    item.set("Label", e.label);
    item.set("Href", e.href);
    // The match is exact, so "/admin/post/list/" marks Post as active while the view page of a
    // single post marks no entry.
    item.set("Active", req.Path == e.href);
    nav.push_back(item);
  }
  km::data url;
  url.set("Path", req.Path);
  km::data version;
  version.set("App", v.App);
  version.set("DB", v.DB);
  km::data d;
  d.set("URL", url);
  d.set("Action", std::string(action));
  d.set("IsList", action == "list");
  d.set("IsView", action == "view");
  d.set("IsEdit", action == "edit");
  d.set("IsDelete", action == "delete");
  d.set("Version", version);
  d.set("Nav", nav);
  d.set("HomeURL", std::string(kHomeURL));
  // With "unpublished" in the query the plain success notices are held back, because RenderPage
  // then shows PublishFailed, which itself begins with "Saved" or "Deleted".
  const bool published = !req.HasQuery("unpublished");
  d.set("Saved", req.HasQuery("saved") && published);
  d.set("Deleted", req.HasQuery("deleted") && published);
  return d;
}

namespace {

// What the owner reads after a change whose publishing failed.
std::string PublishFailed(const Env& env, const Request& req) {
  const std::string done = req.HasQuery("deleted") ? "Deleted" : "Saved";
  // The reason comes from the renderer's present state, not from the request, so a reload after a
  // later successful publishing may find none and gets the other wording.
  if (auto failure = env.renderer.LastFailure()) return done + ", but publishing failed: " + *failure;
  return done + ", but publishing failed; the site has been published without failure since.";
}

}  // namespace

void RenderPage(const Env& env, const Request& req, Response& res, std::string_view page, const Data& data,
                std::string_view msg, int status) {
  util::Result<std::string> html;
  const std::string activity = ActivityText(env.renderer.Busy());
  // Publishing handed over after the answer can only tell its failure on
  // the pages that follow.
  const std::optional<std::string> handed = env.renderer.HandedOverFailure();
  if (req.HasQuery("unpublished") || !activity.empty() || handed) {
    // data is const and shared with the caller, so it is copied only when there is a notice to
    // add.
    Data told = data;
    if (req.HasQuery("unpublished")) {
      // The failure of the owner's own last change takes precedence over one from publishing
      // handed over earlier; both use the same PublishFailed slot.
      told.set("PublishFailed", PublishFailed(env, req));
    } else if (handed) {
      told.set("PublishFailed", HandedOverFailed(*handed));
    }
    if (!activity.empty()) told.set("Activity", activity);
    html = env.pages.Render(page, told);
  } else {
    html = env.pages.Render(page, data);
  }
  if (!html) {
    Error(res, &req, 500, html.error().text());
    return;
  }
  res.Send(status, "text/html; charset=utf-8", std::move(*html));
  // Pages sent with an error status are not logged here; AnswerFaults, for one, logs its faults
  // before calling.
  if (status < 400) Info(req, status, msg);
}

namespace {

// On failure the response has already been answered, so a caller that gets nothing must simply
// return.
std::optional<stor::ID> CheckID(const std::string& text, const Request& req, Response& res) {
  stor::ID id(text);
  if (auto st = id.Valid(); !st) {
    Fail(res, req, util::Wrap(st.error(), "id"));
    return std::nullopt;
  }
  // Records carry the unset ID before they are stored: it names none.
  if (id == stor::ID::Unset) {
    Fail(res, req, util::Error(util::Code::InvalidID, "id: " + id.String() + ": the unset ID names no record"));
    return std::nullopt;
  }
  return id;
}

}  // namespace

std::optional<stor::ID> PathID(const Request& req, Response& res) { return CheckID(req.Param("id"), req, res); }

std::optional<stor::ID> FormID(const Request& req, Response& res, std::string_view field) {
  return CheckID(req.FormValue(field), req, res);
}

// Runs fn between Begin and Commit; a failure of fn or of the commit rolls back. The error of fn
// is returned unwrapped, so callers such as SaveFeed can still match it to form fields. A failed
// rollback goes to LogErr and does not replace the error that caused it.
util::Status InTx(stor::DB& db, const TxMsgs& msgs, const std::function<util::Status(stor::Tx&)>& fn) {
  auto tx = db.Begin();
  if (!tx) return util::Fail(util::Wrap(tx.error(), msgs.begin));
  auto rollback = [&] { util::LogErr([&] { return tx->Rollback(); }, msgs.rollback); };
  if (auto st = fn(*tx); !st) {
    rollback();
    return st;
  }
  if (auto st = tx->Commit(); !st) {
    rollback();
    return util::Fail(util::Wrap(st.error(), msgs.commit));
  }
  return {};
}

Data TimeData(const stor::Time& t) {
  // A false value makes a template skip the section for this time, so an unset time prints nothing
  // there.
  if (!t.IsSet()) return km::data(false);
  km::data d;
  d.set("RFC3339", funcs::time::Format(t, funcs::time::Layout::RFC3339));
  d.set("Human", funcs::time::Format(t, funcs::time::Layout::HumanDateTime));
  return d;
}

stor::Time StartTime(const Request& req) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(req.Start.time_since_epoch()).count();
  // Splits the nanosecond count into whole seconds and the rest: 1,700,000,000,250,000,000 gives
  // 1,700,000,000 s and 250,000,000 ns.
  return stor::Time::FromUnix(ns / 1'000'000'000, static_cast<std::int32_t>(ns % 1'000'000'000));
}

render::Options Changes(const Env& env, const Request& req, const stor::ID& id) {
  // The request's start serves as the lower bound, as it lies before whatever this request saved.
  return Changes(env, StartTime(req), id);
}

render::Options Gone(const Env& env, const Request& req, const stor::ID& id) {
  auto changed = render::Changed(env.db, id, {});
  if (!changed) {
    util::log::Warn("failed to read what a deletion changes; publishing what was modified since",
                    {{"id", id.String()}, {"err", changed.error()}});
    // A failed lookup does not stop publishing: it falls back to selecting by modification time
    // since the request began.
    return {.Since = StartTime(req)};
  }
  return {.Changed = std::move(*changed)};
}

render::Options Changes(const Env& env, const stor::Time& since, const stor::ID& id) {
  auto changed = render::Changed(env.db, id, since);
  if (!changed) {
    util::log::Warn("failed to read what a save changed; publishing what was modified since",
                    {{"id", id.String()}, {"err", changed.error()}});
    return {.Since = since};
  }
  return {.Changed = std::move(*changed)};
}

// Publishing failure is a warning and a false result, not an error answer, because the change is
// already stored. The scheduler, if there is one, rereads either way, while env.published runs
// only after success.
bool Publish(const Env& env, render::Options changed, Clean clean, std::string_view warn) {
  changed.Clean = clean == Clean::Yes;
  auto st = env.renderer.Website(changed);
  if (!st) util::log::Warn(warn, {{"err", st.error()}});
  if (env.scheduler != nullptr) env.scheduler->Reread();
  if (st && env.published) env.published();
  return st.has_value();
}

// DoneQuery("saved", false) gives "?saved&unpublished"; the words must match those that PageData
// and RenderPage look for with HasQuery.
std::string DoneQuery(std::string_view done, bool published) {
  // Appended piece by piece: g++ 12 warns (-Wrestrict) of "?" + string.
  std::string q = "?";
  q += done;
  if (!published) q += "&unpublished";
  return q;
}

}  // namespace web
