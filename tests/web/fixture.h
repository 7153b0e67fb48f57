// The console served for real on 127.0.0.1: a migrated database whose site
// is published into a scratch folder, the built-in theme, a renderer, and
// an HTTP client that talks to the server.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "render/renderer.h"
#include "stor/db.h"
#include "stor/post/embed.h"
#include "testutil/testutil.h"
#include "web/console.h"
#include "web/guard.h"
#include "web/server.h"

namespace web {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Serves the console with the guard (the default guard of a loopback
  // address unless a test sets another before calling).
  void Start(Guard guard = Guard{});

  // A client of the server; requests carry the server's own Host.
  httplib::Client Client() const;

  // Requests answered by the server (failing the test on a transport error).
  httplib::Result Get(const std::string& path, const httplib::Headers& headers = {}) const;
  httplib::Result Post(const std::string& path, const httplib::MultipartFormDataItems& form,
                       const httplib::Headers& headers = {}) const;

  // A GET answered by the site's preview.
  httplib::Result PreviewGet(const std::string& path, const httplib::Headers& headers = {}) const;
  // The status line and headers of a GET answer exactly as sent; the
  // client decodes %XX in header values.
  std::string RawHead(const std::string& path) const;

  // Stores the site's upload limit in megabytes (of 1,000,000 bytes).
  void SetUpLimitMB(std::int64_t mb);

  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(server_->Port()); }

  // Where the console fetches thumbnails of embedded videos; YouTube's own
  // host unless a test sets a local one before Start.
  std::optional<stor::post::ThumbSource> thumbs_;
  // What runs the console's deploy jobs; none unless a test sets one before
  // Start.
  deploy::JobRunner* deploys_ = nullptr;
  // The scheduler the console tells of changes; none unless a test sets one
  // (which must outlive the console) before Start.
  render::Scheduler* scheduler_ = nullptr;

  testutil::ScratchDir dir_;
  std::unique_ptr<stor::DB> db_;
  std::string dest_;
  std::unique_ptr<render::Renderer> renderer_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<Server> preview_;
  std::thread serving_;
  std::thread previewing_;
};

// Whether text holds part.
inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A request and the error answer it must get.
struct ErrorCase {
  const char* name;
  std::function<httplib::Result()> send;
  int status;
  std::string body;  // the start of the plain-text body
};

// Sends each request in turn and checks its status, body and media type.
void ExpectErrors(const std::vector<ErrorCase>& cases);

// The text field of a multipart form.
inline httplib::MultipartFormData Field(const std::string& name, const std::string& value) {
  return {name, value, "", ""};
}
// A file part.
inline httplib::MultipartFormData FilePart(const std::string& name, const std::string& bytes,
                                           const std::string& filename, const std::string& type = "") {
  return {name, bytes, filename, type};
}

}  // namespace web
