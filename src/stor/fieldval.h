// Validation reports: every violation of a record (and of the records it
// contains) gathered into one error value.
//
// Not safe for concurrent writing; one request uses one report.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace stor {

// One violation: the field's key ("tag.name") and what is wrong with it.
struct ValErr {
  std::string Fld;
  util::Error Err;

  // "[<Fld>]: <Err>".
  std::string Error() const;
};

class FieldVal : public util::Payload {
 public:
  std::string Msg;                                  // headline, "tag validation errors:"
  std::map<std::string, std::vector<ValErr>> Map;   // violations per field, insertion order

  explicit FieldVal(std::string msg) : Msg(std::move(msg)) {}

  // Appends a violation whose error carries exactly text.
  void Add(const std::string& fld, std::string text);
  // Appends a violation with the given error.
  void Ins(const std::string& fld, util::Error err);
  // The violations of one field, in insertion order; empty when none.
  const std::vector<ValErr>& Get(const std::string& fld) const;
  // The number of fields with violations (not the number of violations).
  size_t Len() const;
  bool Pass() const { return Len() == 0; }
  bool Fail() const { return !Pass(); }
  // Field keys in ascending byte order.
  std::vector<std::string> Fields() const;
  // Calls fn for each violation, fields in key order and within a field in
  // insertion order, until fn returns false.
  void Errs(const std::function<bool(const ValErr&)>& fn) const;
  // "" without violations, else Msg, "\n", and "\t<violation>\n" for each.
  std::string Error() const;

  // The report as an error value (code Validation) whose payload is a copy
  // of this report.
  util::Error AsError() const;
};

// The report an error carries, or null.
const FieldVal* AsFieldVal(const util::Error& err);

}  // namespace stor
