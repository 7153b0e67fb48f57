/*
 * Runs CompIDs over a table of record and ID lists and compares the three groups it returns with
 * the expected ones. Labels and Texts first turn records and IDs into strings, so a failed
 * comparison prints readable text, and order counts as well as content.
 */
#include "util/compids.h"

#include <gtest/gtest.h>

#include "stor/id.h"

namespace util {
namespace {

struct Rec {
  stor::ID id;
  std::string label;
};

std::vector<std::string> Labels(const std::vector<Rec>& rs) {
  std::vector<std::string> out;
  for (const auto& r : rs) out.push_back(r.label);
  return out;
}

std::vector<std::string> Texts(const std::vector<stor::ID>& ids) {
  std::vector<std::string> out;
  for (const auto& i : ids) out.push_back(i.String());
  return out;
}

TEST(CompIDs, SplitsRecordsIntoUnmatchedMatchedAndOrphans) {
  stor::ID a("AAAAAAAAAAAAAAB"), b("AAAAAAAAAAAAAAC"), c("AAAAAAAAAAAAAAD"), d("AAAAAAAAAAAAAAE");
  struct Case {
    const char* name;
    std::vector<Rec> recs;
    std::vector<stor::ID> ids;
    std::vector<std::string> unmatched, matched, orphans;
  } cases[] = {
      {"mixed", {{a, "a"}, {b, "b"}, {c, "c"}}, {d, c, a}, {"b"}, {"a", "c"}, {d.String()}},
      {"no ids: all unmatched", {{a, "a"}, {b, "b"}}, {}, {"a", "b"}, {}, {}},
      {"no records: all orphans", {}, {b, a}, {}, {}, {b.String(), a.String()}},
      {"case matters", {{stor::ID("abc"), "lower"}}, {stor::ID("ABC")}, {"lower"}, {}, {"ABC"}},
  };
  for (const auto& k : cases) {
    auto got = CompIDs(k.recs, k.ids, [](const Rec& r) { return r.id; });
    EXPECT_EQ(Labels(got.unmatched), k.unmatched) << k.name;
    // Matched records keep the order of the records: the mixed case gives a, c although its IDs
    // come as d, c, a.
    EXPECT_EQ(Labels(got.matched), k.matched) << k.name;
    // Orphans keep the order of the IDs instead, so b, a stays b, a.
    EXPECT_EQ(Texts(got.orphans), k.orphans) << k.name;
  }
}

}  // namespace
}  // namespace util
