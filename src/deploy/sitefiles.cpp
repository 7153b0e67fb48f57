/*
 * Walks a site folder and maps each kept file's relative path to its hash. SiteFiles collects the
 * paths on one thread, then hands the list to HashAll, whose workers call HashFile and store each
 * result at its path's index. That index ties relative paths, opened paths and hashes together, so
 * the three lists must stay in step. A failed step of the walk or a failed hash ends the call
 * without a partial manifest.
 */
#include "deploy/sitefiles.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "render/manifest.h"
#include "render/output.h"
#include "util/cores.h"
#include "util/fd.h"
#include "util/files.h"
#include "util/log/log.h"

namespace deploy {

namespace fs = std::filesystem;

util::Result<std::string> HashFile(const std::string& path) {
  // The file may have changed since the walk: with O_NOFOLLOW the open fails if the path now ends
  // in a link.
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
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(len * 2, '0');
  for (unsigned int i = 0; i < len; ++i) {
    // Two characters per byte, high half first: 0xa7 gives 'a', then '7'.
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 15];
  }
  return hex;
}

namespace {

// Hashes the files at paths into hashes (same order) on a few threads: the
// hashing is bound by the processor, and the first deploy of a site of
// pictures reads a hundred megabytes. The first failure is returned.
util::Status HashAll(const std::vector<std::string>& paths, std::vector<std::string>& hashes) {
  // Sized up front so that no worker reallocates it; next hands out each index once, so the writes
  // need no lock.
  hashes.assign(paths.size(), "");
  const unsigned threads = std::min(util::UsableCores(), 4u);
  std::atomic<size_t> next{0};
  std::mutex mu;
  std::optional<util::Error> failed;
  auto work = [&] {
    for (size_t i; (i = next++) < paths.size();) {
      auto hash = HashFile(paths[i]);
      if (!hash) {
        std::lock_guard lock(mu);
        if (!failed) failed = hash.error();
        // Moves the counter past the end, so the other workers stop after the file they are on.
        next = paths.size();
        return;
      }
      hashes[i] = std::move(*hash);
    }
  };
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread works too: three paths and four threads start two here.
  for (unsigned t = 1; t < std::min<size_t>(threads, paths.size()); ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  if (failed) return util::Fail(*failed);
  return {};
}

}  // namespace

util::Result<Manifest> SiteFiles(const std::string& dir, const Exclude& exclude) {
  auto fail = [&](const util::Error& cause) {
    return util::Fail(util::Wrap(cause, fmt::format("could not read the site folder {}", dir)));
  };
  Manifest out;
  std::vector<std::string> rels, paths;  // the files to hash, relative and as opened
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec);
  if (ec) return fail(util::Error(ec.message()));
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return fail(util::Error(ec.message()));
    const fs::directory_entry& entry = *it;
    // is_regular_file looks through a link, so is_symlink is needed to leave out links to files.
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    const std::string rel = entry.path().lexically_relative(dir).generic_string();
    const std::string name = entry.path().filename().string();
    // The two manifest names count only at the top of the site, the temporary prefix in every
    // folder.
    if (rel == render::kManifestName || rel == kManifestName || name.starts_with(render::kTmpPrefix)) continue;
    if (!CleanRelative(rel)) {
      util::log::Warn("a file the deploy cannot name is left out", {{"path", rel}});
      continue;
    }
    if (exclude && exclude(rel)) continue;
    rels.push_back(rel);
    paths.push_back(entry.path().string());
  }
  // A failed increment makes the iterator the end one, which leaves the loop, so its error is
  // caught here.
  if (ec) return fail(util::Error(ec.message()));
  std::vector<std::string> hashes;
  if (auto st = HashAll(paths, hashes); !st) return fail(st.error());
  for (size_t i = 0; i < rels.size(); ++i) out[std::move(rels[i])] = std::move(hashes[i]);
  return out;
}

}  // namespace deploy
