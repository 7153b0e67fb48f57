/*
 * Takes the file of one form field through three steps: the size check, opening it, and handing
 * its bytes to the caller's input function. The first step that fails ends the work and leaves one
 * fault on the field, with a text for the owner and a technical detail. The overload with a
 * Response runs the same steps on a Faults of its own and turns the result into an error answer.
 */
#include "web/input.h"

#include <fmt/format.h>

#include "web/handler.h"
#include "web/log.h"

namespace web {

namespace {

// Decimal megabytes, not 1024-based: 2500000 bytes print as 2.50 in the messages below.
double MB(std::int64_t bytes) { return static_cast<double>(bytes) / 1e6; }

// What the owner is told of a file that could not be taken, by field.
std::string_view Kind(std::string_view field) {
  if (field == "img_data" || field == "logo") return "a picture";
  if (field == "av_data") return "audio or video";
  if (field == "captions") return "captions (WebVTT, SRT, SSA or ASS)";
  return "";
}

}  // namespace

Input InputFile(Faults& faults, Request& req, std::int64_t limit, std::string_view field,
                const util::InputFunc& input) {
  const Upload* file = req.GetForm().File(field);
  // A field without a file is a success with an empty name, so uploads stay optional; SavePost
  // tells by the name whether captions came.
  if (file == nullptr) return {"", true};
  const std::string type = file->MediaType();
  Log(util::log::Level::Debug, &req, 0, fmt::format("uploaded {} data...", field),
      {{"form.filename", file->Filename()}, {"form.size", file->Size()}, {"form.mime", file->ContentType()}});
  if (file->Size() > limit) {
    // With a limit of 10000000, a file one byte larger shows as 10.00 MB on both sides; the byte
    // counts in the detail tell them apart.
    faults.Add(std::string(field),
               fmt::format("{} is {:.2f} MB, more than the site's upload limit of {:.2f} MB", file->Filename(),
                           MB(file->Size()), MB(limit)),
               fmt::format("{} size exceeds the {:.2f} MB ({} bytes) limit: {:.2f} MB ({} bytes)", field, MB(limit),
                           limit, MB(file->Size()), file->Size()));
    return {file->Filename(), false};
  }
  auto reader = file->Open();
  if (!reader) {
    faults.Add(std::string(field), fmt::format("{} could not be read; choose it again", file->Filename()),
               fmt::format("issue with {} upload: {}", field, reader.error().text()));
    return {file->Filename(), false};
  }
  if (auto st = input(req.Ctx, type, **reader); !st) {
    // Any status other than 400 is folded into 500, which also selects the text that does not
    // blame the file.
    const int status = StatusOf(st.error()) == 400 ? 400 : 500;
    const std::string_view kind = Kind(field);
    std::string text;
    if (status == 500) {
      text = fmt::format("{} could not be taken in: the program failed, not the file", file->Filename());
    } else if (kind.empty()) {
      text = fmt::format("{} could not be used", file->Filename());
    } else {
      text = fmt::format("{} could not be read as {}; is it the file you meant?", file->Filename(), kind);
    }
    faults.Add(std::string(field), std::move(text),
               fmt::format("error while inputting {}: {}", field, st.error().text()), status);
    return {file->Filename(), false};
  }
  return {file->Filename(), true};
}

Input InputFile(Response& res, Request& req, std::int64_t limit, std::string_view field, const util::InputFunc& input) {
  Faults faults;
  Input in = InputFile(faults, req, limit, field, input);
  // At most one fault was added to the fresh list, so status and detail both belong to it.
  if (!in.ok) Error(res, &req, faults.Status(), faults.Detail());
  return in;
}

}  // namespace web
