/*
 * Fills a new or emptied site with first content. Bootstrap asks the database whether each item's
 * link is taken, builds the missing ones in memory and hands them to SaveAll, which writes them in
 * one transaction. The robots text is put together afresh from the embedded crawler list on each
 * call to RobotsText. An empty optional stands for an item that already exists, from the check
 * through to the save.
 */
#include "cmd/plinthwick/bootstrap.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "embedded/firstrun.h"
#include "stor/file/file.h"
#include "stor/post/post.h"
#include "util/cleanup.h"
#include "util/context.h"
#include "util/defer.h"
#include "util/log/log.h"
#include "util/reader.h"
#include "util/strings.h"

namespace cmd {

namespace {

// The crawler names of the embedded list and its header's source, revision
// and licence lines.
struct CrawlerList {
  // Kept with their leading "#", so RobotsText can copy them out as comments.
  std::vector<std::string> header;
  std::vector<std::string> names;
};

CrawlerList ReadCrawlers() {
  CrawlerList list;
  // A list that cannot be opened reads as empty text and gives empty vectors, not an error.
  std::string_view text = embedded::firstrun().Open("ai-crawlers.txt").value_or("");
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = util::TrimSpace(text.substr(0, end));
    // A last line without a newline empties the text, which ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty()) continue;
    if (line.front() == '#') {
      // The first line titles the list file itself; the rest name its origin.
      if (line.starts_with("# Source") || line.starts_with("# Revision") || line.starts_with("# License")) {
        list.header.emplace_back(line);
      }
      continue;
    }
    list.names.emplace_back(line);
  }
  // Names that differ only in case keep the order they have in the list.
  std::stable_sort(list.names.begin(), list.names.end(),
                   [](const std::string& a, const std::string& b) { return util::ToLower(a) < util::ToLower(b); });
  return list;
}

// Expects a query that yields one count; what only names the link in the error text.
util::Result<bool> Exists(stor::DB& db, const char* sql, const char* what) {
  std::int64_t n = 0;
  if (auto st = db.QueryRow(sql).Scan(n); !st) {
    return util::Fail(util::Wrap(st.error(), std::string("bootstrap check if ") + what + " exists"));
  }
  return n > 0;
}

// Saves the robots file and the home page, whichever is present, in one
// transaction.
util::Status SaveAll(stor::DB& db, std::optional<stor::file::File>& robots,
                     std::optional<stor::post::Post>& home) {
  auto tx = db.Begin();
  if (!tx) return util::Fail(util::Wrap(tx.error(), "failed to start transaction to bootstrap"));
  // Each TRY below may return early, and the deferred rollback then undoes a robots file already
  // saved. The flag is set only after Commit succeeds, so a failed commit is rolled back too.
  bool committed = false;
  util::Defer rollback([&] {
    if (!committed) util::LogErr([&] { return tx->Rollback(); }, "failed to roolback bootstrap");
  });
  if (robots) TRY(robots->Save(*tx));
  if (home) TRY(home->Save(*tx));
  TRY(util::Wrap(tx->Commit(), "failed to commit transaction to bootstrap"));
  committed = true;
  return {};
}

}  // namespace

std::string RobotsText() {
  const CrawlerList list = ReadCrawlers();
  std::string out = "# Block Known AI training crawlers\n";
  for (const auto& h : list.header) out += h + "\n";
  for (const auto& name : list.names) out += "User-agent: " + name + "\n";
  // The "User-agent" lines stand together, so this one "Disallow: /" applies to the whole group.
  // The blank line starts the group for other crawlers.
  out += "Disallow: /\n\n# Disallow /admin/ just in case\nUser-agent: *\nDisallow: /admin/\n";
  return out;
}

std::string WelcomeBody() {
  return "Welcome!\n"
         "\n"
         "This home page was built with [Plinthwick](https://plinthwick.example)!\n"
         "\n"
         "If you are running **Plinthwick** locally, you can edit this page by using\n"
         "the [admin console](/admin/).\n";
}

util::Result<bool> Bootstrap(stor::DB& db) {
  std::optional<stor::file::File> robots;
  if (!TRY(Exists(db, "SELECT count(id) FROM item WHERE link='/robots.txt'", "/robots.txt"))) {
    util::log::Info("Creating /robots.txt file...");
    robots.emplace();
    robots->ID = stor::NewID();
    robots->Link = "/robots.txt";
    util::Context ctx;
    util::MemReader r(RobotsText());
    // The content is read in before SaveAll opens its transaction, so a failure here returns with
    // nothing saved.
    TRY(robots->Input(ctx, "text/plain", r));
  }

  std::optional<stor::post::Post> home;
  if (!TRY(Exists(db, "SELECT count(id) FROM item WHERE link IN ('/', '/index.html', '/index.htm')", "/"))) {
    util::log::Info("Creating home page...");
    home.emplace();
    home->ID = stor::NewID();
    home->Link = std::string("/");  // a literal of one character trips a false GCC 12 warning
    home->Name = "Welcome to my Website!";
    home->Body = WelcomeBody();
  }

  // With nothing missing, no transaction is started.
  if (!robots && !home) return false;
  TRY(SaveAll(db, robots, home));
  return true;
}

}  // namespace cmd
