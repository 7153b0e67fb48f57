// Helpers of the record sections (feeds, files, watermarks): the record of
// the route's {id}, the steps that end a delete or a save, and the page data
// that holds a section's records.
#pragma once

#include <initializer_list>

#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "stor/img/img.h"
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

// Deletes the record outside any transaction, publishes what it changed
// (Gone, read before the deletion) with cleaning so that its files
// leave the site (a failure is logged with warn), answers
// 302 to list + "?deleted" (DoneQuery: with "&unpublished" when publishing
// failed) and logs msg. A failed deletion answers 500.
template <typename Record>
void DeleteAndList(const Env& env, const Request& req, Response& res, const Record& rec, std::string_view warn,
                   std::string_view list, std::string_view msg) {
  render::Options changed = Gone(env, req, rec.ID);
  if (auto st = rec.Delete(env.db); !st) return Error(res, &req, 500, st.error().text());
  const bool published = Publish(env, std::move(changed), Clean::Yes, warn);
  res.Redirect(std::string(list) + DoneQuery("deleted", published));
  Info(req, 302, msg);
}

// Whether the form ticks one of the deletes ("del_img", ...) or uploads a
// file into one of the uploads: a picture, recording or track taken off a
// record, or replaced by one with fewer variants or another file type,
// leaves files of it behind that nothing links to any more, so the pass
// after such a save cleans them away (else they stay online and go out
// with the next deploy).
Clean CleanIfFilesChange(Request& req, std::initializer_list<std::string_view> deletes,
                         std::initializer_list<std::string_view> uploads);

// After a committed save of the record id: publishes what it changed
// (Changes; a failure is logged with warn),
// answers 302 to view + id + "/?saved" (DoneQuery: with "&unpublished"
// when publishing failed) and logs msg.
void ShowSaved(const Env& env, const Request& req, Response& res, Clean clean, std::string_view warn,
               std::string_view view, const stor::ID& id, std::string_view msg);

// The same, or a new record with a fresh ID when the route has no {id}.
template <typename Fetch>
auto PathRecordOrNew(const Env& env, const Request& req, Response& res, Fetch fetch)
    -> std::optional<typename std::invoke_result_t<Fetch, stor::DB&, const stor::ID&>::value_type> {
  if (!req.Param("id").empty()) return PathRecord(env, req, res, fetch);
  typename std::invoke_result_t<Fetch, stor::DB&, const stor::ID&>::value_type rec;
  rec.ID = stor::NewID();
  return rec;
}

// The page data with the section's records under many ("Feeds") and the
// first of them, when there is one, under one ("Feed").
Data RecordsData(const Request& req, const Env& env, std::string_view action, std::string_view one,
                 std::string_view many, const std::vector<Data>& records);

// A picture's Size (human), Alt and its published Views, each with Path,
// String (the address) and Res (the resolution).
Data ImgInfo(const stor::img::Img& im);

// Sets key to text only when it prints something, so that a section on it
// is skipped otherwise.
void SetText(Data& d, std::string_view key, std::string text);

}  // namespace web
