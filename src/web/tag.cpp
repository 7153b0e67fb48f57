// The tag pages: list, view (with the tag's posts), edit, save, delete.
#include <kainjow/mustache.hpp>

#include "stor/errors.h"
#include "stor/post/post.h"
#include "stor/tag/tag.h"
#include "web/formfault.h"
#include "web/handler.h"
#include "web/log.h"
#include "web/records.h"
#include "web/sections.h"
#include "util/strings.h"

namespace web {

namespace {

namespace km = kainjow::mustache;
using stor::tag::Tag;

km::data TagData(const Tag& t) {
  km::data d;
  d.set("ID", t.ID.String());
  d.set("Name", t.Name);
  d.set("Link", t.PermaLink()->Path());
  d.set("Create", TimeData(t.Create));
  d.set("Mod", TimeData(t.Mod));
  return d;
}

// The page data with Tag/Tags filled from tags.
Data TagsData(const Request& req, const Env& env, std::string_view action, const std::vector<Tag>& tags) {
  Data d = PageData(req, action, env.version);
  km::data list{km::data::type::list};
  for (const auto& t : tags) list.push_back(TagData(t));
  d.set("Tags", list);
  // Tag is the first of the list, so pages about one tag pass a list of one. With an empty list it
  // stays unset.
  if (!tags.empty()) d.set("Tag", TagData(tags.front()));
  return d;
}

// The tag of the route's {id}, or nothing when the answer is written.
std::optional<Tag> PathTag(const Env& env, const Request& req, Response& res) {
  auto id = PathID(req, res);
  if (!id) return std::nullopt;
  auto t = stor::tag::FetchByID(env.db, *id);
  if (!t) {
    Fail(res, req, t.error());
    return std::nullopt;
  }
  // The tag is moved out of the fetch result, so the caller owns its copy and may change it before
  // saving.
  return std::move(*t);
}

void List(const Env& env, Request& req, Response& res) {
  auto tags = stor::tag::FetchAll(env.db);
  if (!tags) return Error(res, &req, 500, tags.error().text());
  RenderPage(env, req, res, "tag/list", TagsData(req, env, "list", *tags), "tag list");
}

void View(const Env& env, Request& req, Response& res) {
  auto t = PathTag(env, req, res);
  if (!t) return;
  auto posts = stor::post::FetchByTag(env.db, t->ID);
  if (!posts) return Error(res, &req, 500, posts.error().text());
  Data d = TagsData(req, env, "view", {*t});
  km::data list{km::data::type::list};
  for (const auto& p : *posts) {
    km::data pd;
    pd.set("ID", p.ID.String());
    pd.set("Name", p.Name);
    list.push_back(pd);
  }
  d.set("Posts", list);
  // A mustache section over Posts repeats for each post; this flag lets the template show
  // something once when there are any.
  d.set("HasPosts", !posts->empty());
  RenderPage(env, req, res, "tag/view", d, "tag view");
}

// Serves two routes: without {id} the parameter is empty and the form is for a new tag, with it
// the stored tag is loaded.
void Edit(const Env& env, Request& req, Response& res) {
  Tag t;
  if (req.Param("id").empty()) {
    // The new tag gets its ID before it is stored. Nothing is written here; Save creates the
    // record under the ID that the form sends back.
    t.ID = stor::NewID();
  } else {
    auto found = PathTag(env, req, res);
    if (!found) return;
    t = std::move(*found);
  }
  Data page = TagsData(req, env, "edit", {t});
  page.set("Unsaved", req.Param("id").empty());  // nothing published or stored to go to yet
  RenderPage(env, req, res, "tag/edit", page, "tag edit");
}

void Save(const Env& env, Request& req, Response& res) {
  // The form must be parsed first, because the ID and the name are both read from it.
  if (auto st = req.ParseForm(); !st) {
    return FormFailed(res, req, st.error());
  }
  auto id = FormID(req, res);
  if (!id) return;
  Tag t;
  bool stored = false;
  // Three outcomes: a stored tag is changed, an unknown ID becomes a new tag under that ID, and
  // any other error is answered with 500. Treating every error as "not found" would let a database
  // failure pass for a new tag.
  if (auto found = stor::tag::FetchByID(env.db, *id)) {
    t = std::move(*found);
    stored = true;
  } else if (util::Is(found.error(), stor::ErrNotFound)) {
    t.ID = *id;
  } else {
    return Error(res, &req, 500, found.error().text());
  }
  t.Name = std::string(util::TrimSpace(req.PostValue("name")));
  auto st = InTx(env.db,
                 {"could not begin transation to save tag", "could not commit transation to save tag",
                  "failed to rollback tag save"},
                 [&](stor::Tx& tx) { return t.Save(tx); });
  // The form is shown again from t, which already holds the typed name, so the input is not lost.
  // Unsaved follows what the lookup found, not the failed save. Both spellings of the fault's
  // field lead to the form's name field.
  if (!st) {
    Faults faults;
    faults.AddError(st.error(), {{"tag.name", "name"}, {"name", "name"}});
    Data page = TagsData(req, env, "edit", {t});
    page.set("Unsaved", !stored);
    return AnswerFaults(env, req, res, "tag/edit", page, faults, "tag edit");
  }
  ShowSaved(env, req, res, Clean::No, "failed to render after saving tag", "/admin/tag/view/", t.ID, "tag save");
}

// Only asks; the POST to the same path does the deleting.
void DeleteConfirm(const Env& env, Request& req, Response& res) {
  auto t = PathTag(env, req, res);
  if (!t) return;
  RenderPage(env, req, res, "tag/delete", TagsData(req, env, "delete", {*t}), "tag delete confirm");
}

void Delete(const Env& env, Request& req, Response& res) {
  // The tag is looked up anew, so one that went away after the confirmation page was shown is
  // answered by PathTag.
  auto t = PathTag(env, req, res);
  if (!t) return;
  DeleteAndList(env, req, res, *t, "failed to clear tag from website", "/admin/tag/list/", "tag delete");
}

}  // namespace

// Edit needs two patterns because {id} never matches an empty segment. Save has no {id}, as its ID
// comes from the form, and no limit of its own, so the router's default for a POST applies.
void MountTags(Router& r, const Env& env) {
  r.Handle("GET /admin/tag/list/", Bind(env, List));
  r.Handle("GET /admin/tag/view/{id}/", Bind(env, View));
  r.Handle("GET /admin/tag/edit/", Bind(env, Edit));
  r.Handle("GET /admin/tag/edit/{id}/", Bind(env, Edit));
  r.Handle("POST /admin/tag/save/", Bind(env, Save));
  r.Handle("GET /admin/tag/delete/{id}/", Bind(env, DeleteConfirm));
  r.Handle("POST /admin/tag/delete/{id}/", Bind(env, Delete));
}

}  // namespace web
