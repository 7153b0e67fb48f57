// A site with a post in each publication state, for the tests of what stays
// in the local preview: a published post, a draft and a post due tomorrow,
// each with a picture of its own, all on one feed without a picture (so the
// feed shows the latest post's, the one due tomorrow) and with one tag.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "stor/db.h"
#include "stor/feed/feed.h"
#include "stor/id.h"
#include "stor/post/post.h"

namespace deploytest {

struct StatesSite {
  stor::feed::Feed Feed;
  stor::post::Post Published, Draft, Due;
};

// Saves the site's records in one transaction (failing the test on an error).
StatesSite SaveStatesSite(stor::DB& db);

// Path to bytes of every regular file below dir.
std::map<std::string, std::string> DirFiles(const std::string& dir);

// files with a short digest of the bytes in place of the bytes, for
// comparisons whose failures stay readable.
std::map<std::string, std::string> Digests(std::map<std::string, std::string> files);

// files without the entries whose path names one of ids.
std::map<std::string, std::string> Without(std::map<std::string, std::string> files,
                                           const std::vector<stor::ID>& ids);

}  // namespace deploytest
