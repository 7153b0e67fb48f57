/*
 * Gathers validation failures under their field names and turns them into one error. Add and Ins
 * append to Map, Errs walks it for Error, and AsError packs text and collection together for
 * AsFieldVal to take out again.
 */
#include "stor/fieldval.h"

#include <memory>

namespace stor {

std::string ValErr::Error() const { return "[" + Fld + "]: " + Err.text(); }

void FieldVal::Add(const std::string& fld, std::string text) {
  Map[fld].push_back(ValErr{fld, util::Error(std::move(text))});
}

void FieldVal::Ins(const std::string& fld, util::Error err) {
  Map[fld].push_back(ValErr{fld, std::move(err)});
}

const std::vector<ValErr>& FieldVal::Get(const std::string& fld) const {
  static const std::vector<ValErr> kNone;
  auto it = Map.find(fld);
  return it == Map.end() ? kNone : it->second;
}

// Counts fields, not failures: two under feed.name and one under feed.desc give 2.
size_t FieldVal::Len() const {
  size_t n = 0;
  for (const auto& [fld, errs] : Map) n += errs.empty() ? 0 : 1;
  return n;
}

std::vector<std::string> FieldVal::Fields() const {
  std::vector<std::string> keys;
  for (const auto& [fld, errs] : Map) {
    if (!errs.empty()) keys.push_back(fld);
  }
  return keys;
}

void FieldVal::Errs(const std::function<bool(const ValErr&)>& fn) const {
  for (const auto& [fld, errs] : Map) {
    for (const ValErr& e : errs) {
      // A false from fn ends the whole walk, not just this field.
      if (!fn(e)) return;
    }
  }
}

std::string FieldVal::Error() const {
  if (Pass()) return "";
  std::string out = Msg + "\n";
  Errs([&](const ValErr& e) {
    out.append("\t").append(e.Error()).append("\n");
    return true;
  });
  return out;
}

// The error holds its own copy, so the details outlive a local FieldVal such as the one in
// Feed::Save.
util::Error FieldVal::AsError() const {
  return util::Error(util::Code::Validation, Error(), std::make_shared<const FieldVal>(*this));
}

const FieldVal* AsFieldVal(const util::Error& err) { return err.payload<FieldVal>(); }

}  // namespace stor
