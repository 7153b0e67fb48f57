// The watermark section over HTTP: uploads from the list page, placement
// edits, downloads, deletion and the error answers.
#include <filesystem>
#include <functional>

#include "img/wtrconf.h"
#include "stor/errors.h"
#include "stor/id.h"
#include "stor/img/img.h"
#include "stor/water/water.h"
#include "testutil/images.h"
#include "testutil/testutil.h"
#include "web/fixture.h"

namespace web {
namespace {

namespace fs = std::filesystem;

// Follows watermarks through the console: uploaded from the list page, placed by the edit form,
// downloaded and deleted. Upload creates one over HTTP and reads its ID from the redirect, Fetch
// then looks at the stored record, and Form builds the fields of a placement. The tests compare
// the answers with both the database and the files under dest_. The error test ends by checking
// that its one good watermark is still as it was uploaded.
class WaterPagesTest : public ConsoleTest {
 protected:
  static std::string PNG(int w, int h) { return testutil::SaveAs(testutil::Photo(w, h, 4), ".png"); }

  // Uploads a picture from the list page and gives the new watermark's ID.
  std::string Upload(const std::string& filename, int w = 400, int h = 200) {
    // No name and no placement are sent, so both have to come from the handler.
    auto res = Post("/admin/water/save/", {FilePart("data", PNG(w, h), filename)});
    EXPECT_TRUE(res);
    // EXPECT lets the function go on, so it must return before a missing answer is dereferenced.
    if (!res) return "";
    EXPECT_EQ(res->status, 302) << res->body;
    const std::string loc = res->get_header_value("Location");
    const std::string prefix = "/admin/water/view/";
    EXPECT_TRUE(loc.starts_with(prefix) && loc.ends_with("/?saved")) << loc;
    // The prefix has 18 characters and the ID 15, so a usable location is longer than 33. A
    // shorter one yields an empty string, which callers can catch by checking for 15 characters.
    return loc.size() > prefix.size() + 15 ? loc.substr(prefix.size(), 15) : "";
  }

  stor::water::Water Fetch(const std::string& id) {
    auto w = stor::water::FetchByID(*db_, stor::ID(id));
    EXPECT_TRUE(w) << w.error().text();
    // A failed lookup is recorded, and the test goes on with an empty watermark instead of
    // dereferencing the error.
    return w ? *w : stor::water::Water{};
  }

  // The edit form with a placement.
  static httplib::MultipartFormDataItems Form(const std::string& name, const std::string& scale,
                                              const std::string& angle = "0", const std::string& trans = "0",
                                              const std::string& posx = "0", const std::string& posy = "0") {
    // The values stay text, so the error cases can also send something that is no number.
    // Everything after the scale defaults to 0, so a case spells out fields only up to the one it
    // is about.
    return {Field("name", name),   Field("scale", scale), Field("angle", angle),
            Field("trans", trans), Field("posx", posx),   Field("posy", posy)};
  }
};

TEST_F(WaterPagesTest, UploadEditDelete) {
  testutil::LogCapture log;
  Start();
  const std::string id = Upload("logo.png");
  ASSERT_EQ(id.size(), 15u);
  EXPECT_TRUE(log.Contains("msg=\"watermark save\""));
  auto w = Fetch(id);
  EXPECT_EQ(w.Name, "logo");
  ASSERT_TRUE(w.Img.WaterConf);
  // An upload without placement fields gets full size and zeros for the rest.
  EXPECT_EQ(*w.Img.WaterConf, (::img::WtrConf{.X = 0, .Y = 0, .Scale = 100, .Angle = 0, .Trans = 0}));
  EXPECT_EQ(w.Img.X, 400);
  EXPECT_EQ(w.Img.Y, 200);
  // A PNG was sent, but the picture is kept as WebP.
  EXPECT_EQ(w.Img.Mime, "image/webp");
  // The picture is published like every stored picture.
  const auto published = w.Img.Links().Slice();
  // An empty list would let both loops over it, here and after the deletion, pass without checking
  // a file.
  ASSERT_FALSE(published.empty());
  for (const auto& l : published) EXPECT_TRUE(fs::exists(dest_ + l->Path())) << l->Path();

  auto view = Get("/admin/water/view/" + id + "/?saved");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->status, 200);
  EXPECT_TRUE(Has(view->body, "Save Successful!"));
  EXPECT_TRUE(Has(view->body, "<dt>Resolution</dt><dd>400x200</dd>"));
  EXPECT_TRUE(Has(view->body, "<img src=\"/admin/water/dl/" + id + "/\" width=\"400\" height=\"200\""));
  EXPECT_TRUE(Has(view->body, "scale 100 %, angle 0&deg;, transparency 0 %, position X 0 %, position Y 0 %"));

  auto list = Get("/admin/water/list/");
  ASSERT_TRUE(list);
  EXPECT_TRUE(Has(list->body, "<a href=\"/admin/water/view/" + id + "/\">logo</a>"));
  EXPECT_TRUE(Has(list->body, "width=\"160\""));

  // In the order of Form this is scale 50, angle 45, transparency 12.5, X -20 and Y 30.25. The two
  // fractions have exact binary forms, so the stored numbers can be compared with ==.
  auto saved = Post("/admin/water/save/" + id + "/", Form(" Signature ", "50", "45", "12.5", "-20", "30.25"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 302) << saved->body;
  EXPECT_EQ(saved->get_header_value("Location"), "/admin/water/view/" + id + "/?saved");
  w = Fetch(id);
  EXPECT_EQ(w.Name, "Signature");
  ASSERT_TRUE(w.Img.WaterConf);
  EXPECT_EQ(*w.Img.WaterConf, (::img::WtrConf{.X = -20, .Y = 30.25f, .Scale = 50, .Angle = 45, .Trans = 12.5f}));
  EXPECT_EQ(w.Img.X, 400);  // no upload: the picture stays

  auto edit = Get("/admin/water/edit/" + id + "/");
  ASSERT_TRUE(edit);
  EXPECT_TRUE(Has(edit->body, "action=\"/admin/water/save/" + id + "/\""));
  EXPECT_TRUE(Has(edit->body, "name=\"trans\" min=\"0\" max=\"100\" step=\"0.5\" value=\"12.5\""));
  // 30.25 is no multiple of the field's step of 0.5, yet it comes back as it was sent, without
  // rounding.
  EXPECT_TRUE(Has(edit->body, "name=\"posy\" min=\"-100\" max=\"100\" step=\"0.5\" value=\"30.25\""));

  auto confirm = Get("/admin/water/delete/" + id + "/");
  ASSERT_TRUE(confirm);
  EXPECT_TRUE(Has(confirm->body, "action=\"/admin/water/delete/" + id + "/\""));
  auto del = Post("/admin/water/delete/" + id + "/", {});
  ASSERT_TRUE(del);
  EXPECT_EQ(del->status, 302);
  EXPECT_EQ(del->get_header_value("Location"), "/admin/water/list/?deleted");
  auto gone = stor::water::FetchByID(*db_, stor::ID(id));
  ASSERT_FALSE(gone);
  EXPECT_TRUE(util::Is(gone.error(), stor::ErrNotFound));
  // The local copy still holds the picture's ID, which shows that the picture was deleted along
  // with the watermark.
  EXPECT_FALSE(stor::img::FetchByID(*db_, w.Img.ID));
  // The paths were collected before the deletion, since the record can no longer be fetched to ask
  // for them.
  for (const auto& l : published) EXPECT_FALSE(fs::exists(dest_ + l->Path())) << l->Path();
  auto after = Get("/admin/water/list/?deleted");
  ASSERT_TRUE(after);
  EXPECT_TRUE(Has(after->body, "Delete Successful!"));
  EXPECT_TRUE(Has(after->body, "No watermarks yet!"));
}

TEST_F(WaterPagesTest, NamesFromFiles) {
  testutil::LogCapture quiet;
  Start();
  // Only the last extension is cut off, so a dot within the name survives.
  EXPECT_EQ(Fetch(Upload("sig.final.png")).Name, "sig.final");
  EXPECT_EQ(Fetch(Upload("mark")).Name, "mark");  // typed from the part's header
  // A typed name wins over the file's.
  auto res = Post("/admin/water/save/", {Field("name", "Typed"), FilePart("data", PNG(50, 50), "file.png")});
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 302) << res->body;
  // 18 is the length of /admin/water/view/ and 15 that of an ID.
  EXPECT_EQ(Fetch(res->get_header_value("Location").substr(18, 15)).Name, "Typed");
}

TEST_F(WaterPagesTest, Download) {
  testutil::LogCapture quiet;
  Start();
  const std::string id = Upload("logo.png");
  ASSERT_EQ(id.size(), 15u);
  // The raw query changes only the disposition; the type, file name and content are the same for
  // both.
  for (const auto& [query, disposition] : {std::pair{"?raw", "attachment"}, std::pair{"", "inline"}}) {
    SCOPED_TRACE(query);
    auto dl = Get("/admin/water/dl/" + id + "/" + query);
    ASSERT_TRUE(dl);
    EXPECT_EQ(dl->status, 200);
    EXPECT_EQ(dl->get_header_value("Content-Type"), "image/webp");
    // The file name joins the watermark's name with the extension of the stored format, not of the
    // uploaded PNG.
    EXPECT_EQ(dl->get_header_value("Content-Disposition"), std::string(disposition) + "; filename*=UTF-8''logo.webp");
    EXPECT_TRUE(dl->body.starts_with("RIFF"));
    // A WebP file opens with RIFF and a four-byte size, so its own mark starts at byte 8.
    EXPECT_EQ(dl->body.substr(8, 4), "WEBP");
  }
}

TEST_F(WaterPagesTest, ErrorAnswers) {
  testutil::LogCapture log;
  Start();
  // The refused edits need a watermark that exists; otherwise they would end at the unknown ID
  // with 404.
  const std::string id = Upload("logo.png");
  ASSERT_EQ(id.size(), 15u);
  const std::string save = "/admin/water/save/" + id + "/";
  const std::string missing = stor::NewID().String();
  // Each placement case spoils one field and leaves the others readable, so the message must name
  // that very field. Text that does not parse gives 400, while a scale of 500 parses, fails
  // validation and gives 500. The 1e99 would fit a double but not a float, which ends near 3.4e38,
  // hence out of range.
  ExpectErrors({
      {"malformed id", [&] { return Get("/admin/water/view/abc/"); }, 400,
       "id: abc: invalid ID not 15 upper-case base32 characters\n"},
      {"unknown id", [&] { return Get("/admin/water/view/" + missing + "/"); }, 404, "id " + missing},
      {"unknown id to download", [&] { return Get("/admin/water/dl/" + missing + "/"); }, 404, "id " + missing},
      {"unknown id to save", [&] { return Post("/admin/water/save/" + missing + "/", Form("x", "1")); }, 404,
       "id " + missing},
      {"unknown id to delete", [&] { return Post("/admin/water/delete/" + missing + "/", {}); }, 404, "id " + missing},
      {"post to the list", [&] { return Post("/admin/water/list/", {}); }, 405, "Method Not Allowed"},
      {"malformed form", [&] { return Client().Post(save, "garbage", "multipart/form-data; boundary=x"); }, 400,
       "issue parsing multipart form data: "},
      {"scale not a number", [&] { return Post(save, Form("logo", "big")); }, 400,
       "issue parsing scale as a number: parsing \"big\": invalid syntax\n"},
      {"angle not a number", [&] { return Post(save, Form("logo", "50", "")); }, 400,
       "issue parsing angle as a number: parsing \"\": invalid syntax\n"},
      {"transparency not a number", [&] { return Post(save, Form("logo", "50", "0", "5%")); }, 400,
       "issue parsing transparency as a number: parsing \"5%\": invalid syntax\n"},
      {"position X not a number", [&] { return Post(save, Form("logo", "50", "0", "0", "1e99")); }, 400,
       "issue parsing position X as a number: parsing \"1e99\": value out of range\n"},
      {"position Y not a number", [&] { return Post(save, Form("logo", "50", "0", "0", "0", "y")); }, 400,
       "issue parsing position Y as a number: parsing \"y\": invalid syntax\n"},
      {"scale out of range", [&] { return Post(save, Form("logo", "500")); }, 500,
       "watermark validation errors:\n\t[water.scale]"},
      {"new watermark without picture or name", [&] { return Post("/admin/water/save/", {Field("name", "")}); },
       500, "water: failed to create new: "},
      {"upload that is no picture",
       [&] { return Post("/admin/water/save/", {FilePart("data", "not a picture", "bad.png")}); }, 400,
       "error while inputting data: "},
  });
  EXPECT_TRUE(log.Contains("req.url=" + save + " status=400"));
  // The refused forms changed nothing.
  auto all = stor::water::FetchList(*db_);
  ASSERT_TRUE(all);
  // One row means that neither of the refused uploads left a watermark behind.
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front().Name, "logo");
  // The placement is still the default an upload gets, so no part of a refused edit was stored.
  EXPECT_EQ(all->front().Img.WaterConf, ::img::WtrConf::Default());
}

}  // namespace
}  // namespace web
