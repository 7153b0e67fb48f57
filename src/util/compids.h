// Splitting a list of records against a list of IDs.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

namespace util {

template <class R, class I>
struct CompIDsResult {
  std::vector<R> unmatched;  // records whose ID is not in the list, input order
  std::vector<R> matched;    // records whose ID is in the list, input order
  std::vector<I> orphans;    // IDs of the list no record carries, list order
};

// Compares records with ids by exact text equality of the IDs; id_of gives a
// record's ID. I must convert to std::string (the ID types do).
template <class R, class I, class F>
CompIDsResult<R, I> CompIDs(const std::vector<R>& records, const std::vector<I>& ids, F id_of) {
  CompIDsResult<R, I> out;
  std::unordered_set<std::string> wanted;
  for (const I& id : ids) wanted.insert(std::string(id));
  std::unordered_set<std::string> seen;
  for (const R& r : records) {
    std::string id(id_of(r));
    if (wanted.contains(id)) {
      out.matched.push_back(r);
      seen.insert(std::move(id));
    } else {
      out.unmatched.push_back(r);
    }
  }
  for (const I& id : ids) {
    if (!seen.contains(std::string(id))) out.orphans.push_back(id);
  }
  return out;
}

}  // namespace util
