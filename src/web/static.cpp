/*
 * Turns a path or a block of bytes into a complete HTTP answer. ServeDir resolves a path to an
 * open descriptor and passes regular files to SendFile, while ServeEmbedded passes its bytes to
 * SendBytes. Both senders go through Prepare, which sets the headers, weighs the conditional
 * headers and the range, and either finishes the answer itself or returns the slice to attach.
 * Checks are made on open descriptors rather than on names, so the file examined is the file sent.
 * ServeMissingPage stands apart and replaces a 404 already written.
 */
#include "web/static.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "mime/mime.h"
#include "util/html.h"
#include "web/http/date.h"
#include "web/log.h"
#include "web/sniff.h"

namespace web {

namespace {

using Clock = std::chrono::system_clock;

// A length of -1 marks a range that cannot be satisfied; Prepare turns it into a 416. A length of
// 0 is valid and stands for an empty file sent whole.
struct Range {
  std::int64_t offset;
  std::int64_t length;
};

// The one range of a "bytes=" header against size. Nothing when the header
// is absent, malformed or asks for several ranges (the whole file is sent);
// a range of length -1 when it cannot be satisfied.
std::optional<Range> ParseRange(std::string_view h, std::int64_t size) {
  if (!h.starts_with("bytes=")) return std::nullopt;
  h.remove_prefix(6);
  if (h.find(',') != std::string_view::npos) return std::nullopt;
  std::size_t dash = h.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto num = [](std::string_view s) -> std::optional<std::int64_t> {
    // Eighteen digits fit in an int64 whatever they are, so the loop below cannot overflow. A
    // longer number counts as malformed and the whole file is sent.
    if (s.empty() || s.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    return v;
  };
  std::string_view a = h.substr(0, dash), b = h.substr(dash + 1);
  if (a.empty()) {  // the last b bytes
    auto n = num(b);
    if (!n) return std::nullopt;
    if (*n == 0 || size == 0) return Range{0, -1};
    // "bytes=-500" of a 2000-byte file gives offset 1500 and length 500; of a 200-byte file it
    // gives offset 0 and length 200.
    std::int64_t len = std::min(*n, size);
    return Range{size - len, len};
  }
  auto first = num(a);
  if (!first) return std::nullopt;
  std::int64_t last = size - 1;
  if (!b.empty()) {
    auto l = num(b);
    if (!l || *l < *first) return std::nullopt;
    // An end past the file is cut back: "bytes=10-99" of 50 bytes gives last 49 and length 40, the
    // same as the open "bytes=10-".
    last = std::min(*l, size - 1);
  }
  if (*first >= size) return Range{0, -1};
  return Range{*first, last - *first + 1};
}

// Built from the modification time in nanoseconds and the size, both in hex, so a change to either
// gives a new tag without the content being read. The quotes belong to the tag and take part in
// comparisons.
std::string ETag(Clock::time_point mod, std::int64_t size) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(mod.time_since_epoch()).count();
  return fmt::format("\"{:x}-{:x}\"", ns, size);
}

// Compares the comma-separated items one by one, with blanks and a weak "W/" mark removed, so
// W/"a-1" matches "a-1". A lone "*" matches any tag.
bool ETagListHas(std::string_view list, std::string_view etag) {
  if (list == "*") return true;
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    while (item.starts_with(' ')) item.remove_prefix(1);
    while (item.ends_with(' ')) item.remove_suffix(1);
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == etag) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// The answer decided by the conditional headers alone: 304, 412, or 0 to
// go on; sets *whole when a Range must be ignored (If-Range did not match).
int Preconditions(const Request& req, Clock::time_point mod, const std::string& etag, bool* whole) {
  // HTTP dates carry whole seconds. Without this cut a file modified at 10.5 s would look newer
  // than the 10 s the client got in Last-Modified, and would be sent again instead of answered
  // with 304.
  const auto secs = std::chrono::time_point_cast<std::chrono::seconds>(mod);
  if (std::string im = req.HeaderValue("If-Match"); !im.empty()) {
    if (!ETagListHas(im, etag)) return 412;
  } else if (auto ius = http::ParseDate(req.HeaderValue("If-Unmodified-Since")); ius && secs > *ius) {
    return 412;
  }
  const bool get = req.Method == "GET" || req.Method == "HEAD";
  // A tag is more exact than a date, so If-Modified-Since counts only when If-None-Match is
  // absent, just as If-Unmodified-Since does beside If-Match. A matching tag means "not modified"
  // for GET and HEAD, but a failed condition for other methods.
  if (std::string inm = req.HeaderValue("If-None-Match"); !inm.empty()) {
    if (ETagListHas(inm, etag)) return get ? 304 : 412;
  } else if (auto ims = http::ParseDate(req.HeaderValue("If-Modified-Since")); ims && get && secs <= *ims) {
    return 304;
  }
  if (std::string ir = req.HeaderValue("If-Range"); !ir.empty()) {
    // A weak tag starts with W, not a quote, so it falls to the date branch, fails to parse there
    // and makes the range be ignored.
    if (ir.starts_with('"')) {
      *whole = ir != etag;
    } else {
      auto t = http::ParseDate(ir);
      *whole = !t || secs != *t;
    }
  }
  return 0;
}

// The common part of both senders: headers, preconditions and the range.
// Returns the slice to send, or nothing when the answer is complete.
std::optional<Range> Prepare(const Request& req, Response& res, std::string_view name, std::string_view head,
                             Clock::time_point mod, std::int64_t size) {
  // A type set beforehand by the caller wins, then the extension; the bytes are examined only when
  // the extension is unknown.
  if (res.Get("Content-Type").empty()) {
    std::string type = mime::TypeByExt(mime::PathExt(name));
    res.Set("Content-Type", type.empty() ? SniffType(head) : type);
  }
  // These headers are set before the preconditions are weighed, so that a 304 or 412 carries them
  // too.
  const std::string etag = ETag(mod, size);
  res.Set("Last-Modified", http::FormatDate(mod));
  res.Set("ETag", etag);
  res.Set("Accept-Ranges", "bytes");
  bool whole = false;
  if (int status = Preconditions(req, mod, etag, &whole); status != 0) {
    res.Status = status;
    res.Body.clear();
    res.MarkWritten();
    return std::nullopt;
  }
  res.Status = 200;
  res.MarkWritten();
  Range r{0, size};
  if (!whole) {
    if (auto asked = ParseRange(req.HeaderValue("Range"), size)) {
      if (asked->length < 0) {
        res.Set("Content-Range", fmt::format("bytes */{}", size));
        // The body is now a message and not the file, so the file's type has to be replaced.
        // Returning nothing keeps the senders from attaching content.
        res.Set("Content-Type", "text/plain; charset=utf-8");
        res.Status = 416;
        res.Body = "invalid range: failed to overlap\n";
        return std::nullopt;
      }
      r = *asked;
      res.Status = 206;
      res.Set("Content-Range", fmt::format("bytes {}-{}/{}", r.offset, r.offset + r.length - 1, size));
    }
  }
  return r;
}

// Refuses a segment that is exactly "..": "a/../b" is bad, while "a..b" and "..." pass. Links are
// not looked at here; OpenBeneath deals with those.
bool BadPath(std::string_view rel) {
  if (rel.find('\\') != std::string_view::npos || rel.find('\0') != std::string_view::npos) return true;
  while (!rel.empty()) {
    std::size_t slash = rel.find('/');
    if (rel.substr(0, slash) == "..") return true;
    if (slash == std::string_view::npos) break;
    rel.remove_prefix(slash + 1);
  }
  return false;
}

// Opens rel below the folder dirfd; symbolic links may not lead out of it.
int OpenBeneath(int dirfd, const std::string& rel, int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  // The kernel enforces the bound during the lookup itself, so a link swapped in meanwhile cannot
  // lead outside. Absolute paths are refused too, which is why ServeDir strips leading slashes
  // first.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, dirfd, rel.empty() ? "." : rel.c_str(), &how, sizeof how));
}

Clock::time_point ModTime(const struct stat& st) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                       std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// The identity (device, inode) of hidden in the folder rootfd, not following
// a link; nothing when it is absent or unnamed.
std::optional<std::pair<dev_t, ino_t>> HiddenID(int rootfd, std::string_view hidden) {
  struct stat st{};
  if (rootfd < 0 || hidden.empty() || ::fstatat(rootfd, std::string(hidden).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return std::pair(st.st_dev, st.st_ino);
}

// Inode numbers are unique only within one device, so both halves must agree.
bool IsHidden(const struct stat& st, const std::optional<std::pair<dev_t, ino_t>>& hidden) {
  return hidden && hidden->first == st.st_dev && hidden->second == st.st_ino;
}

// Takes ownership of fd: fdopendir hands it to the DIR, which closedir closes, and the failure
// branch closes it by hand. The caller must have released it.
void Listing(int fd, const Request& req, Response& res, const std::optional<std::pair<dev_t, ino_t>>& hidden) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    Error(res, &req, 500, "Error reading directory");
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st{};
    if (hidden && ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && IsHidden(st, hidden)) continue;
    // The slash spares the client the redirect that ServeDir gives a folder asked for without one.
    // A link to a folder has another d_type and gets no slash.
    if (e->d_type == DT_DIR) n += "/";
    names.push_back(std::move(n));
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  std::string body = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  for (const auto& n : names) {
    std::string href;
    // Bytes are taken unsigned because isalnum is undefined for negative values, which UTF-8 names
    // would give where char is signed. A name such as "a b?" becomes "a%20b%3F", so its "?" does
    // not start a query.
    for (unsigned char c : n) {
      if (std::isalnum(c) || std::string_view("-._~/").find(static_cast<char>(c)) != std::string_view::npos) {
        href.push_back(static_cast<char>(c));
      } else {
        href += fmt::format("%{:02X}", c);
      }
    }
    body += fmt::format("<a href=\"{}\">{}</a>\n", util::EscapeString(href), util::EscapeString(n));
  }
  body += "</pre>\n";
  res.Send(200, "text/html; charset=utf-8", std::move(body));
}

// Takes the query from the raw request target, so it survives the redirect unchanged.
void RedirectTo(const Request& req, Response& res, std::string path) {
  if (std::size_t q = req.Target.find('?'); q != std::string::npos) path += req.Target.substr(q);
  res.Redirect(path, 301);
}

}  // namespace

// Owns fd throughout: it moves into the response body only when there is a slice to send, and
// otherwise closes on return, as after a 304 or 416.
void SendFile(const Request& req, Response& res, util::UniqueFd fd, std::string_view name) {
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) {
    Error(res, &req, 500, "could not read file");
    return;
  }
  char head[512];
  // Reading at a fixed offset leaves the descriptor's position alone. A failed read gives an empty
  // view, so a file of unknown extension is then called plain text.
  ssize_t n = ::pread(fd.get(), head, sizeof head, 0);
  std::string_view sniffed(head, n > 0 ? static_cast<size_t>(n) : 0);
  auto r = Prepare(req, res, name, sniffed, ModTime(st), st.st_size);
  if (!r) return;
  auto body = std::make_shared<FileBody>();
  body->fd = std::make_shared<util::UniqueFd>(std::move(fd));
  body->offset = r->offset;
  body->length = r->length;
  res.File = std::move(body);
}

// Copies the chosen slice into the response, so data need not outlive the call.
void SendBytes(const Request& req, Response& res, std::string_view data, std::string_view name, Clock::time_point mod) {
  auto r = Prepare(req, res, name, data, mod, static_cast<std::int64_t>(data.size()));
  if (!r) return;
  res.Body.assign(data.substr(static_cast<size_t>(r->offset), static_cast<size_t>(r->length)));
}

void ServeDir(const std::string& root, std::string_view rel, const Request& req, Response& res,
              std::string_view hidden) {
  if (BadPath(rel)) {
    Error(res, &req, 400, "invalid URL path");
    return;
  }
  // The name must be a whole segment: in "blog/index.html" the character before it is a slash and
  // the client is sent to the folder, while "myindex.html" is served as a file. Cutting 10
  // characters leaves the folder's closing slash.
  if (rel.ends_with("index.html") && (rel.size() == 10 || rel[rel.size() - 11] == '/')) {
    RedirectTo(req, res, req.Path.substr(0, req.Path.size() - 10));
    return;
  }
  util::UniqueFd rootfd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // Trailing slashes go as well: with one, opening a regular file would fail and give 404 instead
  // of reaching the redirect further down.
  std::string path(rel);
  while (path.starts_with('/')) path.erase(0, 1);
  while (path.ends_with('/')) path.pop_back();
  util::UniqueFd fd(rootfd ? OpenBeneath(rootfd.get(), path, O_RDONLY) : -1);
  if (!fd) {
    Error(res, &req, 404, "404 page not found");
    return;
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) {
    Error(res, &req, 500, "could not read file");
    return;
  }
  // By identity: another spelling, a link or a second name of the same file
  // is the same file.
  const auto hidden_id = HiddenID(rootfd.get(), hidden);
  if (IsHidden(st, hidden_id)) {
    Error(res, &req, 404, "404 page not found");
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    // Without the closing slash a browser would resolve the page's relative links against the
    // parent folder.
    if (!req.Path.ends_with('/')) {
      RedirectTo(req, res, req.Path + "/");
      return;
    }
    // The lookup starts at this folder, so an index.html that links outside it does not open, even
    // if the target is below root. The listing is sent in that case, as it is when index.html is
    // not a regular file.
    if (util::UniqueFd index(OpenBeneath(fd.get(), "index.html", O_RDONLY)); index) {
      struct stat ist{};
      if (::fstat(index.get(), &ist) == 0 && S_ISREG(ist.st_mode)) {
        SendFile(req, res, std::move(index), "index.html");
        return;
      }
    }
    Listing(fd.Release(), req, res, hidden_id);
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    Error(res, &req, 404, "404 page not found");
    return;
  }
  if (req.Path.ends_with('/')) {
    std::string p = req.Path;
    while (p.ends_with('/')) p.pop_back();
    RedirectTo(req, res, p);
    return;
  }
  SendFile(req, res, std::move(fd), path);
}

// Reads the whole page before touching res, so each early return leaves the earlier 404 intact.
void ServeMissingPage(const std::string& root, std::string_view page, Response& res) {
  util::UniqueFd rootfd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  util::UniqueFd fd(rootfd ? OpenBeneath(rootfd.get(), std::string(page), O_RDONLY) : -1);
  struct stat st{};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMissingPageMax) return;
  std::string body(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  // A read may return fewer bytes than asked, so it is repeated from where it stopped. A file that
  // grows meanwhile is cut at the size measured above.
  while (got < body.size()) {
    const ssize_t n = ::pread(fd.get(), body.data() + got, body.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // changed or unreadable: the plain answer stays
    got += static_cast<size_t>(n);
  }
  res.Send(404, "text/html; charset=utf-8", std::move(body));
}

void ServeEmbedded(const util::EmbedFS& fs, std::string_view dir, std::string_view rel, const Request& req,
                   Response& res) {
  // Set once, on the first call, to stand in for a modification time. Tags therefore hold while
  // the process runs and change after a restart, when the built-in files may differ.
  static const Clock::time_point started = Clock::now();
  if (BadPath(rel)) {
    Error(res, &req, 400, "invalid URL path");
    return;
  }
  auto data = fs.Open(fmt::format("{}/{}", dir, rel));
  if (rel.empty() || rel.ends_with('/') || !data) {
    Error(res, &req, 404, "404 page not found");
    return;
  }
  SendBytes(req, res, *data, rel, started);
}

}  // namespace web
