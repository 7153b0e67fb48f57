// Helpers of the record sections (feeds, files, watermarks): the record of
// the route's {id}, and the page data that holds a section's records.
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "web/handler.h"
#include "web/log.h"

namespace web {

// The record fetch(env.db, id) gives for the route's {id}. A malformed ID
// answers 400 "id: <why>"; a missing record 404 and any other failure 500,
// each with the failure's text. Nothing when the answer is written.
template <typename Fetch>
auto PathRecord(const Env& env, const Request& req, Response& res, Fetch fetch)
    -> std::optional<typename std::invoke_result_t<Fetch, stor::DB&, const stor::ID&>::value_type> {
  auto id = PathID(req, res);
  if (!id) return std::nullopt;
  auto rec = fetch(env.db, *id);
  if (!rec) {
    Fail(res, req, rec.error());
    return std::nullopt;
  }
  return std::move(*rec);
}

// The page data with the section's records under many ("Feeds") and the
// first of them, when there is one, under one ("Feed").
Data RecordsData(const Request& req, const Env& env, std::string_view action, std::string_view one,
                 std::string_view many, const std::vector<Data>& records);

// Sets key to text only when it prints something, so that a section on it
// is skipped otherwise.
void SetText(Data& d, std::string_view key, std::string text);

// The status of a failed save: 400 for a record saved without its input
// (ErrMissingInput), 500 for everything else.
int SaveStatus(const util::Error& err);

}  // namespace web
