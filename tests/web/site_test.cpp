// The site settings page over HTTP: the form, its conversions, the logo,
// and when a save publishes the whole site.
#include <sys/stat.h>

#include <filesystem>

#include "stor/errors.h"
#include "stor/id.h"
#include "stor/img/img.h"
#include "stor/site/site.h"
#include "stor/tag/tag.h"
#include "stor/water/water.h"
#include "testutil/images.h"
#include "testutil/testutil.h"
#include "util/reader.h"
#include "web/fixture.h"

namespace web {
namespace {

using stor::site::Site;

// Drives the settings form through HTTP and follows each save to three places: the rows of the
// site table, the renderer's own copy of the settings, and the files under dest_. FormWith begins
// with what is stored, so a test names only the fields it changes. For a refused form, Rows is
// read before and after, and equal text means that nothing was written. Tests that look at tag
// pages publish them before Start, so that the save has existing pages to change. Files are read
// as soon as the answer arrives, so a save must have published by then.
class SitePagesTest : public ConsoleTest {
 protected:
  // The form as the settings page sends it for s.
  static httplib::MultipartFormDataItems FormOf(const Site& s) {
    // Every value goes out as text the handler has to convert back: the preview as its number, the
    // reservation as on or off, and an unset watermark as an empty string.
    return {
        Field("title", s.Title),
        Field("sub_title", s.SubTitle),
        Field("desc", s.Desc),
        Field("lang", s.Lang),
        Field("url", s.URL),
        Field("dest_path", s.DestPath),
        Field("up_limit_mb", std::to_string(s.UpLimitMB)),
        Field("header", s.Header),
        Field("footer", s.Footer),
        Field("def_creator", s.DefaultCreator),
        Field("def_copyright", s.DefaultCopyright),
        Field("def_watermark", s.DefaultWatermark.IsSet() ? s.DefaultWatermark.ID.String() : ""),
        Field("def_preview", std::to_string(s.DefaultPreview.value())),
        Field("def_rating", s.DefaultRating.String()),
        Field("tdm_reserve", s.Reserve ? "on" : "off"),
        Field("tdm_policy", s.TDMPolicy),
        Field("license", s.License),
        Field("acquire_license", s.AcquireLicense),
    };
  }
  // The stored form with the field set to value (added when missing).
  httplib::MultipartFormDataItems FormWith(std::initializer_list<std::pair<std::string, std::string>> changes) {
    // The settings are read anew on each call, so what an earlier save in the same test changed is
    // carried into the next form.
    auto form = FormOf(Stored());
    for (const auto& [name, value] : changes) {
      // Replacing the value in place keeps one part for each name. Names FormOf does not send,
      // such as del_logo, are appended instead.
      auto it = std::find_if(form.begin(), form.end(), [&](const auto& f) { return f.name == name; });
      if (it != form.end()) it->content = value;
      else form.push_back(Field(name, value));
    }
    return form;
  }
  Site Stored() {
    auto s = stor::site::Fetch(*db_);
    // The message is evaluated only when the check fails, so error() is not called on a result
    // that holds a value.
    EXPECT_TRUE(s) << s.error().text();
    // EXPECT does not leave the function, so a failed fetch needs a value to return; the caller
    // then goes on with default settings.
    return s ? *s : Site();
  }
  // Every row of the settings table, for telling whether anything changed.
  std::string Rows() {
    std::string out;
    // The fixed order lets two readings be compared as plain strings.
    auto rows = db_->Query("SELECT name, value FROM site ORDER BY name");
    EXPECT_TRUE(rows);
    while (rows->Next()) {
      std::string name, value;
      EXPECT_TRUE(rows->Scan(name, value));
      out += name + "=" + value + "\n";
    }
    return out;
  }
  std::int64_t ImgRows() {
    // Starting at -1 keeps a query that leaves n untouched from looking like an empty table.
    std::int64_t n = -1;
    EXPECT_TRUE(db_->QueryRow("SELECT count(*) FROM img").Scan(n));
    return n;
  }
  // Stores a tag and publishes it; returns its page's file.
  std::string PublishedTag(const std::string& name) {
    stor::tag::Tag t;
    t.ID = stor::NewID();
    t.Name = name;
    // The tag is committed before the pass below, so that the pass finds it in the database.
    auto tx = db_->Begin();
    EXPECT_TRUE(tx);
    EXPECT_TRUE(t.Save(*tx));
    EXPECT_TRUE(tx->Commit());
    render::Options full;
    full.Clean = true;
    EXPECT_TRUE(renderer_->Website(full));
    // A tag's page lies under its ID and not its name, so the path stays valid when the tag is
    // renamed or deleted.
    return dest_ + "/-/" + t.ID.String() + "/index.html";
  }
  static std::string Png(int w, int h) { return testutil::SaveAs(testutil::Photo(w, h), ".png"); }
};

TEST_F(SitePagesTest, OnlyTheUploadLimitChangedPublishesNothing) {
  testutil::LogCapture log;
  Start();
  // The file's time is taken after Start, so that writes made while starting are not counted
  // against the save.
  struct stat before{};
  ASSERT_EQ(::stat((dest_ + "/theme.css").c_str(), &before), 0);

  // The spaces around the number have to be trimmed before it is parsed.
  auto res = Post("/admin/site/save/", FormWith({{"up_limit_mb", " 40 "}}));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302) << res->body;
  EXPECT_EQ(res->get_header_value("Location"), "/admin/site/config/?saved");
  EXPECT_EQ(Stored().UpLimitMB, 40);
  // The renderer holds settings of its own, which must follow the save even when no page is
  // written.
  EXPECT_EQ(renderer_->Site().UpLimitMB, 40);
  EXPECT_TRUE(log.Contains("msg=\"site save\""));
  EXPECT_FALSE(log.Contains("Rendering...")) << log.text();
  struct stat after{};
  ASSERT_EQ(::stat((dest_ + "/theme.css").c_str(), &after), 0);
  // The time is kept in two fields, and both must match: a rewrite in another second could happen
  // to share the nanoseconds.
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

  auto page = Get("/admin/site/config/?saved");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("Save Successful!"), std::string::npos);
  EXPECT_NE(page->body.find("name=\"up_limit_mb\" min=\"1\" max=\"999999\" step=\"1\" value=\"40\""), std::string::npos);
  EXPECT_NE(page->body.find("<body class=\"config\">"), std::string::npos);
  EXPECT_NE(page->body.find("<a href=\"/admin/site/config/\" class=\"active\">Site</a>"), std::string::npos);
  // The notice hangs on the saved query alone, so the same page without it does not show the
  // message.
  EXPECT_EQ(Get("/admin/site/config/")->body.find("Save Successful!"), std::string::npos);
}

TEST_F(SitePagesTest, FooterChangePublishesEveryPageAndCleans) {
  testutil::LogCapture log;
  // Each call runs a full pass, so all three pages are on disk before the server starts.
  const std::string ink = PublishedTag("Ink");
  const std::string clay = PublishedTag("Clay");
  // A tag deleted without a pass of its own: the cleaning takes its page.
  const std::string gone = PublishedTag("Gone");
  // Deleting by SQL goes past the handlers, which leaves the page on disk for the save to clean
  // away.
  ASSERT_TRUE(db_->Exec("DELETE FROM tag WHERE name = 'Gone'"));
  testutil::WriteFile(dest_ + "/stray.txt", "left by hand");
  Start();

  auto res = Post("/admin/site/save/", FormWith({{"footer", "\n  Made with **care**  \n"}}));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302) << res->body;
  // Only the outer white space is trimmed. The Markdown is stored as typed and becomes HTML when a
  // page is written.
  EXPECT_EQ(Stored().Footer, "Made with **care**");
  // Neither tag was touched by the form, so the new footer can reach these pages only through a
  // pass over the whole site.
  for (const auto& page : {ink, clay}) {
    EXPECT_NE(testutil::ReadFile(page).find("Made with <strong>care</strong>"), std::string::npos) << page;
  }
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_EQ(testutil::ReadFile(dest_ + "/stray.txt"), "left by hand") << "not the site's to remove";
  EXPECT_TRUE(log.Contains("Rendering...")) << log.text();
}

// The reservation against text and data mining: on by default, the form
// turns it off with a full pass that takes its files away, and the preview
// sends its header only while it is on, as the host files would.
TEST_F(SitePagesTest, ReservationOffTakesItsFilesAndThePreviewHeaderAway) {
  testutil::LogCapture quiet;
  Start();
  auto reserved = PreviewGet("/-/");
  ASSERT_TRUE(reserved);
  EXPECT_EQ(reserved->get_header_value("X-Robots-Tag"), "noai, noimageai");
  EXPECT_EQ(reserved->get_header_value("tdm-reservation"), "1");
  // The export puts _headers in place. Without it there would be no file whose removal could be
  // checked after the save.
  ASSERT_EQ(Post("/admin/export/gen/", {Field("dest_path", dest_)})->status, 302);
  EXPECT_TRUE(std::filesystem::exists(dest_ + "/_headers"));

  auto res = Post("/admin/site/save/", FormWith({{"tdm_reserve", "off"}, {"tdm_policy", " https://art.example/p "}}));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302) << res->body;
  EXPECT_FALSE(Stored().Reserve);
  // The policy is trimmed and stored even though the same form turns the reservation off.
  EXPECT_EQ(Stored().TDMPolicy, "https://art.example/p");
  EXPECT_FALSE(std::filesystem::exists(dest_ + "/_headers"));
  auto open = PreviewGet("/-/");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->status, 200);
  EXPECT_FALSE(open->has_header("X-Robots-Tag"));
  EXPECT_FALSE(open->has_header("tdm-reservation"));

  // Read after the accepted save, so the refused form is compared with the settings as they now
  // stand.
  const std::string rows = Rows();
  // A word other than on or off is refused and not taken for off.
  auto bad = Post("/admin/site/save/", FormWith({{"tdm_reserve", "maybe"}}));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(Rows(), rows);
}

TEST_F(SitePagesTest, FieldsAndDefaultsAreStored) {
  testutil::LogCapture quiet;
  // The watermark is put straight into the database before Start, so that the form has an ID to
  // choose as its default.
  stor::water::Water mark;
  mark.ID = stor::NewID();
  mark.Name = "Signature & co";
  {
    util::MemReader r(Png(40, 20));
    util::Context ctx;
    ASSERT_TRUE(mark.Img.ImgInput(ctx, "image/png", r));
    auto tx = db_->Begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(mark.Save(*tx));
    ASSERT_TRUE(tx->Commit());
  }
  Start();
  // The preview is given by name here, while FormOf sends its number; the form takes either. The
  // blanks around title, creator, watermark ID and preview must all be trimmed.
  auto res = Post("/admin/site/save/", FormWith({{"title", "  Studio  "},
                                                 {"def_creator", " Ann "},
                                                 {"def_copyright", "CC BY"},
                                                 {"def_watermark", " " + mark.ID.String() + " "},
                                                 {"def_preview", " teaser "},
                                                 {"def_rating", "adult"}}));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 302) << res->body;
  Site s = Stored();
  EXPECT_EQ(s.Title, "Studio");
  EXPECT_EQ(s.DefaultCreator, "Ann");
  EXPECT_EQ(s.DefaultCopyright, "CC BY");
  EXPECT_EQ(s.DefaultWatermark.ID, mark.ID);
  EXPECT_EQ(s.DefaultPreview, opt::imgvar::ImgVar::Teaser);
  EXPECT_TRUE(s.DefaultRating.IsAdult());

  auto page = Get("/admin/site/config/");
  ASSERT_TRUE(page);
  const std::string& body = page->body;
  // The ampersand in the name must arrive escaped, and the stored watermark must be the one
  // preselected.
  EXPECT_NE(body.find("<option value=\"" + mark.ID.String() + "\" selected>Signature &amp; co</option>"),
            std::string::npos);
  EXPECT_NE(body.find("<option value=\"3\" selected>teaser</option>"), std::string::npos);
  EXPECT_NE(body.find("value=\"adult\" checked> &#x1F51E; Adults only (Confirm 18+ age)"), std::string::npos);
  // The closing bracket directly after the value shows that General is not checked beside the
  // adult choice.
  EXPECT_NE(body.find("value=\"general\"> General"), std::string::npos);
  EXPECT_NE(body.find("value=\"Studio\""), std::string::npos);

  // Blank choices fall back to no watermark, the normal preview and a
  // general rating.
  ASSERT_EQ(Post("/admin/site/save/", FormWith({{"def_watermark", " "}, {"def_preview", "  "}, {"def_rating", ""}}))->status,
            302);
  s = Stored();
  EXPECT_FALSE(s.DefaultWatermark.IsSet());
  EXPECT_EQ(s.DefaultPreview, opt::imgvar::ImgVar::Normal);
  EXPECT_FALSE(s.DefaultRating.IsAdult());
  // The option with the empty value is the selected one once no watermark is set.
  EXPECT_NE(Get("/admin/site/config/")->body.find("<option value=\"\" selected>--No Watermark--</option>"),
            std::string::npos);
}

TEST_F(SitePagesTest, BadFieldsChangeNothing) {
  testutil::LogCapture quiet;
  Start();
  // Taken once before the loop, because no case may change the table; each one is compared with
  // this same text.
  const std::string rows = Rows();
  struct Case {
    const char* field;
    const char* value;
    int status;
    std::string body;  // the start of the body
  };
  // Most rows fail while a single field is converted. The last two convert well, and the settings
  // as a whole then fail validation, which lists the field by name. The twenty nines, about 1e20,
  // exceed even a 64-bit integer, whose limit is about 9.2e18. A preview of 7 is a readable number
  // but no variant, while blurry is neither a name nor a number.
  const Case cases[] = {
      {"up_limit_mb", "ten", 400, "could not parse upload limit: parsing \"ten\": invalid syntax\n"},
      {"up_limit_mb", "", 400, "could not parse upload limit: parsing \"\": invalid syntax\n"},
      {"up_limit_mb", "99999999999999999999", 400, "could not parse upload limit: parsing \"99999999999999999999\": value out of range\n"},
      {"def_watermark", "abc", 400, "default watermark id: abc: invalid ID not 15 upper-case base32 characters\n"},
      {"def_preview", "blurry", 400, "parsing site default preview: could not parse image variant `blurry` as number"},
      {"def_preview", "7", 400, "parsing site default preview: not a valid image variant: 7\n"},
      {"def_rating", "teen", 400, "parsing site default rating: could not parse rating `teen` as a number"},
      {"up_limit_mb", "0", 400, "site validation errors:\n\t[site.up_limit_mb]: site upload limit must be greater than 0\n"},
      {"url", "ftp://art.example", 400, "site validation errors:\n\t[site.url]: site URL must start with http:// or https://\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + "=" + c.value);
    // The title changes too: nothing of the form may be stored.
    auto res = Post("/admin/site/save/", FormWith({{"title", "Changed"}, {c.field, c.value}}));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    // Only the start is compared, since some rows above give just the first part of the message.
    EXPECT_TRUE(res->body.starts_with(c.body)) << res->body;
    EXPECT_EQ(Rows(), rows);
    // The renderer's copy must keep the old title too, not only the table.
    EXPECT_EQ(renderer_->Site().Title, "My Website");
  }
}

TEST_F(SitePagesTest, LogoUploadShowAndDelete) {
  testutil::LogCapture quiet;
  const std::string ink = PublishedTag("Ink");
  Start();
  // The lambda is called on the spot, so the file part can be added to the form inside the
  // argument.
  auto up = Post("/admin/site/save/", [&] {
    auto form = FormWith({});
    // The upper-case extension must be accepted as well.
    form.push_back(FilePart("logo", Png(300, 150), "logo.PNG"));
    return form;
  }());
  ASSERT_TRUE(up);
  ASSERT_EQ(up->status, 302) << up->body;
  auto logo = stor::img::FetchLogo(*db_);
  ASSERT_TRUE(logo) << logo.error().text();
  EXPECT_EQ(logo->X, 300);
  EXPECT_TRUE(renderer_->Site().HasLogo());
  // A new logo changes every page: the icons are published and linked.
  const std::string id = logo->ID.String();
  EXPECT_NE(testutil::ReadFile(ink).find(id), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dest_ + logo->Favicon()->Path()));

  auto page = Get("/admin/site/config/");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("<figure class=\"logo\"><img"), std::string::npos);
  EXPECT_NE(page->body.find("height=\"160\""), std::string::npos);
  // The 300 by 150 logo keeps its shape when shown: 320 * 150 / 300 = 160.
  EXPECT_NE(page->body.find("width=\"320\""), std::string::npos);

  // The deletion and the settings share one transaction: settings that do
  // not validate keep the logo.
  auto refused = Post("/admin/site/save/", FormWith({{"del_logo", "on"}, {"title", " "}}));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_TRUE(stor::img::FetchLogo(*db_));

  auto del = Post("/admin/site/save/", FormWith({{"del_logo", "on"}}));
  ASSERT_TRUE(del);
  ASSERT_EQ(del->status, 302) << del->body;
  auto gone = stor::img::FetchLogo(*db_);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(util::Is(gone.error(), stor::ErrNotFound));
  // The picture's row must go as well, not just the site's reference to it.
  EXPECT_EQ(ImgRows(), 0);
  EXPECT_FALSE(renderer_->Site().HasLogo());
  // Pages stop pointing at the deleted logo and its files leave the site.
  EXPECT_EQ(testutil::ReadFile(ink).find(id), std::string::npos);
  // The copy fetched before the deletion still knows the path the icon was published under.
  EXPECT_FALSE(std::filesystem::exists(dest_ + logo->Favicon()->Path()));
  EXPECT_EQ(Get("/admin/site/config/")->body.find("<figure class=\"logo\">"), std::string::npos);
}

TEST_F(SitePagesTest, LogoLimitIsTheSubmittedOne) {
  testutil::LogCapture quiet;
  Start();
  const std::string rows = Rows();
  // Within the stored 25 MB, past the 1 MB submitted with it.
  auto form = FormWith({{"up_limit_mb", "1"}, {"title", "Changed"}});
  // One byte over: a megabyte counts as 1,000,000 bytes here, not 1,048,576. Both sizes round to
  // 1.00 MB, so only the byte counts in the message tell them apart.
  form.push_back(FilePart("logo", std::string(1'000'001, 'x'), "big.png"));
  auto res = Post("/admin/site/save/", form);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body, "logo size exceeds the 1.00 MB (1000000 bytes) limit: 1.00 MB (1000001 bytes)\n");
  // The new title and the lower limit came in the same form, and neither may be stored.
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(ImgRows(), 0);

  // A logo that is not a picture fails its input and stores nothing.
  auto junk = FormWith({{"title", "Changed"}});
  junk.push_back(FilePart("logo", "not a picture", "logo.png"));
  res = Post("/admin/site/save/", junk);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_TRUE(res->body.starts_with("error while inputting logo: ")) << res->body;
  EXPECT_EQ(Rows(), rows);
}

}  // namespace
}  // namespace web
