// What stopped a form from being saved, said beside the fields the owner
// must mend. A failure is a fault of a form field when the owner's typing
// or upload caused it (a blank name, a broken link, a name another record
// has, a file that is not what it claims); the page keeps every typed value
// and marks those fields. Other failures are ours: they keep their status
// (500) and are said above the form.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "web/handler.h"

namespace web {

class Faults {
 public:
  // Notes a fault: field is the form field to mark ("" for the whole
  // form), text the owner's words for it, detail the program's own message
  // (the plain answer's text) and status the answer's status.
  void Add(std::string field, std::string text, std::string detail, int status = 400);
  // Notes err, a failure of saving: the violations of a validation report
  // and a uniqueness failure each on the form field that fields names for
  // it (keyed by the report's field, "tag.name", or by the column), all
  // else on the whole form with the failure's own status.
  void AddError(const util::Error& err, const std::map<std::string, std::string, std::less<>>& fields);

  bool Any() const { return !list_.empty(); }
  bool Has(std::string_view field) const;
  // The worst status of the faults.
  int Status() const;
  // The program's messages, one per line.
  std::string Detail() const;
  // The page's view of the faults: Faults (an object with the text of each
  // marked field), FaultList ({Field, Text} in order) and HasFaults.
  void Show(Data& page) const;

 private:
  struct Fault {
    std::string field;
    std::string text;
    std::string detail;
    int status;
  };
  std::vector<Fault> list_;
};

// Answers a form that was not saved. A browser gets the form's page again
// (page, with data holding what the owner typed and the faults shown) with
// the faults' status; other clients get the plain message. msg names the
// page in the request log.
void AnswerFaults(const Env& env, const Request& req, Response& res, std::string_view page, Data data,
                  const Faults& faults, std::string_view msg);

}  // namespace web
