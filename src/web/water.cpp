// The watermark pages: list, view, edit, save, delete and download of the
// watermarks laid onto published images.
#include <kainjow/mustache.hpp>

#include <fmt/format.h>

#include "funcs/human/human.h"
#include "mime/mime.h"
#include "stor/site/site.h"
#include "stor/water/water.h"
#include "util/strings.h"
#include "web/download.h"
#include "web/input.h"
#include "web/placement.h"
#include "web/records.h"
#include "web/sections.h"

namespace web {

namespace {

using stor::water::Water;

Data WaterData(const Water& w) {
  Data d;
  d.set("ID", w.ID.String());
  d.set("Name", w.Name);
  d.set("Create", TimeData(w.Create));
  d.set("Mod", TimeData(w.Mod));
  d.set("X", std::to_string(w.Img.X));
  d.set("Y", std::to_string(w.Img.Y));
  d.set("Size", funcs::human::Bytes(w.Img.Size));
  // A watermark stored without a placement is shown with the default one, so the templates always
  // have values to fill in.
  d.set("WtrConf", PlacementData(w.Img.WaterConf.value_or(::img::WtrConf::Default())));
  return d;
}

// Handed to both PathRecord and PathRecordOrNew, so the pages and Save load a watermark in the
// same way.
constexpr auto kFetch = [](stor::DB& db, const stor::ID& id) { return stor::water::FetchByID(db, id); };

std::optional<Water> PathWater(const Env& env, const Request& req, Response& res) {
  return PathRecord(env, req, res, kFetch);
}

Data WatersData(const Request& req, const Env& env, std::string_view action, const std::vector<Data>& waters) {
  return RecordsData(req, env, action, "Water", "Waters", waters);
}

void List(const Env& env, Request& req, Response& res) {
  auto waters = stor::water::FetchList(env.db);
  if (!waters) return Error(res, &req, 500, waters.error().text());
  std::vector<Data> list;
  for (const auto& w : *waters) list.push_back(WaterData(w));
  RenderPage(env, req, res, "water/list", WatersData(req, env, "list", list), "watermark list");
}

// The shared body of the pages about one watermark. The action names both the template and the
// page: "view" renders "water/view". When PathWater gives nothing, the answer is already written.
void Page(const Env& env, Request& req, Response& res, std::string_view action, std::string_view msg) {
  auto w = PathWater(env, req, res);
  if (!w) return;
  RenderPage(env, req, res, "water/" + std::string(action), WatersData(req, env, action, {WaterData(*w)}), msg);
}

void View(const Env& env, Request& req, Response& res) { Page(env, req, res, "view", "watermark view"); }
void Edit(const Env& env, Request& req, Response& res) { Page(env, req, res, "edit", "watermark edit"); }
void DeleteConfirm(const Env& env, Request& req, Response& res) {
  Page(env, req, res, "delete", "watermark delete confirm");
}

// Serves both save routes: with {id} it changes a stored watermark, without it a new one is made.
// All changes are made to w in memory and reach the database only in the transaction near the end,
// so an early return stores nothing.
void Save(const Env& env, Request& req, Response& res) {
  const bool existing = !req.Param("id").empty();
  auto found = PathRecordOrNew(env, req, res, kFetch);
  if (!found) return;
  Water& w = *found;
  // A new watermark starts with the default placement, and placement fields in its form are not
  // read; they count only when an existing one is saved.
  if (!existing) w.Img.WaterConf = ::img::WtrConf::Default();
  if (auto st = req.ParseForm(); !st) {
    return FormFailed(res, req, st.error());
  }
  if (existing) {
    // ReadPlacement works on the value inside the optional, so there must be one before it is
    // dereferenced.
    if (!w.Img.WaterConf) w.Img.WaterConf = ::img::WtrConf::Default();
    if (auto st = ReadPlacement(req, *w.Img.WaterConf); !st) return Error(res, &req, 400, st.error().text());
  }
  w.Name = std::string(util::TrimSpace(req.FormValue("name")));
  // Fetched only for the upload limit, which is a site setting and so is read anew for each save.
  auto site = stor::site::Fetch(env.db);
  if (!site) return Error(res, &req, 500, site.error().text());
  // The callback puts the picture into w.Img, so this has to come before w.Save. The file's name
  // is kept for the fallback below.
  auto in = InputFile(res, req, site->UpLimitBytes(), "data",
                      [&w](util::Context& ctx, std::string_view mime, util::Reader& r) {
                        return w.Img.ImgInput(ctx, mime, r);
                      });
  if (!in.ok) return;
  // An unnamed upload is named after its file: sig.final.png gives sig.final.
  if (w.Name.empty() && !in.name.empty()) w.Name = in.name.substr(0, in.name.size() - mime::PathExt(in.name).size());
  auto st = InTx(env.db,
                 {"could not begin transaction to save watermark", "could not commit transaction to save watermark",
                  "failed to rollback watermark save"},
                 [&](stor::Tx& tx) { return w.Save(tx); });
  // Unlike the tag page, a failed save is answered with an error and not with the form filled in
  // again.
  if (!st) return Fail(res, req, st.error());
  ShowSaved(env, req, res, Clean::No, "failed to render images after saving watermark", "/admin/water/view/", w.ID,
            "watermark save");
}

void Delete(const Env& env, Request& req, Response& res) {
  // The whole record is loaded, not just its ID, because DeleteAndList is given the watermark
  // itself.
  auto w = PathWater(env, req, res);
  if (!w) return;
  DeleteAndList(env, req, res, *w, "failed to render images after deleting watermark", "/admin/water/list/",
                "watermark delete");
}

void Download(const Env& env, Request& req, Response& res) {
  auto w = PathWater(env, req, res);
  if (!w) return;
  // The picture's bytes are fetched separately from the record, so this can fail even though the
  // watermark was found.
  auto data = w->Img.ImgData(env.db);
  if (!data) return Error(res, &req, 500, data.error().text());
  // A name taken from an uploaded file has lost its extension, so one is added from the stored
  // media type.
  SendDownload(req, res, *data, w->Name + mime::Ext(w->Img.Mime), w->Img.Mime, w->Img.Mod);
}

}  // namespace

// Both save routes carry a picture and therefore pass a limit of their own; without it the router
// would apply kMaxFormBytes. Their patterns differ in the number of segments, so neither can take
// the other's requests whatever the order. Deleting uses one path for both steps, told apart by
// the method.
void MountWaters(Router& r, const Env& env) {
  r.Handle("GET /admin/water/list/", Bind(env, List));
  r.Handle("GET /admin/water/view/{id}/", Bind(env, View));
  r.Handle("GET /admin/water/edit/{id}/", Bind(env, Edit));
  r.Handle("POST /admin/water/save/", Bind(env, Save), Uploads(env, 1));
  r.Handle("POST /admin/water/save/{id}/", Bind(env, Save), Uploads(env, 1));
  r.Handle("GET /admin/water/delete/{id}/", Bind(env, DeleteConfirm));
  r.Handle("POST /admin/water/delete/{id}/", Bind(env, Delete));
  r.Handle("GET /admin/water/dl/{id}/", Bind(env, Download));
}

}  // namespace web
