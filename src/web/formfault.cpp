/*
 * Collects what stopped a form from being saved and turns it into an answer. Faults pile up in
 * list_ in the order they are noted, either directly through Add or through AddError, which sorts
 * a storage failure onto form fields by the caller's map. AnswerFaults then reads the list: a
 * browser gets the page again with the marks that Show sets, another client gets Detail as plain
 * text, and both get the status from Status.
 */
#include "web/formfault.h"

#include <kainjow/mustache.hpp>

#include "stor/fieldval.h"
#include "web/errorpage.h"
#include "web/log.h"

namespace web {

namespace {

// The column a database uniqueness failure names: "UNIQUE constraint
// failed: tags.name" gives "name".
std::string UniqueColumn(std::string_view text) {
  constexpr std::string_view kMark = "UNIQUE constraint failed: ";
  const auto at = text.find(kMark);
  if (at == std::string_view::npos) return "";
  std::string_view rest = text.substr(at + kMark.size());
  // A constraint over several columns lists them with commas, so only the first counts:
  // "tags.name, tags.lang" is cut to "tags.name" and gives "name".
  rest = rest.substr(0, rest.find_first_of(", \n"));
  const auto dot = rest.find('.');
  return std::string(dot == std::string_view::npos ? rest : rest.substr(dot + 1));
}

}  // namespace

void Faults::Add(std::string field, std::string text, std::string detail, int status) {
  list_.push_back({std::move(field), std::move(text), std::move(detail), status});
}

void Faults::AddError(const util::Error& err, const std::map<std::string, std::string, std::less<>>& fields) {
  if (const stor::FieldVal* fv = stor::AsFieldVal(err)) {
    // The report's text goes once, as the detail of its first violation.
    std::string detail = err.text();
    fv->Errs([&](const stor::ValErr& v) {
      const auto it = fields.find(v.Fld);
      if (it != fields.end()) {
        // The exchange leaves detail empty after the first violation, so Detail, which skips empty
        // ones, prints the report once however many fields it marks.
        Add(it->second, v.Err.text(), std::exchange(detail, ""), 400);
      } else {
        // A violation of no field the owner fills is the program's own.
        Add("", v.Error(), std::exchange(detail, ""), StatusOf(v.Err) == 400 ? 400 : 500);
      }
      return true;
    });
    return;
  }
  // A constraint failure whose column is not in fields falls through to the whole-form fault
  // below.
  if (err.code() == util::Code::Constraint) {
    if (const auto it = fields.find(UniqueColumn(err.text())); it != fields.end()) {
      Add(it->second, "another record already has this; choose another", err.text(), 400);
      return;
    }
  }
  Add("", err.text(), err.text(), StatusOf(err));
}

bool Faults::Has(std::string_view field) const {
  for (const auto& f : list_) {
    if (f.field == field) return true;
  }
  return false;
}

int Faults::Status() const {
  // Starting at 400 means the answer is an error status even with an empty list; faults of 400 and
  // 500 together give 500.
  int status = 400;
  for (const auto& f : list_) status = std::max(status, f.status);
  return status;
}

std::string Faults::Detail() const {
  std::string out;
  for (const auto& f : list_) {
    if (f.detail.empty()) continue;
    if (!out.empty() && !out.ends_with('\n')) out += '\n';
    out += f.detail;
  }
  return out;
}

void Faults::Show(Data& page) const {
  Data marked{Data::type::object};
  Data list{Data::type::list};
  for (const auto& f : list_) {
    Data d;
    d.set("Field", f.field);
    d.set("Text", f.text);
    d.set("Ours", f.status >= 500);
    list.push_back(d);
    // The first fault of a field keeps the mark beside it; later ones for that field appear only
    // in FaultList.
    if (!f.field.empty() && marked.get(f.field) == nullptr) marked.set(f.field, f.text);
  }
  page.set("Faults", marked);
  page.set("FaultList", list);
  page.set("HasFaults", Any());
  page.set("FaultDetail", Detail());
}

void AnswerFaults(const Env& env, const Request& req, Response& res, std::string_view page, Data data,
                  const Faults& faults, std::string_view msg) {
  if (!WantsHTML(req)) {
    Error(res, &req, faults.Status(), faults.Detail());
    return;
  }
  // RenderPage logs only statuses below 400, so the faults must be logged here.
  Log(util::log::Level::Error, &req, faults.Status(), faults.Detail());
  faults.Show(data);
  RenderPage(env, req, res, page, data, msg, faults.Status());
}

}  // namespace web
