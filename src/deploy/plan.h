// What one deploy does, worked out before anything is sent: which files go
// out and in which order, which remote files go, which stay.
//
// The order keeps the remote whole for visitors at every moment: files that
// pages link (pictures, media, tracks, the theme's files) arrive before the
// pages, the pages before the RSS documents that announce them, and old
// files are deleted only after everything new is there.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "deploy/manifest.h"

namespace deploy {

struct Plan {
  std::vector<std::string> assets;     // new or changed files that pages link: sent first
  std::vector<std::string> pages;      // new or changed pages, then RSS documents: sent second
  std::vector<std::string> deletions;  // sent by earlier deploys, gone from the site: deleted last
  std::vector<std::string> foreign;    // new paths where the remote holds a file no deploy sent: left alone
  std::set<std::string> unknown;       // paths to send whose bytes on the remote are not known
  size_t unchanged = 0;                // site files whose bytes are on the remote already
  // The remote list while the files travel: the earlier entries with every
  // path to send unhashed, so a deploy cut short leaves none of them trusted.
  Manifest claimed;
  Manifest completed;  // the remote list once everything is done
};

// site: the files to deploy with their hashes; remote: the list read back
// from the remote; occupied: those new paths (in site, not in remote) where
// the remote already has a file. A path whose remote bytes are known to
// differ is replaced unconditionally; one whose remote bytes are unknown (a
// new path, or one an interrupted deploy was sending) is in unknown, and
// rclone skips it when it arrived whole.
Plan MakePlan(const Manifest& site, const Manifest& remote, const std::set<std::string>& occupied);

// The paths of site that remote does not list: those whose remote presence
// decides whether they are foreign.
std::vector<std::string> NewPaths(const Manifest& site, const Manifest& remote);

}  // namespace deploy
