// Load test of the console. A site of 1,000 posts (a few feeds, some tags)
// is published once and served on 127.0.0.1 by this process; concurrent
// clients then save posts through the edit form (new and existing, drafts
// and posts published into feeds) and upload small pictures, both through
// the edit form and through the list page's multi-file upload, for a given
// time. Afterwards, once the renderer's follow-up pages are written, every
// save the server accepted is checked against the database and against the
// published page of the post.
//
// Prints requests per second and the latency of a text-only save, from
// request to answer: the answer comes after the publishing pass, so this is
// the time from pressing Save to the published page. Exits with 1 on a lost
// or altered save, an unexpected status (a 500 among them) or a transport
// error, and with 2 when a client or the renderer is stuck for longer than
// the stuck limit (a deadlock).
//
//   load [--seconds N] [--clients N] [--max-requests N] [--posts N] [--hostile 1]
//
// With --hostile 1 the clients work twice as long: first on a quiet
// server, then beside hostile ones (64 connections that send a byte now and
// then, and a stream of bodies larger than their route accepts, from this
// site and from a foreign one). It prints the text save's median of both
// halves and the server's resident memory, and fails when the hostile half's
// median is more than twice the quiet one's.
//
// Each client edits only its own posts, one request at a time, so the last
// accepted save of a post is the state it must be in at the end.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "funcs/time/time.h"
#include "render/renderer.h"
#include "util/cores.h"
#include "stor/feed/feed.h"
#include "stor/id.h"
#include "stor/post/post.h"
#include "stor/site/site.h"
#include "stor/tag/tag.h"
#include "stor/version/version.h"
#include "testutil/db.h"
#include "testutil/images.h"
#include "testutil/testutil.h"
#include "theme/theme.h"
#include "util/alloc.h"
#include "util/log/log.h"
#include "util/tmpdir.h"
#include "web/console.h"
#include "web/guard.h"
#include "web/server.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFeeds = 4;
constexpr int kTags = 6;
// A request, or the renderer settling, that takes longer than this counts
// as a deadlock.
constexpr int kStuckSeconds = 120;

struct Options {
  int seconds = 60;
  int clients = 8;
  long max_requests = 100'000;
  int posts = 1000;
  bool hostile = false;
};

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const long v = std::strtol(argv[++i], nullptr, 10);
    if (v <= 0) return false;
    if (a == "--seconds") {
      o.seconds = static_cast<int>(v);
    } else if (a == "--clients") {
      o.clients = static_cast<int>(v);
    } else if (a == "--max-requests") {
      o.max_requests = v;
    } else if (a == "--posts") {
      o.posts = static_cast<int>(v);
    } else if (a == "--hostile") {
      o.hostile = v != 0;
    } else {
      return false;
    }
  }
  return true;
}

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "load: %s\n", why.c_str());
  std::exit(1);
}

template <typename T>
T Must(util::Result<T> r, const char* what) {
  if (!r) Die(fmt::format("{}: {}", what, r.error().text()));
  return std::move(*r);
}

void Must(util::Status st, const char* what) {
  if (!st) Die(fmt::format("{}: {}", what, st.error().text()));
}

// What a post must hold after the run: the values of its last accepted save.
struct Expect {
  std::string name;
  std::string body;
  std::string pub;   // the "published" input value; "" for a draft
  std::string feed;  // feed ID; "" for none
  std::set<std::string> tags;
  int img_width = 0;  // width of the last picture uploaded; 0 for none
};

// The site everyone works on.
struct Site {
  testutil::ScratchDir dir;
  std::unique_ptr<stor::DB> db;
  std::string dest;
  std::vector<std::string> feeds, tags;
  std::vector<std::string> posts;  // IDs of the posts made at the start
  std::unique_ptr<render::Renderer> renderer;
};

std::string PubInput(int day, int minute) {
  return fmt::format("2023-{:02}-{:02}T{:02}:{:02}", day % 12 + 1, day % 28 + 1, minute / 60 % 24, minute % 60);
}

// Feeds, tags and posts in one transaction, then one full publishing pass.
void MakeSite(Site& s, int posts) {
  s.db = testutil::MigratedDB(s.dir);
  s.dest = s.dir / "www";
  auto site = stor::site::New();
  site.URL = "https://art.example";
  site.DestPath = s.dest;
  auto tx = Must(s.db->Begin(), "begin");
  Must(site.Update(tx), "saving the settings");
  std::vector<stor::feed::Feed> feeds;
  for (int i = 0; i < kFeeds; ++i) {
    stor::feed::Feed f;
    f.ID = stor::NewID();
    f.Name = fmt::format("Feed {}", i);
    f.Desc = "Work of the month.";
    Must(f.Save(tx), "saving a feed");
    s.feeds.push_back(f.ID.String());
    feeds.push_back(std::move(f));
  }
  std::vector<stor::tag::Tag> tags;
  for (int i = 0; i < kTags; ++i) {
    stor::tag::Tag t;
    t.ID = stor::NewID();
    t.Name = fmt::format("tag{}", i);
    Must(t.Save(tx), "saving a tag");
    s.tags.push_back(t.ID.String());
    tags.push_back(std::move(t));
  }
  const std::int64_t first = stor::Time::Now().Unix() - 3600LL * 24 * posts;
  for (int i = 0; i < posts; ++i) {
    stor::post::Post p;
    p.ID = stor::NewID();
    p.Name = fmt::format("Day {}", i);
    p.Body = fmt::format("A *short* entry for day {}, with a [link](https://example.org/{}).", i, i);
    // Nine in ten are published into a feed; the rest are drafts.
    if (i % 10 != 9) {
      const auto& f = feeds[static_cast<size_t>(i % kFeeds)];
      p.Feed = stor::item::Feed(f.ID, f.Mod, f.Link, f.Name);
      p.Pub = stor::NullTime{stor::Time::FromUnix(first + 3600LL * 24 * i), true};
    }
    if (i % 3 == 0) p.Tags.push_back(tags[static_cast<size_t>(i % kTags)]);
    Must(p.Save(tx), "saving a post");
    s.posts.push_back(p.ID.String());
  }
  Must(tx.Commit(), "commit");
  auto theme = Must(theme::Load(*s.db, "zebra"), "loading the theme");
  s.renderer = Must(render::NewRenderer(*s.db, std::move(theme)), "making the renderer");
  Must(s.renderer->Website({.Clean = true}), "full publishing pass");
}

enum Kind { kTextSave, kImageSave, kMultiUpload, kEditPage, kKinds };
constexpr const char* kKindNames[kKinds] = {"text save", "image save", "multi-upload", "edit page"};

// One client: a thread that sends one request at a time.
struct Client {
  int index = 0;
  std::mt19937 rng;
  std::vector<std::string> owned;        // posts this client edits
  std::map<std::string, Expect> expect;  // by post ID: the last accepted save
  std::set<std::string> created;         // posts this client made through the edit form
  std::vector<std::string> uploaded;     // names (without extension) of files accepted by the multi-upload
  std::vector<double> ms[kKinds];        // latencies of answered requests
  std::map<int, long> statuses;
  long transport_errors = 0;
  std::vector<std::string> faults;       // unexpected answers, in order
  int serial = 0;                        // makes every name and text unique
  std::atomic<std::int64_t> busy_since{0};  // steady clock in ns while a request is out, else 0
  std::string doing;                     // the request out, for the deadlock report
  std::mutex doing_mu;
};

struct Pictures {
  std::string jpeg, png;
  int width = 0;
};

int Pick(std::mt19937& rng, int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

// The edit form as the browser sends it, with values for the post.
httplib::MultipartFormDataItems EditForm(const std::string& id, const Expect& e) {
  httplib::MultipartFormDataItems form = {
      {"id", id, "", ""},          {"name", e.name, "", ""},       {"thumb_var", "1", "", ""},
      {"embed_url", "", "", ""},   {"embed_ratio", "1", "", ""},   {"caption", "", "", ""},
      {"alt", "", "", ""},         {"body", e.body, "", ""},       {"creator", "Ann", "", ""},
      {"copyright", "CC BY 4.0", "", ""}, {"cw", "", "", ""},      {"rating", "general", "", ""},
      {"link", "", "", ""},
  };
  if (!e.pub.empty()) form.push_back({"published_valid", "on", "", ""});
  form.push_back({"published", e.pub.empty() ? PubInput(1, 0) : e.pub, "", ""});
  form.push_back({"feed_id", e.feed, "", ""});
  for (const auto& t : e.tags) form.push_back({"tags", t, "", ""});
  return form;
}

class Run {
 public:
  Run(const Options& o, Site& site, int port, const Pictures& pics)
      : opts_(o), site_(site), port_(port), pics_(pics) {}

  void Serve(Client& c) {
    httplib::Client http("127.0.0.1", port_);
    http.set_connection_timeout(10);
    http.set_read_timeout(kStuckSeconds);
    http.set_write_timeout(kStuckSeconds);
    while (Clock::now() < end_ && issued_.fetch_add(1) < opts_.max_requests) {
      const int r = Pick(c.rng, 100);
      if (r < 72) {
        TextSave(http, c, ExistingOrNew(c, 85), false);
      } else if (r < 82) {
        TextSave(http, c, ExistingOrNew(c, 50), true);
      } else if (r < 90) {
        MultiUpload(http, c);
      } else {
        EditPage(http, c);
      }
    }
  }

  void Start(int seconds) { end_ = Clock::now() + std::chrono::seconds(seconds); }

 private:
  // One of the client's posts (existing in percent of cases) or a new ID.
  std::string ExistingOrNew(Client& c, int existing) {
    if (Pick(c.rng, 100) < existing && !c.owned.empty()) return c.owned[static_cast<size_t>(Pick(c.rng, static_cast<int>(c.owned.size())))];
    return stor::NewID().String();
  }

  // Saves new values into the post, with a picture when asked.
  void TextSave(httplib::Client& http, Client& c, const std::string& id, bool picture) {
    const auto known = c.expect.find(id);
    const bool is_new = known == c.expect.end() && std::find(c.owned.begin(), c.owned.end(), id) == c.owned.end();
    Expect e = known == c.expect.end() ? Expect{} : known->second;
    const int n = ++c.serial;
    e.name = fmt::format("Load c{} n{}", c.index, n);
    e.body = fmt::format("Revision {} by client {} of this post, word {}.", n, c.index, Pick(c.rng, 1'000'000));
    if (Pick(c.rng, 100) < 80) {
      e.pub = PubInput(Pick(c.rng, 365), Pick(c.rng, 1440));
      e.feed = Pick(c.rng, 100) < 85 ? site_.feeds[static_cast<size_t>(Pick(c.rng, kFeeds))] : "";
    } else {
      e.pub.clear();
      e.feed.clear();
    }
    e.tags.clear();
    for (int k = Pick(c.rng, 3); k > 0; --k) e.tags.insert(site_.tags[static_cast<size_t>(Pick(c.rng, kTags))]);
    auto form = EditForm(id, e);
    const bool png = Pick(c.rng, 2) == 0;
    if (picture) {
      form.push_back({"img_data", png ? pics_.png : pics_.jpeg, png ? "pic.png" : "pic.jpg", png ? "image/png" : "image/jpeg"});
      e.img_width = pics_.width;
    }
    const Kind kind = picture ? kImageSave : kTextSave;
    auto res = Send(c, kind, fmt::format("save {}{}", id, picture ? " with a picture" : ""),
                    [&] { return http.Post("/admin/post/save/", form); });
    if (!res) return;
    const std::string want = "/admin/post/view/" + id + "/?saved";
    if (res->status != 302 || res->get_header_value("Location") != want) {
      return Fault(c, fmt::format("save {}: status {}, location \"{}\": {}", id, res->status,
                                  res->get_header_value("Location"), res->body.substr(0, 200)));
    }
    c.expect[id] = std::move(e);
    if (is_new) {
      c.owned.push_back(id);
      c.created.insert(id);
    }
  }

  // One to three pictures through the list page's upload.
  void MultiUpload(httplib::Client& http, Client& c) {
    httplib::MultipartFormDataItems form;
    std::vector<std::string> names;
    for (int k = 1 + Pick(c.rng, 3); k > 0; --k) {
      const std::string name = fmt::format("up-c{}-n{}", c.index, ++c.serial);
      const bool png = Pick(c.rng, 2) == 0;
      form.push_back({"data", png ? pics_.png : pics_.jpeg, name + (png ? ".png" : ".jpg"), png ? "image/png" : "image/jpeg"});
      names.push_back(name);
    }
    auto res = Send(c, kMultiUpload, fmt::format("upload of {} files", names.size()),
                    [&] { return http.Post("/admin/post/upload/", form); });
    if (!res) return;
    if (res->status != 302 || res->get_header_value("Location") != "/admin/post/list/?saved") {
      return Fault(c, fmt::format("upload: status {}: {}", res->status, res->body.substr(0, 200)));
    }
    c.uploaded.insert(c.uploaded.end(), names.begin(), names.end());
  }

  void EditPage(httplib::Client& http, Client& c) {
    const std::string id = ExistingOrNew(c, 100);
    auto res = Send(c, kEditPage, "edit page " + id, [&] { return http.Get("/admin/post/edit/" + id + "/"); });
    if (!res) return;
    if (res->status != 200 || res->body.find("value=\"" + id + "\"") == std::string::npos) {
      Fault(c, fmt::format("edit page {}: status {}", id, res->status));
    }
  }

  template <typename F>
  httplib::Result Send(Client& c, Kind kind, const std::string& what, F send) {
    {
      std::lock_guard lock(c.doing_mu);
      c.doing = what;
    }
    const auto t0 = Clock::now();
    c.busy_since = t0.time_since_epoch().count();
    httplib::Result res = send();
    const auto t1 = Clock::now();
    c.busy_since = 0;
    if (!res) {
      ++c.transport_errors;
      Fault(c, fmt::format("{}: transport error: {}", what, httplib::to_string(res.error())));
      return res;
    }
    ++c.statuses[res->status];
    c.ms[kind].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    return res;
  }

  static void Fault(Client& c, std::string what) { c.faults.push_back(std::move(what)); }

  const Options& opts_;
  Site& site_;
  const int port_;
  const Pictures& pics_;
  Clock::time_point end_;
  std::atomic<long> issued_{0};
};

// Waits for fn on a thread of its own; a wait longer than the stuck limit
// ends the process as a deadlock.
void WithinStuckLimit(const char* what, const std::function<void()>& fn) {
  auto done = std::async(std::launch::async, fn);
  if (done.wait_for(std::chrono::seconds(kStuckSeconds)) != std::future_status::ready) {
    std::fprintf(stderr, "load: DEADLOCK: %s took longer than %d s\n", what, kStuckSeconds);
    std::fflush(stderr);
    std::_Exit(2);
  }
  done.get();
}

// Watches the clients until they are all done; one whose request is out
// for longer than the stuck limit ends the process.
void Watch(std::vector<std::unique_ptr<Client>>& clients, std::vector<std::thread>& threads,
           std::atomic<int>& running) {
  while (running.load() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto now = Clock::now().time_since_epoch().count();
    for (auto& c : clients) {
      const std::int64_t since = c->busy_since.load();
      if (since == 0 || now - since < std::int64_t{kStuckSeconds + 30} * 1'000'000'000) continue;
      std::lock_guard lock(c->doing_mu);
      std::fprintf(stderr, "load: DEADLOCK: client %d stuck in %s for more than %d s\n", c->index, c->doing.c_str(),
                   kStuckSeconds + 30);
      std::fflush(stderr);
      std::_Exit(2);
    }
  }
  for (auto& t : threads) t.join();
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto rank = static_cast<size_t>(std::ceil(p / 100 * static_cast<double>(v.size())));
  return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

// CPU time of the whole process so far, in seconds.
double CPUSeconds() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(ru.ru_utime) + s(ru.ru_stime);
}

bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The number after " key=" in a log line, or 0.
long AttrNumber(std::string_view line, std::string_view key) {
  const std::string at = fmt::format(" {}=", key);
  const size_t i = line.find(at);
  return i == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(i + at.size(), 20)).c_str(), nullptr, 10);
}

// What the log tells during the run: warnings and errors (printed; none is
// expected) and the console's publishing passes with the posts each wrote.
struct LogTally {
  std::atomic<bool> counting{false};
  std::atomic<bool> hostile{false};  // refusals of the hostile clients are expected
  std::atomic<long> warnings{0}, errors{0}, passes{0}, pass_posts{0}, pass_ms{0}, refusals{0};

  void Line(std::string_view line) {
    if (hostile && (Has(line, "status=408") || Has(line, "status=413") || Has(line, "status=403") ||
                    Has(line, "connection turned away") || Has(line, "client gone"))) {
      ++refusals;
    } else if (Has(line, "level=WARN") || Has(line, "level=ERROR")) {
      (Has(line, "level=ERROR") ? errors : warnings)++;
      std::fwrite(line.data(), 1, line.size(), stderr);
    } else if (counting && Has(line, "msg=\"Rendered items\"")) {
      ++passes;
      pass_posts += AttrNumber(line, "post");
      pass_ms += AttrNumber(line, "time");
    }
  }
};

// Resident memory of this process (the server's), in MB.
double ResidentMB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return static_cast<double>(std::stoll(line.substr(6))) / 1024;
  }
  return 0;
}

// Clients that are no browsers: kSlow connections that send a byte every
// 4.5 s (and come back when the server cuts them off), and one after
// another, bodies larger than their route accepts: a 400 MB upload from a
// foreign page, a 400 MB form to a route that takes 11 MB, and an endless
// chunked form. Also samples the resident memory.
class Hostile {
 public:
  static constexpr int kSlow = 64;

  Hostile(int port) : port_(port) {}
  ~Hostile() { Stop(); }

  void Start() {
    threads_.emplace_back([this] { Slow(); });
    threads_.emplace_back([this] { Oversized(); });
    threads_.emplace_back([this] {
      while (!stop_) {
        peak_mb_ = std::max(peak_mb_.load(), ResidentMB());
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
    });
  }
  void Stop() {
    stop_ = true;
    for (auto& t : threads_) t.join();
    threads_.clear();
  }
  double PeakMB() const { return peak_mb_; }
  long Bodies() const { return bodies_; }
  long SlowCutOff() const { return cut_off_; }

 private:
  int Connect() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  void Slow() {
    std::vector<int> fds;
    while (!stop_) {
      while (static_cast<int>(fds.size()) < kSlow) fds.push_back(Connect());
      for (int& fd : fds) {
        if (fd >= 0 && ::send(fd, "G", 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) continue;
        if (fd >= 0) {
          ::close(fd);
          ++cut_off_;
        }
        fd = Connect();
      }
      for (int i = 0; i < 45 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }

  void Oversized() {
    const std::string host = fmt::format("Host: 127.0.0.1:{}\r\n", port_);
    const std::string heads[] = {
        "POST /admin/post/save/ HTTP/1.1\r\n" + host +
            "Origin: http://evil.example\r\nContent-Type: multipart/form-data; boundary=B\r\n"
            "Content-Length: 400000000\r\n\r\n",
        "POST /admin/tag/save/ HTTP/1.1\r\n" + host +
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 400000000\r\n\r\n",
        "POST /admin/tag/save/ HTTP/1.1\r\n" + host +
            "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n",
    };
    std::string chunk = fmt::format("{:x}\r\n{}\r\n", 1 << 20, std::string(1 << 20, 'x'));
    for (std::size_t n = 0; !stop_; ++n) {
      int fd = Connect();
      if (fd < 0) continue;
      const std::string& head = heads[n % 3];
      (void)!::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
      // Up to 64 MB, or until the server closes.
      for (int i = 0; i < 64 && !stop_; ++i) {
        if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
      }
      ::close(fd);
      ++bodies_;
    }
  }

  const int port_;
  std::atomic<bool> stop_{false};
  std::atomic<double> peak_mb_{0};
  std::atomic<long> bodies_{0}, cut_off_{0};
  std::vector<std::thread> threads_;
};

// Compares the database and the published pages with what the clients saw
// accepted; returns the problems found.
std::vector<std::string> Verify(const Site& site, const std::vector<std::unique_ptr<Client>>& clients,
                                const Pictures& pics, size_t& checked) {
  std::vector<std::string> bad;
  auto page_of = [&](const std::string& id) { return testutil::ReadFile(site.dest + "/-/" + id + "/index.html"); };
  size_t created = 0, uploads = 0;
  for (const auto& c : clients) {
    created += c->created.size();
    uploads += c->uploaded.size();
    for (const auto& [id, e] : c->expect) {
      ++checked;
      auto p = stor::post::FetchByID(*site.db, stor::ID(id), stor::post::WithCtrls::No);
      if (!p) {
        bad.push_back(fmt::format("post {} (client {}): {}", id, c->index, p.error().text()));
        continue;
      }
      std::vector<std::string> diff;
      if (p->Name != e.name) diff.push_back(fmt::format("name \"{}\", not \"{}\"", p->Name, e.name));
      if (p->Body != e.body) diff.push_back(fmt::format("body \"{}\", not \"{}\"", p->Body, e.body));
      const std::string pub =
          p->Pub.IsSet() ? funcs::time::Format(p->Pub.Time, funcs::time::Layout::InputDateTimeLocal) : "";
      if (pub != e.pub) diff.push_back(fmt::format("published \"{}\", not \"{}\"", pub, e.pub));
      const std::string feed = p->Feed ? p->Feed->ID.String() : "";
      if (feed != e.feed) diff.push_back(fmt::format("feed \"{}\", not \"{}\"", feed, e.feed));
      std::set<std::string> tags;
      for (const auto& t : p->Tags) tags.insert(t.ID.String());
      if (tags != e.tags) diff.push_back(fmt::format("{} tags, not {}", tags.size(), e.tags.size()));
      if (p->Img.X != e.img_width) diff.push_back(fmt::format("picture {} wide, not {}", p->Img.X, e.img_width));
      const std::string page = page_of(id);
      if (page.empty()) {
        diff.push_back("no published page");
      } else {
        if (!Has(page, e.name)) diff.push_back("page lacks the name");
        if (!Has(page, e.body)) diff.push_back("page lacks the body");
        if (e.img_width > 0 && !Has(page, "/-/" + p->Img.ID.String())) diff.push_back("page lacks the picture");
      }
      for (const auto& d : diff) bad.push_back(fmt::format("post {} (client {}): {}", id, c->index, d));
    }
  }

  auto all = stor::post::FetchList(*site.db);
  if (!all) {
    bad.push_back("listing the posts: " + all.error().text());
    return bad;
  }
  // A file "x.jpg" of the multi-upload becomes the post "x-" and five letters.
  std::map<std::string, std::vector<const stor::post::Post*>> by_stem;
  for (const auto& p : *all) {
    if (p.Name.size() > 6 && p.Name[p.Name.size() - 6] == '-') by_stem[p.Name.substr(0, p.Name.size() - 6)].push_back(&p);
  }
  for (const auto& c : clients) {
    for (const auto& stem : c->uploaded) {
      ++checked;
      const auto it = by_stem.find(stem);
      if (it == by_stem.end() || it->second.size() != 1) {
        bad.push_back(fmt::format("upload {}: {} posts", stem, it == by_stem.end() ? 0 : it->second.size()));
        continue;
      }
      const auto& p = *it->second.front();
      if (!p.Img.HasImg() || p.Img.X != pics.width) bad.push_back(fmt::format("upload {}: picture {} wide", stem, p.Img.X));
      const std::string page = page_of(p.ID.String());
      if (!Has(page, p.Name)) bad.push_back(fmt::format("upload {}: page missing or without its name", stem));
    }
  }
  const size_t want = site.posts.size() + created + uploads;
  if (all->size() != want) bad.push_back(fmt::format("{} posts stored, {} expected", all->size(), want));
  return bad;
}

}  // namespace

int main(int argc, char** argv) {
  util::TuneAllocator();  // as the program does
  Options opts;
  if (!ParseArgs(argc, argv, opts)) {
    std::fprintf(stderr, "usage: load [--seconds N] [--clients N] [--max-requests N] [--posts N] [--hostile 1]\n");
    return 64;
  }
  // The program's own default level, so that the server does the logging
  // it does in use; only warnings and errors print.
  LogTally tally;
  util::log::SetLevel(util::log::Level::Info);
  util::log::SetSink([&tally](std::string_view line) { tally.Line(line); });
  Must(util::CreateTmpDir(), "making the temporary directory");

  Site site;
  const auto t_setup = Clock::now();
  MakeSite(site, opts.posts);
  const double setup_s = std::chrono::duration<double>(Clock::now() - t_setup).count();

  Pictures pics;
  const img::Image small = testutil::Photo(120, 90);
  pics.jpeg = testutil::SaveAs(small, ".jpg[Q=85]");
  pics.png = testutil::SaveAs(small, ".png");
  pics.width = small.Width();

  auto version = Must(stor::version::Get(*site.db), "reading the version");
  auto console = Must(web::Console::New(*site.db, *site.renderer, version), "making the console");
  web::Server server(console->GetRouter(), web::Guard{});
  Must(server.Bind("127.0.0.1", 0), "binding");
  std::thread serving([&] { (void)server.Run(); });
  while (!server.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));

  std::printf("load: %zu posts in %d feeds with %d tags, made and published in %.1f s; pictures of %zu (JPEG) and %zu (PNG) bytes\n",
              site.posts.size(), kFeeds, kTags, setup_s, pics.jpeg.size(), pics.png.size());
  std::printf("load: %d clients for %d s (at most %ld requests) on 127.0.0.1:%d\n", opts.clients, opts.seconds,
              opts.max_requests, server.Port());
  std::fflush(stdout);

  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < opts.clients; ++i) {
    auto c = std::make_unique<Client>();
    c->index = i;
    c->rng.seed(static_cast<unsigned>(1000 + i));
    for (size_t k = static_cast<size_t>(i); k < site.posts.size(); k += static_cast<size_t>(opts.clients)) {
      c->owned.push_back(site.posts[k]);
    }
    clients.push_back(std::move(c));
  }
  // One phase: every client works for the given time.
  auto phase = [&](int seconds) {
    Run run(opts, site, server.Port(), pics);
    std::atomic<int> running{opts.clients};
    std::vector<std::thread> threads;
    run.Start(seconds);
    for (auto& c : clients) {
      threads.emplace_back([&run, &running, cl = c.get()] {
        run.Serve(*cl);
        --running;
      });
    }
    Watch(clients, threads, running);
  };
  // The text saves recorded from a point on, for a phase's median.
  auto saves_since = [&](const std::vector<size_t>& from) {
    std::vector<double> v;
    for (size_t i = 0; i < clients.size(); ++i) {
      const auto& ms = clients[i]->ms[kTextSave];
      v.insert(v.end(), ms.begin() + static_cast<std::ptrdiff_t>(from[i]), ms.end());
    }
    return v;
  };
  const auto t0 = Clock::now();
  const double cpu0 = CPUSeconds();
  const double rss0 = ResidentMB();
  tally.counting = true;
  phase(opts.seconds);
  double quiet_median = 0, hostile_median = 0, hostile_peak = 0;
  long hostile_bodies = 0, hostile_cut = 0;
  if (opts.hostile) {
    quiet_median = Percentile(saves_since(std::vector<size_t>(clients.size(), 0)), 50);
    std::vector<size_t> mark;
    for (const auto& c : clients) mark.push_back(c->ms[kTextSave].size());
    Hostile attackers(server.Port());
    tally.hostile = true;
    attackers.Start();
    phase(opts.seconds);
    attackers.Stop();
    hostile_median = Percentile(saves_since(mark), 50);
    hostile_peak = attackers.PeakMB();
    hostile_bodies = attackers.Bodies();
    hostile_cut = attackers.SlowCutOff();
  }
  const double wall_s = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu_s = CPUSeconds() - cpu0;
  tally.counting = false;

  const auto t_settle = Clock::now();
  WithinStuckLimit("the renderer's follow-up pages", [&] { site.renderer->Settle(); });
  const double settle_s = std::chrono::duration<double>(Clock::now() - t_settle).count();
  server.Stop();
  serving.join();

  std::vector<double> ms[kKinds];
  std::map<int, long> statuses;
  long transport = 0, answered = 0;
  std::vector<std::string> faults;
  for (const auto& c : clients) {
    for (int k = 0; k < kKinds; ++k) ms[k].insert(ms[k].end(), c->ms[k].begin(), c->ms[k].end());
    for (const auto& [s, n] : c->statuses) {
      statuses[s] += n;
      answered += n;
    }
    transport += c->transport_errors;
    faults.insert(faults.end(), c->faults.begin(), c->faults.end());
  }
  size_t checked = 0;
  const auto problems = Verify(site, clients, pics, checked);

  std::printf("\nrequests: %ld answered in %.1f s = %.1f per second; follow-up pages settled in %.2f s\n", answered,
              wall_s, static_cast<double>(answered) / wall_s, settle_s);
  std::printf("cpu: %.1f s used in %.1f s (%.2f of the %u cores)\n", cpu_s, wall_s, cpu_s / wall_s,
              util::UsableCores());
  std::printf("memory: resident %.0f MB before the clients, %.0f MB after\n", rss0, ResidentMB());
  const long passes = std::max(1L, tally.passes.load());
  std::printf("publishing passes of the console: %ld, on average %.1f posts written in %.0f ms each\n",
              tally.passes.load(), static_cast<double>(tally.pass_posts) / static_cast<double>(passes),
              static_cast<double>(tally.pass_ms) / static_cast<double>(passes));
  std::printf("  %-13s %7s %10s %10s %10s\n", "kind", "count", "median ms", "p99 ms", "max ms");
  for (int k = 0; k < kKinds; ++k) {
    std::printf("  %-13s %7zu %10.1f %10.1f %10.1f\n", kKindNames[k], ms[k].size(), Percentile(ms[k], 50),
                Percentile(ms[k], 99), Percentile(ms[k], 100));
  }
  std::string codes;
  for (const auto& [s, n] : statuses) codes += fmt::format(" {} x{}", s, n);
  std::printf("statuses:%s; 500 answers: %ld; transport errors: %ld; log warnings: %ld, errors: %ld\n",
              codes.c_str(), statuses.contains(500) ? statuses[500] : 0L, transport, tally.warnings.load(), tally.errors.load());
  std::printf("verified: %zu accepted posts against the database and the published site: %zu problems\n", checked,
              problems.size());
  const double median = Percentile(ms[kTextSave], 50);
  std::printf("text save on a %zu-post site, request to published page: median %.1f ms, p99 %.1f ms (target: median under 50 ms: %s)\n",
              site.posts.size(), median, Percentile(ms[kTextSave], 99), median < 50 ? "met" : "NOT met");

  const size_t shown = 20;
  for (size_t i = 0; i < faults.size() && i < shown; ++i) std::printf("FAULT %s\n", faults[i].c_str());
  for (size_t i = 0; i < problems.size() && i < shown; ++i) std::printf("LOST %s\n", problems[i].c_str());
  bool ok = faults.empty() && problems.empty() && tally.warnings == 0 && tally.errors == 0 && answered > 0;
  if (opts.hostile) {
    const double ratio = quiet_median > 0 ? hostile_median / quiet_median : 0;
    std::printf("hostile: %d slow connections (%ld cut off by the server), %ld oversized bodies, %ld refusals logged\n",
                Hostile::kSlow, hostile_cut, hostile_bodies, tally.refusals.load());
    std::printf("hostile: text save median %.1f ms quiet, %.1f ms beside the hostile clients (%.2fx; target: at most 2x: %s)\n",
                quiet_median, hostile_median, ratio, ratio <= 2 ? "met" : "NOT met");
    std::printf("hostile: resident memory %.0f MB before the run, peak %.0f MB beside the hostile clients, %.0f MB after\n",
                rss0, hostile_peak, ResidentMB());
    ok = ok && ratio <= 2 && hostile_bodies > 0;
  }
  std::printf("%s\n", ok ? "load: PASS" : "load: FAIL");
  util::log::SetSink(nullptr);
  return ok ? 0 : 1;
}
