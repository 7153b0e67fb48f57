/*
 * Walks the site folder, filters the entries and hashes what remains. A folder that cannot be
 * walked or a file that cannot be opened or read fails the whole call instead of shortening the
 * list, which matters because MakePlan deletes listed remote paths that the site lacks.
 */
#include "deploy/sitefiles.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "render/manifest.h"
#include "render/output.h"
#include "util/fd.h"
#include "util/files.h"
#include "util/log/log.h"

namespace deploy {

namespace fs = std::filesystem;

util::Result<std::string> HashFile(const std::string& path) {
  // O_NOFOLLOW makes the open fail if the file was swapped for a link after SiteFiles checked it.
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return util::Fail(util::PathError("open", path, errno));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) return util::Fail("sha256 unavailable");
  char buf[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return util::Fail(util::PathError("read", path, errno));
    if (n == 0) break;
    EVP_DigestUpdate(md.get(), buf, static_cast<size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md.get(), digest, &len);
  std::string hex;
  hex.reserve(len * 2);
  // Two digits per byte, so 10 becomes "0a" and the 32 bytes give the 64 digits of a listed hash.
  for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

util::Result<Manifest> SiteFiles(const std::string& dir, const Exclude& exclude) {
  auto fail = [&](const util::Error& cause) {
    return util::Fail(util::Wrap(cause, fmt::format("could not read the site folder {}", dir)));
  };
  Manifest out;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec);
  if (ec) return fail(util::Error(ec.message()));
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return fail(util::Error(ec.message()));
    const fs::directory_entry& entry = *it;
    // is_regular_file follows links, so a link to a regular file has to be ruled out separately.
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    const std::string rel = entry.path().lexically_relative(dir).generic_string();
    const std::string name = entry.path().filename().string();
    // The two lists are matched by relative path, so only at the root; the temporary prefix counts
    // in any folder.
    if (rel == render::kManifestName || rel == kManifestName || name.starts_with(render::kTmpPrefix)) continue;
    if (!CleanRelative(rel)) {
      util::log::Warn("a file the deploy cannot name is left out", {{"path", rel}});
      continue;
    }
    if (exclude && exclude(rel)) continue;
    auto hash = HashFile(entry.path().string());
    if (!hash) return fail(hash.error());
    out[rel] = std::move(*hash);
  }
  // A failed increment turns the iterator into the end one, so the loop stops before its own check
  // sees the error.
  if (ec) return fail(util::Error(ec.message()));
  return out;
}

}  // namespace deploy
