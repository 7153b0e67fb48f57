/*
 * Serves bytes from memory or from a file descriptor through one interface, and drains either into
 * a string. The memory source counts its own position, while the file source leaves that to the
 * descriptor's offset in the kernel. Draining starts at the current position and ends on a read of
 * 0 bytes, whatever size was announced.
 */
#include "util/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "util/files.h"

namespace util {

Result<std::string> ReadAll(Reader& r) {
  std::string out;
  std::int64_t here = TRY(r.Seek(0, Reader::Whence::Cur));
  // The size only guides the allocation, so a file that grew after opening is still read to its
  // end. The comparison also keeps a position past the end from giving a negative difference,
  // which would become a huge size_t.
  if (r.Size() > here) out.reserve(static_cast<size_t>(r.Size() - here));
  char buf[64 * 1024];
  for (;;) {
    size_t n = TRY(r.Read(buf));
    if (n == 0) return out;
    out.append(buf, n);
  }
}

Result<size_t> MemReader::Read(std::span<char> buf) {
  // Seek may have left the position past the end, where the subtraction below would turn negative.
  if (pos_ >= Size()) return 0;
  size_t n = std::min(buf.size(), static_cast<size_t>(Size() - pos_));
  std::memcpy(buf.data(), data_.data() + pos_, n);
  pos_ += static_cast<std::int64_t>(n);
  return n;
}

Result<std::int64_t> MemReader::Seek(std::int64_t offset, Whence whence) {
  std::int64_t base = whence == Whence::Set ? 0 : whence == Whence::Cur ? pos_ : Size();
  // With a base of 10, offset -10 gives position 0 and -11 fails.
  if (offset < -base) return Fail("seek: negative position");
  pos_ = base + offset;
  return pos_;
}

Result<FileReader> FileReader::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(PathError("open", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so the reason for the failed fstat is saved first.
    int err = errno;
    ::close(fd);
    return Fail(PathError("stat", path, err));
  }
  return FileReader(fd, path, static_cast<std::int64_t>(st.st_size));
}

// The source is left holding -1, so its destructor does not close the descriptor that now belongs
// here.
FileReader::FileReader(FileReader&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)), size_(o.size_) {}

FileReader& FileReader::operator=(FileReader&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
    size_ = o.size_;
  }
  return *this;
}

// Closing a file opened only for reading loses nothing, so its failure is
// not reported.
FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

Result<size_t> FileReader::Read(std::span<char> buf) {
  for (;;) {
    ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Fail(PathError("read", path_, errno));
  }
}

Result<std::int64_t> FileReader::Seek(std::int64_t offset, Whence whence) {
  int how = whence == Whence::Set ? SEEK_SET : whence == Whence::Cur ? SEEK_CUR : SEEK_END;
  off_t pos = ::lseek(fd_, static_cast<off_t>(offset), how);
  if (pos < 0) return Fail(PathError("seek", path_, errno));
  return static_cast<std::int64_t>(pos);
}

}  // namespace util
