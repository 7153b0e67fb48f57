/*
 * Stores audio and video as rows of the av table and prepares uploads for it. An upload is copied
 * to a temporary file, run through ffmpeg to clear its metadata, and read back into memory;
 * nothing reaches the database until Save runs in a transaction. The media bytes are cached in
 * data_, which is filled either by an upload or by the first call to Data, and Save writes the
 * blob only when that cache is set. Temporary files are removed by deferred calls when the method
 * that made them returns.
 */
#include "stor/av/av.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "ffmpeg/ffmpeg.h"
#include "mime/mime.h"
#include "stor/data.h"
#include "stor/errors.h"
#include "util/cleanup.h"
#include "util/defer.h"
#include "util/files.h"
#include "util/log/log.h"
#include "util/tmpdir.h"

namespace stor::av {

namespace log = util::log;

namespace {

// A new file in the temporary directory named "<random>-<id><ext>", mode
// 0600, opened for writing.
struct TempFile {
  // The struct does not own the descriptor or the file: whoever calls CreateTemp closes the one
  // and removes the other.
  std::string path;
  int fd = -1;
};

util::Result<TempFile> CreateTemp(const stor::ID& id, const std::string& ext) {
  std::string tmpl = util::TmpDir() + "/XXXXXX-" + id.String() + ext;
  // mkstemps needs the length of what follows the six X characters. The 7 counts the slash and
  // those characters: with "/tmp" the prefix is 4 + 7 = 11 bytes, and the rest is "-", the id and
  // the extension.
  int suffix = static_cast<int>(tmpl.size() - (util::TmpDir().size() + 7));
  // mkstemps replaces the X characters inside tmpl itself, so afterwards tmpl holds the real path.
  int fd = ::mkstemps(tmpl.data(), suffix);
  if (fd < 0) return util::Fail(util::PathError("open", tmpl, errno));
  return TempFile{tmpl, fd};
}

util::Status WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal that arrives before anything was written is no error; the same bytes are tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return util::Fail(util::PathError("write", path, errno));
    // write may accept fewer bytes than asked, so the loop goes on with the remainder.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

util::Status CopyReader(util::Reader& r, int fd, const std::string& path) {
  char buf[256 * 1024];
  while (true) {
    size_t n = TRY(r.Read(buf));
    if (n == 0) return {};
    TRY(WriteAll(fd, std::string_view(buf, n), path));
  }
}

util::Status Close(int fd, const std::string& path) {
  if (::close(fd) != 0) return util::Fail(util::PathError("close", path, errno));
  return {};
}

util::Status Remove(const std::string& path) {
  // A file that does not exist counts as removed, since the deferred calls also run when ffmpeg
  // failed before creating its output.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return util::Fail(util::PathError("remove", path, errno));
  return {};
}

}  // namespace

util::Result<AV> FetchByID(Queryable& q, const stor::ID& id) {
  AV av;
  // Only the length of the blob is read, so fetching a record stays cheap however large the media
  // is; Data loads the bytes later. NULL data gives size 0 and a NULL mime an empty string. Scan
  // takes its targets in the order of the columns.
  auto st = q.QueryRow("SELECT id, mod, coalesce(octet_length(data), 0) AS size, coalesce(mime, '') AS mime, x, y "
                       "FROM av WHERE id = ?",
                       {id})
                .Scan(av.ID, av.Mod, av.Size, av.Mime, av.X, av.Y);
  if (!st) return util::Fail(util::Wrap(st.error(), "failed scanning av"));
  return av;
}

// Loads the bytes once and serves later calls from data_. The view points into this object, so it
// is valid only while the object lives and data_ is not replaced. A missing row is reported as
// ErrNotFound.
util::Result<std::string_view> AV::Data(Queryable& q) {
  if (!data_) {
    auto bytes = LoadData(q, "av", ID);
    if (!bytes) {
      if (util::Is(bytes.error(), ErrNoRows)) return util::Fail(util::Wrap(ErrNotFound, "av " + ID.String()));
      return util::Fail(util::Wrap(bytes.error(), "failed to load av data"));
    }
    data_ = std::move(*bytes);
  }
  return std::string_view(*data_);
}

util::Status AV::AVInput(util::Context& ctx, std::string_view mime, util::Reader& r) {
  const std::string ext = mime::Ext(mime);
  if (r.Size() == 0) return util::Fail(util::Wrap(ErrMissingInput, "av"));
  // The copy has to start at the first byte, wherever earlier reads left the reader.
  TRY(util::Wrap(r.Seek(0, util::Reader::Whence::Set), "could not copy temp input media file"));

  TempFile in = TRY(util::Wrap(CreateTemp(ID, ext), "could not create temp input media file"));
  log::Debug("created temporary input media file", {{"path", in.path}});
  if (auto st = CopyReader(r, in.fd, in.path); !st) {
    util::LogErrStr([&](const std::string& p) { return Close(in.fd, p); }, in.path,
                    "failed to close temp input media file", {{"path", in.path}});
    return util::Fail(util::Wrap(st.error(), "could not copy temp input media file"));
  }
  util::LogErrStr([&](const std::string& p) { return Close(in.fd, p); }, in.path, "failed to close input media file",
                  {{"path", in.path}});
  util::Defer remove_in([&] {
    util::LogErrStr(Remove, in.path, "failed to remove temp input media file", {{"path", in.path}});
  });
  // The output keeps the extension at its very end, because ffmpeg by default picks the container
  // format from it.
  const std::string out = in.path + "-out" + ext;
  // Registered before ffmpeg runs, so a partial output is removed on the error paths too.
  util::Defer remove_out([&] {
    util::LogErrStr(Remove, out, "failed to remove temp output media file", {{"path", out}});
  });

  // Any type that does not begin with "audio" is treated as video and must yield dimensions.
  if (mime.rfind("audio", 0) == 0) {
    TRY(util::Wrap(ffmpeg::ClearAudio(ctx, in.path, out), "failed to clear audio metadata"));
  } else {
    TRY(util::Wrap(ffmpeg::ClearVideo(ctx, in.path, out), "failed to clear video metadata"));
    // Measured on the cleaned output, the file that will be stored. On failure both dimensions are
    // set to 0 before the error is returned.
    auto dims = ffmpeg::VideoDimensions(ctx, out);
    X = dims ? dims->X : 0;
    Y = dims ? dims->Y : 0;
    if (!dims) return util::Fail(util::Wrap(dims.error(), "failed to get resolution from metadata"));
  }

  auto file = util::FileReader::Open(out);
  if (!file) return util::Fail(util::Wrap(file.error(), "failed to open media"));
  std::string bytes = TRY(util::Wrap(util::ReadAll(*file), "failed to read media"));
  // Size, bytes and type change only after every fallible step has succeeded, and Size is that of
  // the cleaned file, not of the upload.
  Size = static_cast<std::int64_t>(bytes.size());
  data_ = std::move(bytes);
  Mime = std::string(mime);
  // A record that already has an ID keeps it, so a new upload replaces the media of the same row.
  if (!ID.IsSet()) ID = NewID();
  return {};
}

util::Status AV::ThumbFromVid(util::Context& ctx, Queryable& q, const util::InputFunc& input) {
  // No media or a type other than video is not an error: input is simply never called.
  if (Size == 0 || Mime.rfind("video/", 0) != 0) return {};
  // Data fills the cache of the copy, so a later Save of this record does not write the whole blob
  // again. The view in bytes points into the copy, which therefore has to live until the file is
  // written.
  AV copy = *this;  // the record itself stays as it is
  std::string_view bytes = TRY(util::Wrap(copy.Data(q), "while fetching video to generate thumbnail"));
  if (bytes.empty()) return {};

  const std::string ext = mime::Ext(Mime);
  TempFile in = TRY(util::Wrap(CreateTemp(ID, ext), "could temp file to get thumb from vid"));
  log::Debug("created temp file to get thumb from vid", {{"path", in.path}});
  if (auto st = WriteAll(in.fd, bytes, in.path); !st) {
    util::LogErrStr([&](const std::string& p) { return Close(in.fd, p); }, in.path, "failed to close temp vid file",
                    {{"path", in.path}});
    return util::Fail(util::Wrap(st.error(), "could not copy vid to temp file"));
  }
  util::LogErrStr([&](const std::string& p) { return Close(in.fd, p); }, in.path,
                  "failed to close temp vid to get thumb", {{"path", in.path}});
  util::Defer remove_in([&] {
    util::LogErrStr(Remove, in.path, "failed to remove temp input media file", {{"path", in.path}});
  });
  const std::string pic = in.path + "-thumb.webp";
  util::Defer remove_pic([&] {
    util::LogErrStr(Remove, pic, "failed to remove temp output thumbnail", {{"path", pic}});
  });

  TRY(util::Wrap(ffmpeg::ThumbWebP(ctx, in.path, pic), "unable to automatically create thumbnail"));
  auto file = util::FileReader::Open(pic);
  if (!file) return util::Fail(util::Wrap(file.error(), "failed to open thumbnail"));
  std::string frame = TRY(util::Wrap(util::ReadAll(*file), "failed to copy thumbnail"));
  if (frame.empty()) return util::Fail("thumbnail from video is empty");
  // The reader is local, so input has to finish with it before returning; its result becomes the
  // result of this method.
  util::MemReader reader(std::move(frame));
  return input(ctx, "image/webp", reader);
}

util::Status AV::Save(Tx& tx) {
  // An unset ID means there is no media to store, and saving is a successful no-op.
  if (!ID.IsSet()) return {};
  bool is_new = TRY(util::Wrap(IsNew(tx), "av"));
  if (is_new) {
    // A new row starts with its id alone, so the updates below serve new and existing records
    // alike.
    auto res = tx.Exec("INSERT INTO av (id) VALUES (?)", {ID});
    if (!res) return util::Fail(util::Wrap(res.error(), "av: failed to create new"));
  }
  // An empty type is stored as NULL, which FetchByID reads back as an empty string.
  auto res = tx.Exec("UPDATE av SET mime = :mime, x = :x, y = :y WHERE id = :id",
                     {{":mime", Mime.empty() ? Arg(nullptr) : Arg(Mime)}, {":x", X}, {":y", Y}, {":id", ID}});
  if (!res) return util::Fail(util::Wrap(res.error(), "failed to save media to av"));
  // Without loaded or uploaded bytes the stored blob is left as it is, so changing other fields
  // does not need the media in memory.
  if (data_) {
    auto up = tx.Exec("UPDATE av SET data = ? WHERE id = ?", {BlobRef{*data_}, ID});
    if (!up) return util::Fail(util::Wrap(up.error(), "error saving av data"));
  }
  return Tracks.Save(tx, ID);
}

util::log::Attr AV::LogGrp() const {
  auto attrs = LogAttrs(2);
  attrs.emplace_back("size", Size);
  // Titles are joined into one attribute, such as "Intro, Outro"; without tracks the attribute is
  // left out.
  if (!Tracks.empty()) {
    std::string names;
    for (const auto& t : Tracks) {
      if (!names.empty()) names += ", ";
      names += t.Title();
    }
    attrs.emplace_back("tracks", names);
  }
  return util::log::Group("av", std::move(attrs));
}

}  // namespace stor::av
