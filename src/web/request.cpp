/*
 * Keeps one request's form and uploads and looks values up by name. ParseForm runs the reader once
 * and stores the outcome, so the body lookups find nothing before it has run. An Upload starts in
 * memory, and SpoolTo moves it to a file that later calls of Append extend. Finish comes after the
 * last Append, since it gives up the descriptor Append writes to.
 */
#include "web/request.h"

#include "mime/mime.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "util/files.h"

namespace web {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string First(const Values& v, std::string_view name) {
  auto it = v.find(name);
  return it == v.end() ? std::string() : it->second;
}

// A reader over bytes the upload keeps; the upload outlives its readers.
class ViewReader final : public util::Reader {
 public:
  explicit ViewReader(std::string_view data) : data_(data) {}
  util::Result<size_t> Read(std::span<char> buf) override {
    // Seek may leave pos_ past the end, so it is clamped here: with 5 bytes held and pos_ at 9,
    // pos is 5, n is 0 and nothing is read.
    const auto pos = static_cast<size_t>(std::min<std::int64_t>(pos_, Size()));
    const size_t n = std::min(buf.size(), data_.size() - pos);
    std::copy_n(data_.data() + pos, n, buf.data());
    pos_ += static_cast<std::int64_t>(n);
    return n;
  }
  util::Result<std::int64_t> Seek(std::int64_t offset, Whence whence) override {
    std::int64_t base = whence == Whence::Set ? 0 : whence == Whence::Cur ? pos_ : Size();
    if (base + offset < 0) return util::Fail("seek: negative position");
    pos_ = base + offset;
    return pos_;
  }
  std::int64_t Size() const override { return static_cast<std::int64_t>(data_.size()); }

 private:
  std::string_view data_;
  std::int64_t pos_ = 0;
};

}  // namespace

bool CaseLess::operator()(std::string_view a, std::string_view b) const {
  // Names that differ only in case are neither less nor greater than each other, so the map treats
  // them as one key.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

Upload::Upload(std::string field, std::string filename, std::string content_type)
    : field_(std::move(field)), filename_(std::move(filename)), content_type_(std::move(content_type)) {}

std::string Upload::MediaType() const {
  // The name's extension wins over the part's header, which counts only when the extension has no
  // registered type.
  std::string type = mime::TypeByExt(mime::PathExt(filename_));
  return type.empty() ? content_type_ : type;
}

Upload::~Upload() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

util::Result<std::unique_ptr<util::Reader>> Upload::Open() const {
  if (path_.empty()) return std::make_unique<ViewReader>(mem_);
  auto r = TRY(util::FileReader::Open(path_));
  return std::make_unique<util::FileReader>(std::move(r));
}

util::Status Upload::Append(std::string_view bytes) {
  size_ += static_cast<std::int64_t>(bytes.size());
  if (fd_ < 0) {
    mem_.append(bytes);
    return {};
  }
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return util::Fail(util::PathError("write", path_, errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

util::Status Upload::SpoolTo(const std::string& dir) {
  std::string path = dir + "/upload-XXXXXX";
  int fd = ::mkostemp(path.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return util::Fail(util::PathError("create", path, errno));
  // Both members are set before the held bytes are written: Append then goes to the file, and the
  // destructor removes it even when that write fails.
  fd_ = fd;
  path_ = std::move(path);
  std::string held = std::move(mem_);
  mem_.clear();
  // Append counts the held bytes again, so they are taken off first: 100 held bytes bring size_ to
  // 0 and back to 100.
  size_ -= static_cast<std::int64_t>(held.size());
  return Append(held);
}

util::Status Upload::Finish() {
  if (fd_ < 0) return {};
  // Cleared before the close, so that the destructor does not close the same number a second time.
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return util::Fail(util::PathError("close", path_, errno));
  return {};
}

const Upload* Form::File(std::string_view field) const {
  for (const auto& f : Files) {
    if (f->Field() == field) return f.get();
  }
  return nullptr;
}

std::vector<const Upload*> Form::FilesOf(std::string_view field) const {
  std::vector<const Upload*> out;
  for (const auto& f : Files) {
    if (f->Field() == field) out.push_back(f.get());
  }
  return out;
}

std::string Request::HeaderValue(std::string_view name) const {
  auto it = Header.find(name);
  return it == Header.end() ? std::string() : it->second;
}

std::string Request::Param(std::string_view name) const {
  auto it = Params.find(name);
  return it == Params.end() ? std::string() : it->second;
}

util::Status Request::ParseForm() {
  // A failure is kept as well: the reader is not run again, and form_ stays empty.
  if (!parsed_) {
    if (reader_) {
      auto form = reader_();
      if (form) {
        form_ = std::move(*form);
        parsed_ = util::Status{};
      } else {
        parsed_ = util::Status(util::Fail(form.error()));
      }
    } else {
      parsed_ = util::Status{};
    }
  }
  return *parsed_;
}

std::string Request::PostValue(std::string_view name) const { return First(form_.Fields, name); }

std::string Request::FormValue(std::string_view name) const {
  // A field sent blank still beats the query: a body with q= and a query with q=x gives an empty
  // string.
  if (form_.Fields.contains(name)) return First(form_.Fields, name);
  return First(Query, name);
}

std::vector<std::string> Request::PostValues(std::string_view name) const {
  std::vector<std::string> out;
  auto [first, last] = form_.Fields.equal_range(name);
  for (auto it = first; it != last; ++it) out.push_back(it->second);
  return out;
}

}  // namespace web
