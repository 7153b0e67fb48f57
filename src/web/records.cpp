/*
 * Turns records and pictures into template data and ends a save, where the Clean value read from
 * the form decides how ShowSaved publishes before it redirects.
 */
#include "web/records.h"

#include <kainjow/mustache.hpp>

#include "funcs/human/human.h"
#include "funcs/img/img.h"

namespace web {

Data RecordsData(const Request& req, const Env& env, std::string_view action, std::string_view one,
                 std::string_view many, const std::vector<Data>& records) {
  Data d = PageData(req, action, env.version);
  Data list{Data::type::list};
  for (const auto& r : records) list.push_back(r);
  d.set(std::string(many), list);
  // front() on an empty vector is undefined, so without records the key stays unset.
  if (!records.empty()) d.set(std::string(one), records.front());
  return d;
}

// Needs ParseForm first: until then the form is empty, and ticks in the body and uploads go
// unseen.
Clean CleanIfFilesChange(Request& req, std::initializer_list<std::string_view> deletes,
                         std::initializer_list<std::string_view> uploads) {
  for (std::string_view field : deletes) {
    // FormValue falls back to the query, so a tick there counts when the body lacks the field.
    if (req.FormValue(field) == "on") return Clean::Yes;
  }
  for (std::string_view field : uploads) {
    const Upload* file = req.GetForm().File(field);
    // Browsers send a file field left blank as a zero-byte part, so presence alone proves no
    // upload.
    if (file != nullptr && file->Size() > 0) return Clean::Yes;
  }
  return Clean::No;
}

void ShowSaved(const Env& env, const Request& req, Response& res, Clean clean, std::string_view warn,
               std::string_view view, const stor::ID& id, std::string_view msg) {
  // Comes before the redirect, whose query reports the result; view must end in "/" because the ID
  // is appended directly.
  const bool published = Publish(env, Changes(env, req, id), clean, warn);
  res.Redirect(std::string(view) + id.String() + "/" + DoneQuery("saved", published));
  Info(req, 302, msg);
}

Data ImgInfo(const stor::img::Img& im) {
  Data d;
  d.set("Size", funcs::human::Bytes(im.Size));
  d.set("Alt", im.Alt);
  Data views{Data::type::list};
  for (const auto& l : im.Links().Slice()) {
    Data v;
    v.set("Path", l->Path());
    v.set("String", l->String());
    v.set("Res", funcs::img::Res(*l));
    views.push_back(v);
  }
  // Without links this is an empty list, which a mustache section skips.
  d.set("Views", views);
  return d;
}

void SetText(Data& d, std::string_view key, std::string text) {
  if (!text.empty()) d.set(std::string(key), std::move(text));
}

}  // namespace web
