// Taking one uploaded file of a parsed form into a record, with the size
// limit checked and the failures answered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/input.h"
#include "web/formfault.h"
#include "web/request.h"
#include "web/response.h"

namespace web {

struct Input {
  std::string name;  // the uploaded file's name; "" when the form has no file for the field
  bool ok = false;   // false: the answer is written and the caller stops
};

// Feeds the form's file of field to input. The file's media type is the one
// registered for its name's extension, else the part's Content-Type. A file
// larger than limit bytes (equal is allowed) answers 400 "<field> size
// exceeds the <MB> MB (<bytes> bytes) limit: <MB> MB (<bytes> bytes)"; a
// file that cannot be read 400 "issue with <field> upload: <cause>"; an
// input failure "error while inputting <field>: <cause>", 400 when the
// file's bytes are not what it claims, else 500. The request's form must
// have been parsed.
Input InputFile(Response& res, Request& req, std::int64_t limit, std::string_view field, const util::InputFunc& input);
// The same with the failure noted in faults, on the field, instead of
// answered. A file whose bytes are not what it claims is the owner's fault
// (400) like the others; an input failure of ours stays 500.
Input InputFile(Faults& faults, Request& req, std::int64_t limit, std::string_view field,
                const util::InputFunc& input);

}  // namespace web
