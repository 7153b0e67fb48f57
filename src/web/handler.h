// What every console section shares: the common page data, rendering a
// page with its request log, reading {id}, the one table from an error's
// code to an HTTP status, saving in a transaction, and publishing after a
// change.
//
// Only the console's .cpp files include this header; it names the template
// engine's value type without including the engine.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "render/renderer.h"
#include "render/scheduler.h"
#include "stor/db.h"
#include "stor/id.h"
#include "stor/post/embed.h"
#include "stor/version/version.h"
#include "theme/tmpl.h"
#include "util/error.h"
#include "web/pages.h"
#include "web/request.h"
#include "web/response.h"
#include "web/router.h"
#include "web/uploadprogress.h"

namespace web {

using Data = theme::tmpl::Data;

// What a section handler needs, shared by all of them. The renderer and
// database outlive the console.
struct Env {
  stor::DB& db;
  render::Renderer& renderer;
  stor::version::Version version;
  const Pages& pages;
  render::Scheduler* scheduler = nullptr;  // told after every pass that follows a change; may be null
  stor::post::ThumbSource thumbs;          // where the thumbnails of embedded videos come from
  UploadProgress* uploads = nullptr;       // the multi-file uploads under way; may be null
  std::function<void()> published;         // told after every pass that follows a change; may be empty
};

// Answers a request whose form could not be read: "issue parsing multipart
// form data: " and the cause, with 413 for a form beyond its bounds, 408
// for a body that came too slowly, and 400 for a malformed one.
void FormFailed(Response& res, const Request& req, const util::Error& err);

// The body limit of a route that takes up to files uploads, each within
// the site's upload limit, beside its form.
BodyLimit Uploads(const Env& env, int files);

// The product's home page, linked from the console's footer.
inline constexpr std::string_view kHomeURL = "https://plinthwick.example";

// A route's handler calling h with the section's environment.
using SectionHandler = void (*)(const Env&, Request&, Response&);
Handler Bind(const Env& env, SectionHandler h);

// The HTTP status for a failure: 404 for a record that is not there; 400
// for a malformed or unset ID, a save without its input, a link that
// breaks the rules, an ID or path another item holds, and a validation
// report holding any of those; 500 for everything else.
int StatusOf(const util::Error& err);

// Answers through Error with the failure's own status and text.
void Fail(Response& res, const Request& req, const util::Error& err);

// The fields every page has: URL (Path), Action with IsList, IsView, IsEdit
// and IsDelete, Version, the
// navigation with the current entry marked, HomeURL, Saved and Deleted
// (the query has the key, and not "unpublished": see Publish).
Data PageData(const Request& req, std::string_view action, const stor::version::Version& v);

// Renders the page and answers with status (200 unless told), logging msg;
// a template failure answers 500. After a change whose publishing failed (the query has the key
// "unpublished") the page also gets PublishFailed, the text that tells the
// owner so, with the renderer's last failure when it still stands; on other
// pages PublishFailed tells the failure of the publishing that a request
// handed over to run after its answer (Renderer::HandedOverFailure). While
// the renderer writes, Activity says what is left (ActivityText).
void RenderPage(const Env& env, const Request& req, Response& res, std::string_view page, const Data& data,
                std::string_view msg, int status = 200);

// The ID of the route's {id}; when it is malformed or the unset ID, answers
// 400 "id: <why>" and gives nothing.
std::optional<stor::ID> PathID(const Request& req, Response& res);
// The same for a form field (body, then query).
std::optional<stor::ID> FormID(const Request& req, Response& res, std::string_view field = "id");

// Messages of a section's transaction.
struct TxMsgs {
  std::string_view begin;     // "could not begin transaction to save post"
  std::string_view commit;    // "could not commit transaction to save post"
  std::string_view rollback;  // "failed to rollback post save"
};

// Runs fn in a write transaction and commits. A failure to begin or commit
// is wrapped with its message; fn's failure is given as it is. On every way
// out that does not commit the transaction is rolled back, and a failed
// rollback is logged with msgs.rollback.
util::Status InTx(stor::DB& db, const TxMsgs& msgs, const std::function<util::Status(stor::Tx&)>& fn);

// What a request changed, for its publishing pass: the items that saving
// the record id changed (render::Changed, read after the save commits,
// with the items stored with it that were modified since the request
// began, or since since). When they cannot be read, which is logged, the
// pass takes the items modified since then.
render::Options Changes(const Env& env, const Request& req, const stor::ID& id);
render::Options Changes(const Env& env, const stor::Time& since, const stor::ID& id);
// The same for deleting the record id, read before the deletion: the
// record and every item stored with it.
render::Options Gone(const Env& env, const Request& req, const stor::ID& id);

// A publishing pass after a committed change, of what changed (Changes),
// cleaning the destination when asked. A failure does not undo the change:
// it is logged at warning level with warn and err, and the answer's page
// must say it (redirect with the query key "unpublished"). The scheduler,
// if any, then reads the publication times again. True when the pass
// succeeded.
enum class Clean { No, Yes };
[[nodiscard]] bool Publish(const Env& env, render::Options changed, Clean clean, std::string_view warn);

// The query that ends the redirect after a committed change: "?" + done
// ("saved", "deleted"), and "&unpublished" when its publishing failed.
std::string DoneQuery(std::string_view done, bool published);

// A time as the pages print it: {RFC3339, Human}; an unset time gives an
// empty (false) value.
Data TimeData(const stor::Time& t);

// The request's start as a stored time.
stor::Time StartTime(const Request& req);

}  // namespace web
