// The console's list of posts, a page at a time: the posts that pass a
// filter, newest first (by publication time, else by creation), and how
// many pass in all. The filter reads only the post table and its tags, so a
// page costs the same on a site of ten or ten thousand posts, bar the count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "stor/db.h"
#include "stor/id.h"
#include "stor/post/post.h"
#include "util/error.h"

namespace stor::post {

// Where a post stands: no publication time, a time still to come, or a
// time that has come.
enum class State { Any, Draft, Scheduled, Published };

// "", "draft", "scheduled" or "published"; anything else fails with
// "unknown post state: <text>".
util::Result<State> StateFromStr(std::string_view s);
std::string_view StateStr(State s);

struct ListFilter {
  std::string name;       // a part of the name, in any case; "" for any
  stor::NullID feed;      // posts of this feed; unset for any
  bool no_feed = false;   // posts of no feed (feed must then be unset)
  stor::NullID tag;       // posts carrying this tag; unset for any
  State state = State::Any;
};

struct ListPage {
  std::vector<Post> posts;
  std::int64_t total = 0;  // posts that pass the filter, on every page
};

// The posts that pass filter, from the offset-th on, at most limit of them.
util::Result<ListPage> FetchPage(Queryable& q, const ListFilter& filter, std::int64_t limit, std::int64_t offset);

}  // namespace stor::post
