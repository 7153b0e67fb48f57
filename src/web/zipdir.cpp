#include "web/zipdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "util/fd.h"
#include "util/files.h"

namespace web {

namespace {

// Opens rel below the folder rootfd without following any symbolic link, so
// a link placed in the tree (or swapped in while the walk runs) cannot lead
// the archive outside it.
int OpenInTree(int rootfd, const std::string& rel, int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, rootfd, rel.empty() ? "." : rel.c_str(), &how, sizeof how));
}

std::string Join(std::string_view dir, std::string_view name) {
  return dir.empty() ? std::string(name) : fmt::format("{}/{}", dir, name);
}

// The first failure of a file's copy, kept apart from the zip library's
// generic error so that the caller sees which file and why.
struct Failure {
  std::string text;
  void Set(std::string t) {
    if (text.empty()) text = std::move(t);
  }
};

// One file entry's data source: the file is opened when the library starts
// reading it and closed when it is done.
struct Source {
  int rootfd;         // the tree's folder, owned by the writer
  std::string rel;    // path below the tree's folder
  std::string path;   // the file's path as the owner knows it, for messages
  std::string entry;  // the entry's name in the archive
  time_t mtime;
  Failure* failure;
  util::UniqueFd fd;
  zip_error_t err;
};

zip_int64_t ReadSource(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<Source*>(user);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      s->fd.Reset(OpenInTree(s->rootfd, s->rel, O_RDONLY | O_NONBLOCK));
      if (!s->fd) {
        int e = errno;
        s->failure->Set(fmt::format("opening file ({}): {}", s->path, util::PathError("open", s->path, e).text()));
        zip_error_set(&s->err, ZIP_ER_OPEN, e);
        return -1;
      }
      return 0;
    case ZIP_SOURCE_READ: {
      ssize_t n;
      do n = ::read(s->fd.get(), data, len);
      while (n < 0 && errno == EINTR);
      if (n < 0) {
        int e = errno;
        s->failure->Set(fmt::format("copy to zip failed ({}): {}", s->entry, util::PathError("read", s->path, e).text()));
        zip_error_set(&s->err, ZIP_ER_READ, e);
        return -1;
      }
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      s->fd.Reset();
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->mtime = s->mtime;
      st->valid |= ZIP_STAT_MTIME;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->err, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s->err);
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&s->err, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// The end-of-central-directory record of an archive without entries.
constexpr char kEmptyZip[22] = {'P', 'K', 5, 6};

}  // namespace

struct ZipWriter::Impl {
  std::string path;
  zip_t* za = nullptr;
  std::vector<util::UniqueFd> roots;  // read by the sources until Close
  Failure failure;

  ~Impl() {
    if (za != nullptr) zip_discard(za);
  }

  // Adds the file rel below rootfd, unless it is the file whose identity
  // (device, inode) is skip.
  util::Status AddFile(int rootfd, const std::string& root, const std::string& rel, std::string_view prefix,
                       const std::optional<std::pair<dev_t, ino_t>>& skip) {
    const std::string path = Join(root, rel);
    const std::string entry = Join(prefix, rel);
    // Opened once now so that an unreadable file fails the walk where it is
    // found; the library opens it again when it reads the bytes.
    util::UniqueFd fd(OpenInTree(rootfd, rel, O_RDONLY | O_NONBLOCK));
    struct stat st{};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
      return util::Fail(fmt::format("opening file ({}): {}", path, util::PathError("open", path, errno).text()));
    }
    if (skip && skip->first == st.st_dev && skip->second == st.st_ino) return {};
    auto* s = new Source{rootfd, rel, path, entry, st.st_mtime, &failure, {}, {}};
    zip_error_init(&s->err);
    zip_source_t* src = zip_source_function(za, ReadSource, s);
    if (src == nullptr) {
      zip_error_fini(&s->err);
      delete s;
      return util::Fail(fmt::format("creating path in zip ({}): {}", entry, zip_strerror(za)));
    }
    zip_int64_t idx = zip_file_add(za, entry.c_str(), src, ZIP_FL_ENC_GUESS);
    if (idx < 0) {
      zip_source_free(src);
      return util::Fail(fmt::format("creating path in zip ({}): {}", entry, zip_strerror(za)));
    }
    if (zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 0) != 0) {
      return util::Fail(fmt::format("creating path in zip ({}): {}", entry, zip_strerror(za)));
    }
    return {};
  }
};

ZipWriter::ZipWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

util::Result<ZipWriter> ZipWriter::Create(const std::string& path) {
  util::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return util::Fail(util::PathError("open", path, errno));
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  int err = 0;
  impl->za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (impl->za == nullptr) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    std::string text = fmt::format("open {}: {}", path, zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return util::Fail(std::move(text));
  }
  return ZipWriter(std::move(impl));
}

util::Status ZipWriter::AddDir(const std::string& root, std::string_view prefix, std::string_view hidden,
                              const std::set<std::string>& left_out) {
  util::UniqueFd rootfd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!rootfd) return util::Fail(util::PathError("open", root, errno));
  const int rfd = rootfd.get();
  impl_->roots.push_back(std::move(rootfd));
  // By identity, so that a second name of the same file is left out too.
  std::optional<std::pair<dev_t, ino_t>> skip;
  if (struct stat st{}; !hidden.empty() && ::fstatat(rfd, std::string(hidden).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    skip.emplace(st.st_dev, st.st_ino);
  }

  // Depth first without recursion: a folder's entries are pushed in reverse
  // order, so the smallest name is taken next and a folder's contents come
  // before its following siblings.
  struct Pending {
    std::string rel;
    bool dir;
  };
  std::vector<Pending> todo{{"", true}};
  while (!todo.empty()) {
    Pending p = std::move(todo.back());
    todo.pop_back();
    if (!p.dir) {
      if (left_out.contains(p.rel)) continue;
      TRY(impl_->AddFile(rfd, root, p.rel, prefix, skip));
      continue;
    }
    int fd = OpenInTree(rfd, p.rel, O_RDONLY | O_DIRECTORY);
    DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
    if (d == nullptr) {
      int e = errno;
      if (fd >= 0) ::close(fd);
      return util::Fail(util::PathError("open", Join(root, p.rel), e));
    }
    std::vector<Pending> entries;
    errno = 0;
    while (dirent* de = ::readdir(d)) {
      std::string_view name = de->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = de->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st{};
        if (::fstatat(::dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
      }
      if (type == DT_DIR || type == DT_REG) entries.push_back({Join(p.rel, name), type == DT_DIR});
      errno = 0;
    }
    int e = errno;
    ::closedir(d);
    if (e != 0) return util::Fail(util::PathError("read", Join(root, p.rel), e));
    std::sort(entries.begin(), entries.end(), [](const Pending& a, const Pending& b) { return a.rel > b.rel; });
    for (auto& entry : entries) todo.push_back(std::move(entry));
  }
  return {};
}

util::Status ZipWriter::Close() {
  zip_t* za = std::exchange(impl_->za, nullptr);
  if (za == nullptr) return util::Fail("zip archive already closed");
  if (zip_get_num_entries(za, 0) == 0) {
    // The library removes the file of an empty archive instead of writing one.
    zip_discard(za);
    util::UniqueFd fd(::open(impl_->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd || ::write(fd.get(), kEmptyZip, sizeof kEmptyZip) != static_cast<ssize_t>(sizeof kEmptyZip)) {
      return util::Fail(util::PathError("write", impl_->path, errno));
    }
    return {};
  }
  if (zip_close(za) != 0) {
    std::string text = impl_->failure.text.empty() ? std::string(zip_strerror(za)) : impl_->failure.text;
    zip_discard(za);
    return util::Fail(std::move(text));
  }
  return {};
}

}  // namespace web
