// A post body through the site's Markdown (site links looked up in a real
// database, rendered, sanitised): it never fails, and sanitising its output
// again changes nothing. Site links to the posts made here appear in the
// seeds as "AAAAAAAAAAAAAA2" to "AAAAAAAAAAAAAA4".
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "check.h"
#include "embedded/migrations.h"
#include "funcs/mark/mark.h"
#include "sanitize/sanitize.h"
#include "stor/migrate/migrate.h"
#include "stor/post/post.h"
#include "util/log/log.h"

namespace {

std::unique_ptr<stor::DB> db;

void Setup() {
  // Lookups of unknown IDs log at error level; a level above it keeps the run quiet.
  util::log::SetLevel(static_cast<util::log::Level>(16));
  const auto dir = std::filesystem::temp_directory_path() / ("fuzz-markdown-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto opened = stor::DB::Open((dir / "site.db").string());
  fuzz::Check(opened.has_value(), "open database");
  db = std::move(*opened);
  fuzz::Check(stor::migrate::Update(*db, embedded::migrations(), stor::migrate::BackupFirst::No).has_value(),
              "migrate database");
  auto tx = db->Begin();
  fuzz::Check(tx.has_value(), "begin");
  const char* ids[] = {"AAAAAAAAAAAAAA2", "AAAAAAAAAAAAAA3", "AAAAAAAAAAAAAA4"};
  for (int i = 0; i < 3; ++i) {
    stor::post::Post p;
    p.ID = stor::ID(ids[i]);
    p.Name = "Post \"" + std::to_string(i) + "\" <b>";
    p.CW = i == 1 ? "spiders" : "";
    p.Caption = "*caption* [link](https://example.org)";
    fuzz::Check(p.Save(*tx).has_value(), "save post");
  }
  fuzz::Check(tx->Commit().has_value(), "commit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!db) Setup();
  std::vector<funcs::mark::Arg> args = {std::string(reinterpret_cast<const char*>(data), size)};
  const std::string html = funcs::mark::Convert(*db, args).html;
  fuzz::Check(sanitize::Sanitize(html) == html, "sanitised output is not a fixed point");
  return 0;
}
