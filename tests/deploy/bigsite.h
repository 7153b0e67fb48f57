// A site of many published posts for the deploy tests and benchmark, of
// the publishing benchmarks' shape: posts one hour apart, each on one of 10
// feeds with 1 to 3 of 50 tags, a short Markdown text and a picture. The
// pictures are four distinct uploads of the size asked (the posts share
// copies of them under their own IDs), so building stays quick however
// many posts there are.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "stor/db.h"
#include "stor/id.h"
#include "testutil/testutil.h"

namespace deploytest {

struct BigSite {
  testutil::ScratchDir dir;
  std::unique_ptr<stor::DB> db;
  std::string www;             // the destination the site's settings name
  std::vector<stor::ID> posts;  // oldest first
};

// Builds the site in one transaction; throws std::runtime_error on a
// failure. The clock is let pass into the next second before it returns,
// so that the files a first pass writes are newer than every record, as
// the picture writer's up-to-date check asks.
std::unique_ptr<BigSite> BuildBigSite(int posts, int picture_width, int picture_height);

// The console's save of a post's text: the record and its references in
// one transaction. Throws on a failure.
void SaveText(BigSite& site, const stor::ID& post, const std::string& body);

}  // namespace deploytest
