// A post body through the site's Markdown: parse, resolve site links in a
// real database, render and sanitise, beside the bare render of the same
// text by the Markdown library. The ratio between the two is the price of
// site links and sanitising.
//
// Then the hostile shapes of the Markdown tests through each way into the
// parser (the site's Markdown, bare and sanitised, the simple dialect, the
// teaser) at 64 KB, 256 KB and 1 MB. The "per_byte" counter (seconds per
// input byte) stays flat across the sizes when the time is linear.
#include <benchmark/benchmark.h>
#include <cmark-gfm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "embedded/migrations.h"
#include "funcs/mark/mark.h"
#include "mark/hostile_corpus.h"
#include "mark/mark.h"
#include "mark/simple/simple.h"
#include "stor/migrate/migrate.h"
#include "stor/post/post.h"

namespace {

namespace fs = std::filesystem;

struct Site {
  fs::path dir;
  std::unique_ptr<stor::DB> db;
  std::string body;

  Site() {
    dir = fs::temp_directory_path() / ("bench-markdown-" + std::to_string(getpid()));
    fs::create_directories(dir);
    auto opened = stor::DB::Open((dir / "site.db").string());
    if (!opened) throw std::runtime_error(opened.error().text());
    db = std::move(*opened);
    if (auto v = stor::migrate::Update(*db, embedded::migrations(), stor::migrate::BackupFirst::No); !v) {
      throw std::runtime_error(v.error().text());
    }
    // Twenty posts to link to, and a body of about 20 KB that links to each
    // once, between paragraphs with emphasis, lists and some raw HTML.
    std::vector<stor::ID> ids;
    auto tx = db->Begin();
    if (!tx) throw std::runtime_error(tx.error().text());
    for (int i = 0; i < 20; ++i) {
      stor::post::Post p;
      p.ID = stor::NewID();
      p.Name = "Work number " + std::to_string(i);
      if (auto st = p.Save(*tx); !st) throw std::runtime_error(st.error().text());
      ids.push_back(p.ID);
    }
    if (auto st = tx->Commit(); !st) throw std::runtime_error(st.error().text());
    for (int i = 0; body.size() < 20'000; ++i) {
      body += "## Part " + std::to_string(i) + "\n\n";
      body += "Some *emphasis* and **strong** text with \"quotes\" -- and a [link to a work](" +
              ids[i % ids.size()].String() + ") in a sentence that runs on for a while, as prose does.\n\n";
      body += "- a list item\n- another with `code`\n\n";
      body += "<div class=\"note\"><span>raw <b>HTML</b></span></div>\n\n";
      body += "A paragraph with https://example.org/address and more words to read through here.\n\n";
    }
  }
  ~Site() {
    db.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Site& TheSite() {
  static Site site;
  return site;
}

void BM_PlainRender(benchmark::State& state) {
  const std::string& body = TheSite().body;
  for (auto _ : state) {
    char* html = cmark_markdown_to_html(body.data(), body.size(), CMARK_OPT_UNSAFE | CMARK_OPT_SMART);
    benchmark::DoNotOptimize(html);
    free(html);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_PlainRender)->Unit(benchmark::kMicrosecond);

void BM_MarkConvert(benchmark::State& state) {
  Site& site = TheSite();
  std::vector<funcs::mark::Arg> args = {site.body};
  for (auto _ : state) {
    auto html = funcs::mark::Convert(*site.db, args);
    benchmark::DoNotOptimize(html);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * site.body.size()));
}
BENCHMARK(BM_MarkConvert)->Unit(benchmark::kMicrosecond);

// The ways into the parser, each returning the size of what it made.
struct Entry {
  const char* name;
  size_t (*run)(const std::string& in);
};

const Entry kEntries[] = {
    {"Convert",
     [](const std::string& in) {
       auto html = mark::Default(*TheSite().db, mark::NoCensor::No).Convert(in);
       return html ? html->size() : 0;
     }},
    {"ConvertSanitised",  // as templates publish it
     [](const std::string& in) {
       std::vector<funcs::mark::Arg> args = {in};
       return funcs::mark::Convert(*TheSite().db, args).html.size();
     }},
    {"Simple",
     [](const std::string& in) {
       auto html = mark::simple::Simple(in);
       return html ? html->size() : 0;
     }},
    {"Teaser",
     [](const std::string& in) {
       auto words = mark::simple::Teaser(in, 250);
       return words ? words->size() : 0;
     }},
};

void RunHostile(benchmark::State& state, const Entry& entry, const std::string& in) {
  for (auto _ : state) benchmark::DoNotOptimize(entry.run(in));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["per_byte"] = benchmark::Counter(static_cast<double>(in.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void RegisterHostile() {
  for (const auto& shape : mark::testing::HostileShapes()) {
    for (const Entry& entry : kEntries) {
      for (size_t size : {64'000, 256'000, 1'000'000}) {
        std::string name = std::string("BM_Hostile/") + entry.name + "/" + shape.name + "/" + std::to_string(size);
        std::replace(name.begin(), name.end(), ' ', '_');
        benchmark::RegisterBenchmark(name.c_str(), RunHostile, entry, shape.make(size))
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterHostile();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
