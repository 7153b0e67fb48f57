/*
 * Hands one uploaded form file to a callback, checking its size before opening it. Failures go
 * through Error, with 400 for the upload itself and 500 for the callback; the result pairs the
 * file name with whether the caller may go on.
 */
#include "web/input.h"

#include <fmt/format.h>

#include "web/log.h"

namespace web {

namespace {

double MB(std::int64_t bytes) { return static_cast<double>(bytes) / 1e6; }

}  // namespace

Input InputFile(Response& res, Request& req, std::int64_t limit, std::string_view field, const util::InputFunc& input) {
  const Upload* file = req.GetForm().File(field);
  // A missing file counts as success with an empty name, and input is not called.
  if (file == nullptr) return {"", true};
  const std::string type = file->MediaType();
  Log(util::log::Level::Debug, &req, 0, fmt::format("uploaded {} data...", field),
      {{"form.filename", file->Filename()}, {"form.size", file->Size()}, {"form.mime", file->ContentType()}});
  if (file->Size() > limit) {
    // Rounded, 1000000 and 1000001 bytes both read 1.00 MB; the byte counts tell them apart.
    Error(res, &req, 400,
          fmt::format("{} size exceeds the {:.2f} MB ({} bytes) limit: {:.2f} MB ({} bytes)", field, MB(limit), limit,
                      MB(file->Size()), file->Size()));
    return {file->Filename(), false};
  }
  auto reader = file->Open();
  if (!reader) {
    Error(res, &req, 400, fmt::format("issue with {} upload: {}", field, reader.error().text()));
    return {file->Filename(), false};
  }
  if (auto st = input(req.Ctx, type, **reader); !st) {
    Error(res, &req, 500, fmt::format("error while inputting {}: {}", field, st.error().text()));
    return {file->Filename(), false};
  }
  return {file->Filename(), true};
}

}  // namespace web
