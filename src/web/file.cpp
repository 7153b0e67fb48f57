// The file pages: list, view, edit, save, delete and download of the plain
// files published at a path of the owner's choice.
#include <kainjow/mustache.hpp>

#include "funcs/human/human.h"
#include "stor/file/file.h"
#include "stor/site/site.h"
#include "util/reader.h"
#include "web/download.h"
#include "web/input.h"
#include "web/records.h"
#include "web/sections.h"

namespace web {

namespace {

using stor::file::File;

Data FileData(const File& f) {
  Data d;
  d.set("ID", f.ID.String());
  d.set("Link", f.Link);
  // Only a sound link is followed: an older one may hold a script.
  if (auto st = f.CheckLink(); st) {
    d.set("Href", f.Link);
  } else {
    d.set("LinkFault", st.error().text());
  }
  d.set("Create", TimeData(f.Create));
  d.set("Mod", TimeData(f.Mod));
  d.set("Size", funcs::human::Bytes(f.Size));
  d.set("IsImage", f.IsImage());
  d.set("IsText", f.IsText());
  if (f.IsText()) d.set("Text", f.Text());
  return d;
}

constexpr auto kFetch = [](stor::DB& db, const stor::ID& id) { return stor::file::FetchByID(db, id); };

std::optional<File> PathFile(const Env& env, const Request& req, Response& res) {
  return PathRecord(env, req, res, kFetch);
}

void List(const Env& env, Request& req, Response& res) {
  auto files = stor::file::FetchList(env.db);
  if (!files) return Error(res, &req, 500, files.error().text());
  std::vector<Data> list;
  for (const auto& f : *files) list.push_back(FileData(f));
  RenderPage(env, req, res, "file/list", RecordsData(req, env, "list", "File", "Files", list), "file list");
}

// View, edit and delete confirmation: the file of the route, with its text
// loaded when it is edited as text.
void Page(const Env& env, Request& req, Response& res, std::string_view action, std::string_view msg) {
  auto f = PathFile(env, req, res);
  if (!f) return;
  if (f->IsText()) {
    if (auto data = f->Data(env.db); !data) return Error(res, &req, 500, data.error().text());
  }
  RenderPage(env, req, res, "file/" + std::string(action), RecordsData(req, env, action, "File", "Files", {FileData(*f)}),
             msg);
}

void View(const Env& env, Request& req, Response& res) { Page(env, req, res, "view", "file view"); }
void Edit(const Env& env, Request& req, Response& res) { Page(env, req, res, "edit", "file edit"); }
void DeleteConfirm(const Env& env, Request& req, Response& res) {
  Page(env, req, res, "delete", "file delete confirm");
}

void Save(const Env& env, Request& req, Response& res) {
  auto found = PathRecordOrNew(env, req, res, kFetch);
  if (!found) return;
  File& f = *found;
  if (auto st = req.ParseForm(); !st) {
    return Error(res, &req, 400, "issue parsing multipart form data: " + st.error().text());
  }
  const std::string old_link = f.Link;
  f.Link = req.FormValue("link");
  std::string text = req.FormValue("text");
  auto site = stor::site::Fetch(env.db);
  if (!site) return Error(res, &req, 500, site.error().text());
  auto in = InputFile(res, req, site->UpLimitBytes(), "data",
                      [&f](util::Context& ctx, std::string_view mime, util::Reader& r) { return f.Input(ctx, mime, r); });
  if (!in.ok) return;
  // Typed text stands in for an upload; an empty text area keeps the content.
  if (in.name.empty() && !text.empty()) {
    if (!text.ends_with('\n')) text += '\n';
    util::MemReader r(std::move(text));
    if (auto st = f.Input(req.Ctx, "", r); !st) return Error(res, &req, 500, st.error().text());
  }
  auto st = InTx(env.db,
                 {"could not begin transaction to save file", "could not commit transaction to save file",
                  "failed to rollback file save"},
                 [&](stor::Tx& tx) { return f.Save(tx); });
  if (!st) return Fail(res, req, st.error());
  // A file published under a new link leaves its old path; only a cleaning
  // pass removes the copy there.
  const bool moved = !old_link.empty() && old_link != f.Link;
  ShowSaved(env, req, res, moved ? Clean::Yes : Clean::No, "failed to render file", "/admin/file/view/", f.ID,
            "file save");
}

void Delete(const Env& env, Request& req, Response& res) {
  auto f = PathFile(env, req, res);
  if (!f) return;
  DeleteAndList(env, req, res, *f, "failed to clear file from website", "/admin/file/list/", "file delete");
}

void Download(const Env& env, Request& req, Response& res) {
  auto f = PathFile(env, req, res);
  if (!f) return;
  auto data = f->Data(env.db);
  if (!data) return Error(res, &req, 500, data.error().text());
  SendDownload(req, res, *data, f->Title(), f->MimeType(), f->Mod);
}

}  // namespace

void MountFiles(Router& r, const Env& env) {
  r.Handle("GET /admin/file/list/", Bind(env, List));
  r.Handle("GET /admin/file/view/{id}/", Bind(env, View));
  r.Handle("GET /admin/file/edit/{id}/", Bind(env, Edit));
  r.Handle("POST /admin/file/save/", Bind(env, Save), Uploads(env, 1));
  r.Handle("POST /admin/file/save/{id}/", Bind(env, Save), Uploads(env, 1));
  r.Handle("GET /admin/file/delete/{id}/", Bind(env, DeleteConfirm));
  r.Handle("POST /admin/file/delete/{id}/", Bind(env, Delete));
  r.Handle("GET /admin/file/dl/{id}/", Bind(env, Download));
}

}  // namespace web
