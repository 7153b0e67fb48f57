/*
 * Checks how MakePlan compares the site's hashes with the remote's list and sorts the paths into
 * assets, pages, deletions and foreign files. It also checks the two lists a plan carries: the
 * claimed one, true while files are on their way, and the completed one for the end. No remote is
 * needed, as everything is passed in as maps and sets.
 */
#include "deploy/plan.h"

#include <gtest/gtest.h>

#include <string>

namespace deploy {
namespace {

using Paths = std::vector<std::string>;

const std::string kOld(64, '1');
const std::string kNew(64, '2');

TEST(DeployPlan, SendsChangedAssetsThenPagesThenFeedsAndDeletesLast) {
  const Manifest site{{"index.html", kNew},       {"p/1/index.html", kOld}, {"img/1.webp", kNew},
                      {"-/F.rss", kNew},          {"theme.css", kNew},      {"img/2.webp", kOld},
                      {"unknown.txt", kOld}};
  // The empty hash matches nothing, so unknown.txt is sent again although the list names it.
  const Manifest remote{{"index.html", kOld}, {"p/1/index.html", kOld}, {"img/2.webp", kOld},
                        {"gone/index.html", kOld}, {"unknown.txt", ""}};
  const Plan plan = MakePlan(site, remote, {});
  EXPECT_EQ(plan.assets, (Paths{"img/1.webp", "theme.css", "unknown.txt"}));
  // By name "-/F.rss" would sort first; it comes last because a feed follows the pages.
  EXPECT_EQ(plan.pages, (Paths{"index.html", "-/F.rss"}));
  EXPECT_EQ(plan.deletions, (Paths{"gone/index.html"}));
  EXPECT_EQ(plan.unchanged, 2u);
  // New paths are claimed, unhashed, before they are sent; what goes is
  // still listed until it is gone.
  EXPECT_EQ(plan.claimed.at("img/1.webp"), "");
  EXPECT_EQ(plan.claimed.at("index.html"), "");
  EXPECT_EQ(plan.claimed.at("p/1/index.html"), kOld);
  // index.html is not here although its claim is empty too: the remote's list still had a hash for
  // it.
  EXPECT_EQ(plan.unknown, (std::set<std::string>{"-/F.rss", "img/1.webp", "theme.css", "unknown.txt"}));
  EXPECT_EQ(plan.claimed.at("gone/index.html"), kOld);
  EXPECT_EQ(plan.completed, site);
}

TEST(DeployPlan, ANewPathTakenByAForeignFileIsLeftAlone) {
  const Manifest site{{"robots.txt", kNew}, {"index.html", kNew}};
  // The third argument names paths the remote already holds; robots.txt is among them but not in
  // the list, which makes it foreign.
  const Plan plan = MakePlan(site, {{"index.html", kOld}}, {"robots.txt"});
  EXPECT_EQ(plan.foreign, (Paths{"robots.txt"}));
  EXPECT_TRUE(plan.assets.empty());
  EXPECT_FALSE(plan.claimed.contains("robots.txt"));
  EXPECT_FALSE(plan.completed.contains("robots.txt"));
  // A path the list names is ours, whatever the remote holds there.
  const Plan owned = MakePlan(site, {{"robots.txt", kOld}}, {"robots.txt"});
  EXPECT_EQ(owned.assets, (Paths{"robots.txt"}));
  EXPECT_EQ(NewPaths(site, {{"robots.txt", kOld}}), (Paths{"index.html"}));
}

}  // namespace
}  // namespace deploy
