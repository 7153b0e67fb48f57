// The multipart reader: what browsers send, and bodies that break the
// format, each read whole and a byte at a time.
#include "web/http/multipart.h"

#include <gtest/gtest.h>

namespace web::http {
namespace {

// The parts of body as "name|filename|type=data;" or the failure's text.
std::string Read(std::string_view boundary, std::string_view body, std::size_t step) {
  // Gathers what both callbacks report, in the order the reader calls them, so one string
  // comparison checks heads, data and their order together.
  std::string out;
  Multipart reader(
      boundary,
      [&](const PartHead& h) -> util::Status {
        // The "=" closes the head, and the next part's head follows the data directly: title
        // holding Hello, then img, reads "title||=Helloimg|".
        out += h.name + "|" + h.filename + "|" + h.content_type + "=";
        return {};
      },
      [&](std::string_view d) -> util::Status {
        // Data may arrive in several pieces. They are joined without a mark, so the result doesn't
        // depend on how the body was cut.
        out.append(d);
        return {};
      });
  // A step of the body's size feeds everything in one call, a step of 1 splits every delimiter and
  // head line across calls. The step must be above zero or the loop never ends.
  for (std::size_t at = 0; at < body.size(); at += step) {
    // A failure drops the parts gathered so far, so a failing case expects the error text alone.
    if (auto st = reader.Feed(body.substr(at, step)); !st) return "error: " + st.error().text();
  }
  if (auto st = reader.Finish(); !st) return "error: " + st.error().text();
  return out;
}

TEST(Multipart, PartsAndFailures) {
  struct Case {
    const char* name;
    std::string body;
    std::string want;
  };
  const std::string d = "Content-Disposition: form-data; ";
  // The first case's file data ends in "\r\n--X", the start of a real delimiter, and those bytes
  // must still come out as data.
  const Case cases[] = {
      {"value and file",
       "--XyZ\r\n" + d + "name=\"title\"\r\n\r\nHello\r\n--XyZ\r\n" + d +
           "name=\"img\"; filename=\"C:\\\\a b.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n\xff\xd8\r\n--X\r\n--XyZ--\r\n",
       "title||=Helloimg|C:\\\\a b.jpg|image/jpeg=\xff\xd8\r\n--X"},
      {"empty value, preamble and epilogue", "ignored\r\n--XyZ\r\n" + d + "name=a\r\n\r\n\r\n--XyZ--tail", "a||="},
      {"padding after a delimiter", "--XyZ \t\r\n" + d + "name=\"a\"\r\n\r\nv\r\n--XyZ--", "a||=v"},
      {"no closing delimiter", "--XyZ\r\n" + d + "name=\"a\"\r\n\r\nv", "error: malformed multipart body"},
      {"no delimiter at all", "just text", "error: malformed multipart body"},
      {"part without disposition", "--XyZ\r\nContent-Type: text/plain\r\n\r\nv\r\n--XyZ--",
       "error: malformed multipart body"},
      {"part without any head", "--XyZ\r\n\r\nv\r\n--XyZ--", "error: malformed multipart body"},
      {"garbage after a delimiter", "--XyZ!!\r\n" + d + "name=a\r\n\r\nv\r\n--XyZ--", "error: malformed multipart body"},
      {"head too large", "--XyZ\r\n" + d + "name=\"" + std::string(20000, 'n') + "\"\r\n\r\nv\r\n--XyZ--",
       "error: multipart: part head too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read("XyZ", c.body, c.body.size()), c.want);
    EXPECT_EQ(Read("XyZ", c.body, 1), c.want);
  }
}

TEST(Multipart, BoundaryFromTheContentType) {
  struct Case {
    const char* type;
    const char* want;  // "" for none
  };
  const Case cases[] = {
      {"multipart/form-data; boundary=----WebKitFormBoundaryAbC", "----WebKitFormBoundaryAbC"},
      {"multipart/form-data; charset=utf-8; boundary=\"a b:c\"", "a b:c"},
      {"multipart/form-data", ""},
      {"multipart/form-data; boundary=", ""},
      {"multipart/form-data; boundary=bad\"quote", ""},
      {"multipart/form-data; boundary=x", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(Multipart::Boundary(c.type).value_or(""), c.want);
  }
  // 71 characters is one more than the 70 that the multipart standard allows.
  EXPECT_FALSE(Multipart::Boundary("multipart/form-data; boundary=" + std::string(71, 'b')));
}

}  // namespace
}  // namespace web::http
