// The export page over HTTP: generating the site, into a new destination
// too, and the two downloads.
#include <dirent.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "deploy/states.h"
#include "render/manifest.h"
#include "stor/db.h"
#include "stor/site/site.h"
#include "testutil/testutil.h"
#include "util/tmpdir.h"
#include "web/fixture.h"

namespace web {
namespace {

class ExportPagesTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    ASSERT_TRUE(util::CreateTmpDir());
  }
  std::string StoredDest() {
    auto s = stor::site::Fetch(*db_);
    EXPECT_TRUE(s) << s.error().text();
    return s ? s->DestPath : "";
  }
  // Names in the temporary directory starting with prefix.
  static std::vector<std::string> InTmp(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(util::TmpDir())) {
      std::string name = e.path().filename();
      if (name.starts_with(prefix)) out.push_back(name);
    }
    return out;
  }
  // The entry names of a zip archive held in bytes, written to a scratch
  // file and checked by the zip library.
  std::vector<std::string> ZipNames(const std::string& bytes) {
    const std::string path = dir_ / "got.zip";
    testutil::WriteFile(path, bytes);
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    EXPECT_NE(za, nullptr) << "zip error " << err;
    std::vector<std::string> names;
    if (za == nullptr) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) names.push_back(zip_get_name(za, i, 0));
    zip_close(za);
    return names;
  }
  // Entry name to bytes of a zip archive held in bytes.
  std::map<std::string, std::string> ZipFiles(const std::string& bytes) {
    const std::string path = dir_ / "got.zip";
    testutil::WriteFile(path, bytes);
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    EXPECT_NE(za, nullptr) << "zip error " << err;
    std::map<std::string, std::string> out;
    if (za == nullptr) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
      zip_stat_t st;
      zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
      if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || f == nullptr) {
        ADD_FAILURE() << "unreadable entry " << i;
        continue;
      }
      std::string data(st.size, '\0');
      EXPECT_EQ(zip_fread(f, data.data(), st.size), static_cast<zip_int64_t>(st.size));
      zip_fclose(f);
      out[st.name] = std::move(data);
    }
    zip_close(za);
    return out;
  }
  // The published folder as the zip should hold it: below "www/", less the
  // passes' own list and the files that name one of ids.
  std::map<std::string, std::string> Expected(const std::vector<stor::ID>& ids) {
    std::map<std::string, std::string> out;
    for (auto& [rel, bytes] : deploytest::Without(deploytest::DirFiles(dest_), ids)) {
      if (rel != render::kManifestName) out["www/" + rel] = bytes;
    }
    return out;
  }
  httplib::Result Generate(const std::string& dest) { return Post("/admin/export/gen/", {Field("dest_path", dest)}); }
};

TEST_F(ExportPagesTest, PageShowsTheDestination) {
  testutil::LogCapture log;
  Start();
  auto page = Get("/admin/export/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<body class=\"gen\">"), std::string::npos);
  EXPECT_NE(page->body.find("name=\"dest_path\" value=\"" + dest_ + "\""), std::string::npos);
  EXPECT_NE(page->body.find("action=\"/admin/export/zip/\""), std::string::npos);
  EXPECT_NE(page->body.find("action=\"/admin/export/db/\""), std::string::npos);
  EXPECT_EQ(page->body.find("Generation Successful!"), std::string::npos);
  EXPECT_TRUE(log.Contains("msg=\"page list\""));
}

TEST_F(ExportPagesTest, GenerateInPlaceWritesNoSettings) {
  testutil::LogCapture log;
  testutil::WriteFile(dest_ + "/stray.txt", "left by hand");
  Start();
  auto res = Generate(dest_);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302) << res->body;
  EXPECT_EQ(res->get_header_value("Location"), "/admin/export/?saved");
  EXPECT_FALSE(log.Contains("save site"));
  EXPECT_TRUE(log.Contains("Rendering..."));
  EXPECT_TRUE(log.Contains("msg=generate"));
  EXPECT_EQ(testutil::ReadFile(dest_ + "/stray.txt"), "left by hand") << "not the site's to remove";
  auto page = Get("/admin/export/?saved");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("Generation Successful!"), std::string::npos);
}

TEST_F(ExportPagesTest, GenerateIntoANewDestination) {
  testutil::LogCapture quiet;
  Start();
  const std::string fresh = dir_ / "deep/new/www";
  auto res = Generate(fresh);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302) << res->body;
  EXPECT_EQ(StoredDest(), fresh);
  EXPECT_EQ(renderer_->Site().DestPath, fresh);
  EXPECT_EQ(testutil::ReadFile(fresh + "/-/index.html"), "Nothing to see here!");
  EXPECT_TRUE(std::filesystem::exists(fresh + "/theme.css"));

  // The preview shows the new folder at once, and nothing of the old one.
  testutil::WriteFile(fresh + "/marker.txt", "new folder");
  testutil::WriteFile(dest_ + "/old-only.txt", "old folder");
  auto preview = PreviewGet("/marker.txt");
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->status, 200);
  EXPECT_EQ(preview->body, "new folder");
  auto old = PreviewGet("/old-only.txt");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status, 404);
}

// A path the site lacks is answered as a static host answers it: status 404
// with the site's own page for missing addresses; without that page, the
// plain answer.
TEST_F(ExportPagesTest, PreviewAnswersAMissingPathWithTheSitesPage) {
  testutil::LogCapture quiet;
  Start();
  const std::string page = testutil::ReadFile(dest_ + "/404.html");
  ASSERT_TRUE(Has(page, "Page not found")) << "written by the fixture's full pass";
  for (const char* path : {"/no/such/page/", "/missing.png", "/-/AAAAAAAAAAAAAAB/", "/theme.css/x"}) {
    auto res = PreviewGet(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(res->body, page) << path;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8") << path;
  }
  auto bad = PreviewGet("/a/../../etc");
  ASSERT_TRUE(bad);
  EXPECT_NE(bad->body, page) << "a refused path is no missing page";

  std::filesystem::remove(dest_ + "/404.html");
  auto plain = PreviewGet("/no/such/page/");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 404);
  EXPECT_EQ(plain->body, "404 page not found\n");
}

// The list of what the passes wrote lies in the destination but is not part
// of the website: the preview neither serves nor lists it, under any name,
// and the archive leaves it out.
TEST_F(ExportPagesTest, PreviewAndArchiveLeaveOutTheListOfPublishedPaths) {
  testutil::LogCapture quiet;
  const std::string list = dest_ + "/" + std::string(render::kManifestName);
  ASSERT_TRUE(std::filesystem::exists(list)) << "written by the fixture's full pass";
  std::filesystem::create_symlink(list, dest_ + "/list-link");
  std::filesystem::create_hard_link(list, dest_ + "/-/list-copy");
  Start();
  const std::string name(render::kManifestName);
  const std::string missing = testutil::ReadFile(dest_ + "/404.html");
  for (const std::string& path : std::vector<std::string>{"/" + name, "//" + name, "/list-link", "/-/list-copy"}) {
    auto res = PreviewGet(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(res->body, missing) << path;
  }
  auto listing = PreviewGet("/");
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->status, 200);
  EXPECT_TRUE(Has(listing->body, "theme.css")) << listing->body;
  EXPECT_FALSE(Has(listing->body, std::string(render::kManifestName))) << listing->body;
  auto theme = PreviewGet("/theme.css");
  ASSERT_TRUE(theme);
  EXPECT_EQ(theme->status, 200);

  auto zip = Get("/admin/export/zip/");
  ASSERT_TRUE(zip);
  ASSERT_EQ(zip->status, 200) << zip->body;
  EXPECT_EQ(ZipNames(zip->body), (std::vector<std::string>{"www/-/index.html", "www/.htaccess",
                                                            "www/.well-known/tdmrep.json", "www/404.html",
                                                            "www/_headers", "www/sitemap.xml", "www/theme.css",
                                                            "www/theme.js"}));
}

TEST_F(ExportPagesTest, GenerateIntoAFolderThatCannotBeMade) {
  testutil::LogCapture quiet;
  Start();
  testutil::WriteFile(dir_ / "plain", "a file, not a folder");
  auto res = Generate(dir_ / "plain/www");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_TRUE(res->body.starts_with("site validation errors:\n\t[site.dest_path]: site destination path could not be made: "))
      << res->body;
  EXPECT_EQ(StoredDest(), dest_);
  EXPECT_EQ(renderer_->Site().DestPath, dest_);
}

TEST_F(ExportPagesTest, ZipDownload) {
  testutil::LogCapture log;
  testutil::WriteFile(dest_ + "/index.html", "<p>home</p>");
  std::filesystem::create_directories(dest_ + "/-/X");
  testutil::WriteFile(dest_ + "/-/X/index.html", "<p>x</p>");
  Start();
  auto res = Get("/admin/export/zip/");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Content-Disposition"), "attachment; filename*=UTF-8''www.zip");
  const std::vector<std::string> names = ZipNames(res->body);
  EXPECT_EQ(names, (std::vector<std::string>{"www/-/X/index.html", "www/-/index.html", "www/.htaccess",
                                             "www/.well-known/tdmrep.json", "www/404.html", "www/_headers",
                                             "www/index.html", "www/sitemap.xml", "www/theme.css", "www/theme.js"}));
  EXPECT_TRUE(InTmp("www.zip").empty());
  EXPECT_TRUE(log.Contains("msg=\"export zip\" req.method=GET req.url=/admin/export/zip/ status=200"));

  // Other readers agree, where the machine has them.
  const std::string path = dir_ / "got.zip";
  if (std::system("command -v python3 >/dev/null") == 0) {
    EXPECT_EQ(std::system(("python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                           "sys.exit(z.testzip() is not None)' " + path).c_str()),
              0);
  }
  if (std::system("command -v unzip >/dev/null") == 0) {
    EXPECT_EQ(std::system(("unzip -tq " + path + " >/dev/null").c_str()), 0);
  }

  // A range of the archive.
  auto part = Get("/admin/export/zip/", {{"Range", "bytes=0-3"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, std::string("PK\x03\x04", 4));
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 0-3/" + std::to_string(res->body.size()));

  // Two downloads at once both get the whole archive.
  auto a = std::async(std::launch::async, [&] { return Get("/admin/export/zip/"); });
  auto b = std::async(std::launch::async, [&] { return Get("/admin/export/zip/"); });
  for (auto* f : {&a, &b}) {
    auto r = f->get();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(ZipNames(r->body), names);
  }
  EXPECT_TRUE(InTmp("www.zip").empty());
}

TEST_F(ExportPagesTest, ZipOfAMissingDestination) {
  testutil::LogCapture quiet;
  Start();
  std::filesystem::remove_all(dest_);
  auto res = Get("/admin/export/zip/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->body, "while writing zip file: open " + dest_ + ": No such file or directory\n");
  EXPECT_TRUE(InTmp("www.zip").empty());
}

TEST_F(ExportPagesTest, DatabaseDownload) {
  testutil::LogCapture log;
  Start();
  auto res = Get("/admin/export/db/");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Content-Disposition"), "attachment; filename*=UTF-8''website.db");
  EXPECT_TRUE(res->body.starts_with(std::string("SQLite format 3\0", 16)));
  EXPECT_TRUE(InTmp("backup-").empty());
  EXPECT_TRUE(log.Contains("msg=\"export db\" req.method=GET req.url=/admin/export/db/ status=200"));

  // The copy is a database of its own with the site in it.
  const std::string path = dir_ / "website.db";
  testutil::WriteFile(path, res->body);
  auto copy = stor::DB::Open(path);
  ASSERT_TRUE(copy) << copy.error().text();
  auto site = stor::site::Fetch(**copy);
  ASSERT_TRUE(site) << site.error().text();
  EXPECT_EQ(site->URL, "https://art.example");
  EXPECT_EQ(site->DestPath, dest_);

  // Two downloads in the same second take turns with the backup's name.
  auto a = std::async(std::launch::async, [&] { return Get("/admin/export/db/"); });
  auto b = std::async(std::launch::async, [&] { return Get("/admin/export/db/"); });
  EXPECT_EQ(a.get()->status, 200);
  EXPECT_EQ(b.get()->status, 200);
  EXPECT_TRUE(InTmp("backup-").empty());
}

TEST_F(ExportPagesTest, ZipLeavesOutDraftsAndPostsNotYetDue) {
  testutil::LogCapture quiet;
  const auto site = deploytest::SaveStatesSite(*db_);
  ASSERT_TRUE(renderer_->Website({.Since = {}, .Clean = true}));
  Start();
  const auto www = deploytest::DirFiles(dest_);
  for (const auto& id : {site.Draft.ID, site.Draft.Img.ID, site.Due.ID, site.Due.Img.ID}) {
    EXPECT_NE(deploytest::Without(www, {id}), www) << "the preview has the files of " << id.String();
  }
  // The feed shows the picture of its latest post, the one due tomorrow:
  // that picture goes out with the feed's page, the post's page does not.
  const std::string feed_page = "-/" + site.Feed.ID.String() + "/index.html";
  ASSERT_TRUE(www.contains(feed_page));
  EXPECT_TRUE(Has(www.at(feed_page), site.Due.Img.ID.String()));
  auto zip = Get("/admin/export/zip/");
  ASSERT_TRUE(zip);
  ASSERT_EQ(zip->status, 200) << zip->body;
  const auto out = ZipFiles(zip->body);
  EXPECT_EQ(deploytest::Digests(out), deploytest::Digests(Expected({site.Draft.ID, site.Draft.Img.ID, site.Due.ID})));
  // No page or RSS document that goes out leads to a page that stays
  // behind. (The pictures name the page of their post in their rights
  // metadata: the feed's picture names the post due tomorrow.)
  for (const auto& [name, bytes] : out) {
    if (name.ends_with(".webp")) continue;
    EXPECT_FALSE(Has(bytes, site.Draft.ID.String())) << name;
    EXPECT_FALSE(Has(bytes, site.Due.ID.String())) << name;
  }

  // Come due and published again, the post goes out.
  ASSERT_TRUE(db_->Exec("UPDATE post SET pub = unixepoch() - 60 WHERE id = ?", {site.Due.ID}));
  ASSERT_TRUE(renderer_->Website({.Since = {}, .Clean = true}));
  zip = Get("/admin/export/zip/");
  ASSERT_TRUE(zip);
  ASSERT_EQ(zip->status, 200) << zip->body;
  EXPECT_EQ(deploytest::Digests(ZipFiles(zip->body)), deploytest::Digests(Expected({site.Draft.ID, site.Draft.Img.ID})));
  EXPECT_TRUE(ZipFiles(zip->body).contains("www/-/" + site.Due.ID.String() + "/index.html"));
}

}  // namespace
}  // namespace web
