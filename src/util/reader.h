// Seekable byte sources: what uploads and generated files are handed to the
// input operations as. `MemReader` serves bytes held in memory, `FileReader`
// an open file.
//
// A reader is used by one thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "util/error.h"

namespace util {

class Reader {
 public:
  enum class Whence { Set, Cur, End };

  virtual ~Reader() = default;

  // Reads up to buf.size() bytes at the current position and moves past
  // them. Returns the number read: 0 only at the end (or for an empty buf).
  virtual Result<size_t> Read(std::span<char> buf) = 0;
  // Moves the position to offset counted from whence and returns the new
  // position. A position before the start fails; one past the end is
  // allowed and reads nothing.
  virtual Result<std::int64_t> Seek(std::int64_t offset, Whence whence) = 0;
  // The total length in bytes.
  virtual std::int64_t Size() const = 0;
};

// Everything from the current position to the end.
Result<std::string> ReadAll(Reader& r);

// Bytes in memory, owned by the reader.
class MemReader final : public Reader {
 public:
  explicit MemReader(std::string data) : data_(std::move(data)) {}

  Result<size_t> Read(std::span<char> buf) override;
  Result<std::int64_t> Seek(std::int64_t offset, Whence whence) override;
  std::int64_t Size() const override { return static_cast<std::int64_t>(data_.size()); }

 private:
  std::string data_;
  std::int64_t pos_ = 0;
};

// A file opened for reading; closed when the reader goes. Its size is taken
// when it is opened.
class FileReader final : public Reader {
 public:
  // Fails with "open <path>: <reason>".
  static Result<FileReader> Open(const std::string& path);

  FileReader(FileReader&& o) noexcept;
  FileReader& operator=(FileReader&& o) noexcept;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader() override;

  // Failures name the path: "read <path>: <reason>".
  Result<size_t> Read(std::span<char> buf) override;
  Result<std::int64_t> Seek(std::int64_t offset, Whence whence) override;
  std::int64_t Size() const override { return size_; }

 private:
  FileReader(int fd, std::string path, std::int64_t size)
      : fd_(fd), path_(std::move(path)), size_(size) {}

  int fd_ = -1;
  std::string path_;
  std::int64_t size_ = 0;
};

}  // namespace util
