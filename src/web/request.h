// One console request as the handlers see it: method, path, query, headers,
// the values of the route's {name} segments, and the form in its body, read
// when a handler first asks for it. The HTTP server fills it; tests may
// build one by hand.
//
// A Request belongs to the thread that serves it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/context.h"
#include "util/error.h"
#include "util/reader.h"

namespace web {

// Header names compare without regard to ASCII case.
struct CaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
using Headers = std::multimap<std::string, std::string, CaseLess>;
using Values = std::multimap<std::string, std::string, std::less<>>;

// An uploaded file of a multipart form. Small files stay in memory; larger
// ones are spooled to a file in the temporary directory, removed when the
// upload goes.
class Upload {
 public:
  Upload(std::string field, std::string filename, std::string content_type);
  ~Upload();
  Upload(const Upload&) = delete;
  Upload& operator=(const Upload&) = delete;

  const std::string& Field() const { return field_; }
  const std::string& Filename() const { return filename_; }
  const std::string& ContentType() const { return content_type_; }  // the part's header
  // The type registered for the file name's extension, else ContentType().
  std::string MediaType() const;
  std::int64_t Size() const { return size_; }
  bool Spooled() const { return !path_.empty(); }

  // A reader over the whole upload, from its start.
  util::Result<std::unique_ptr<util::Reader>> Open() const;

  // Filling it (the form reader's side). Append fails when the spool file
  // cannot be written.
  util::Status Append(std::string_view bytes);
  util::Status SpoolTo(const std::string& dir);  // moves what is held so far into a new file in dir
  util::Status Finish();                   // closes the spool file

 private:
  std::string field_, filename_, content_type_;
  std::string mem_;
  std::string path_;
  int fd_ = -1;
  std::int64_t size_ = 0;
};

struct Form {
  Values Fields;                                     // text parts, in form order per name
  std::vector<std::unique_ptr<Upload>> Files;         // file parts, in form order

  // The first file of the field, or null.
  const Upload* File(std::string_view field) const;
  // Every file of the field, in form order.
  std::vector<const Upload*> FilesOf(std::string_view field) const;
};

class Request {
 public:
  using Clock = std::chrono::system_clock;
  // Reads the body into a form; given by the server.
  using FormReader = std::function<util::Result<Form>()>;

  std::string Method;
  std::string Path;    // decoded
  std::string Target;  // as sent: path and query
  Values Query;
  Headers Header;
  std::map<std::string, std::string, std::less<>> Params;  // {name} segments of the route
  Clock::time_point Start = Clock::now();
  util::Context Ctx;  // this request's own deadline and cancel flag

  // The header's first value, or "".
  std::string HeaderValue(std::string_view name) const;
  // The path segment of the route's {name}, or "".
  std::string Param(std::string_view name) const;
  bool HasQuery(std::string_view key) const { return Query.contains(key); }

  // Reads the form once; later calls give the same result. A request with
  // no body gives an empty form. Failures name the cause of a malformed or
  // unreadable body.
  util::Status ParseForm();
  // After ParseForm: the first value of the field in the body, or "".
  std::string PostValue(std::string_view name) const;
  // The same, falling back to the query when the body lacks the field.
  std::string FormValue(std::string_view name) const;
  // Every body value of the field, in form order.
  std::vector<std::string> PostValues(std::string_view name) const;
  // The form; empty before ParseForm.
  const Form& GetForm() const { return form_; }

  void SetFormReader(FormReader reader) { reader_ = std::move(reader); }

 private:
  FormReader reader_;
  std::optional<util::Status> parsed_;
  Form form_;
};

}  // namespace web
