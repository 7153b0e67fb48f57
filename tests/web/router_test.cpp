#include "web/router.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace web {
namespace {

// A router whose handlers answer with their own name and the {id} they saw.
Router Sample() {
  Router r;
  auto named = [](std::string name) {
    return [name](Request& req, Response& res) { res.Send(200, "text/plain", name + ":" + req.Param("id")); };
  };
  r.Handle("GET /admin/tag/list/", named("list"));
  r.Handle("GET /admin/tag/view/{id}/", named("view"));
  r.Handle("GET /admin/tag/edit/", named("new"));
  r.Handle("GET /admin/tag/edit/{id}/", named("edit"));
  r.Handle("POST /admin/tag/save/", named("save"));
  r.Handle("POST /admin/tag/delete/{id}/", named("delete"));
  r.Handle("GET /admin/tag/delete/{id}/", named("confirm"));
  r.Mount("/", named("preview"));
  r.Mount("/admin/", named("home"));
  r.Mount("GET /admin/assets/", named("assets"));
  return r;
}

TEST(RouterTest, Dispatch) {
  testutil::LogCapture quiet;
  const Router r = Sample();
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body;      // the handler's answer, or a prefix of the error text
    const char* location;  // for redirects
  };
  const Case cases[] = {
      {"GET", "/admin/tag/list/", 200, "list:", ""},
      {"HEAD", "/admin/tag/list/", 200, "list:", ""},
      {"GET", "/admin/tag/view/ABC/", 200, "view:ABC", ""},
      {"GET", "/admin/tag/edit/", 200, "new:", ""},
      {"GET", "/admin/tag/edit/XYZ/", 200, "edit:XYZ", ""},
      {"POST", "/admin/tag/delete/XYZ/", 200, "delete:XYZ", ""},
      {"GET", "/admin/tag/delete/XYZ/", 200, "confirm:XYZ", ""},
      // A known path with another method.
      {"POST", "/admin/tag/list/", 405, "Method Not Allowed", ""},
      {"GET", "/admin/tag/save/", 405, "Method Not Allowed", ""},
      // The final "/" is added by a redirect that keeps the query.
      {"GET", "/admin/tag/list", 301, "", "/admin/tag/list/"},
      {"GET", "/admin/tag/view/ABC?saved", 301, "", "/admin/tag/view/ABC/?saved"},
      // An empty {id} segment is no match.
      {"GET", "/admin/tag/view//", 200, "home:", ""},
      // Deeper paths under a route are not the route.
      {"GET", "/admin/tag/list/more/", 200, "home:", ""},
      // Mounts: the longest prefix wins; a method mount falls through.
      {"GET", "/admin/assets/water.css", 200, "assets:", ""},
      {"POST", "/admin/assets/water.css", 200, "home:", ""},
      {"GET", "/admin/unknown/", 200, "home:", ""},
      {"GET", "/admin", 301, "", "/admin/"},
      {"GET", "/", 200, "preview:", ""},
      {"GET", "/-/ABC/index.html", 200, "preview:", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    Request req;
    req.Method = c.method;
    req.Target = c.target;
    req.Path = std::string(c.target).substr(0, std::string(c.target).find('?'));
    if (std::string(c.target).find('?') != std::string::npos) req.Query.emplace("saved", "");
    Response res;
    r.Serve(req, res);
    EXPECT_EQ(res.Status, c.status);
    EXPECT_TRUE(res.Body.starts_with(c.body)) << res.Body;
    EXPECT_EQ(res.Get("Location"), c.location);
  }
}

TEST(RouterTest, WrongMethodNamesTheAllowedOnes) {
  testutil::LogCapture quiet;
  const Router r = Sample();
  Request req;
  req.Method = "PUT";
  req.Path = req.Target = "/admin/tag/delete/XYZ/";
  Response res;
  r.Serve(req, res);
  EXPECT_EQ(res.Status, 405);
  EXPECT_EQ(res.Get("Allow"), "GET, POST");
}

}  // namespace
}  // namespace web
