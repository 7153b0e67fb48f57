// Posts: a piece of work or a page, with its picture, audio/video or video
// embed, its labels, its feed and tags, read from the `vpost` view. A post
// is a draft without a publication time, scheduled while that time is in
// the future, and published after it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "opt/rating/rating.h"
#include "stor/av/av.h"
#include "stor/db.h"
#include "stor/fieldval.h"
#include "stor/img/img.h"
#include "stor/item/item.h"
#include "stor/post/embed.h"
#include "stor/tag/tag.h"
#include "util/context.h"
#include "util/error.h"
#include "util/reader.h"

namespace stor::post {

// Navigation among the published posts of a feed.
struct Ctrls {
  std::optional<item::Post> First;  // the earliest published post
  std::optional<item::Post> Last;   // the latest
  std::optional<item::Post> Prev;   // published just before this one
  std::optional<item::Post> Next;   // published just after
};

class Post : public item::Post, public Embed {
 public:
  stor::Time Create;                      // creation time (column ts)
  NullTime Pub;                           // publication time; unset for a draft
  std::optional<item::Feed> Feed;         // the feed the post is on
  std::optional<post::Ctrls> Ctrls;       // filled by FetchByID only
  std::vector<tag::Tag> Tags;             // by tag name
  std::string Body;                       // Markdown
  std::string Caption;                    // simple markup
  std::string Creator;
  std::string Copyright;
  opt::rating::Rating Rating;
  std::string CW;                         // content warning; "" for none
  stor::img::Img Img;                     // unset ID: none
  stor::av::AV AV;                        // unset ID: none
  std::shared_ptr<const Post> Media;      // the post whose media this one shows

  Post() = default;

  bool IsCensored() const { return !CW.empty() || Rating.IsAdult(); }
  bool HasMedia() const { return AV.Size > 0 || Img.Size > 0 || HasEmbed(); }

  // Hands an upload to the picture's input for "image/..." types, else to
  // the audio/video input.
  util::Status MediaInput(util::Context& ctx, std::string_view mime, util::Reader& r);

  // Adds a link that breaks the rules of lnk::Valid under "post.link", and
  // the picture's and embed's failures.
  FieldVal& Valid(FieldVal& fv) const;
  FieldVal Valid() const;
  // Writes the post, its picture, its audio/video with tracks and its tags
  // in tx; references are the caller's. After validation the ID and link
  // must be the post's own (item::Claim, code Clash).
  util::Status Save(Tx& tx);
  util::log::Attr LogGrp() const;
};

// Whether FetchByID reads the post's navigation, which takes a pass over
// all published posts of its feed; a caller that reads many posts of one
// feed takes theirs from FetchFeedCtrls at once.
enum class WithCtrls { No, Yes };

// The post with its navigation when it has a feed (unless ctrls is No; a
// post it shows always has its own). Failures: "id <id>: <cause>"; no row:
// "post: not found" as the cause (ErrNotFound).
util::Result<Post> FetchByID(Queryable& q, const stor::ID& id, WithCtrls ctrls = WithCtrls::Yes);
// The navigation of every published post of a feed, by post, exactly as
// FetchByID gives it to each; empty when the feed hides its controls.
// Failures: "fetch feed ctrls: could not query: <cause>", "fetch post
// ctrls: could not scan|error parsing JSON: <cause>".
util::Result<std::map<stor::ID, post::Ctrls>> FetchFeedCtrls(Queryable& q, const stor::ID& feed);
// Posts of a feed in every state.
util::Result<std::vector<Post>> FetchByFeed(Queryable& q, const stor::ID& feed);
// Published posts of a feed; a limit (and offset) above 0 bounds the list.
util::Result<std::vector<Post>> FetchByPubFeed(Queryable& q, const stor::ID& feed, std::int64_t limit = 0,
                                               std::int64_t offset = 0);
// Posts carrying a tag, in every state / published only.
util::Result<std::vector<Post>> FetchByTag(Queryable& q, const stor::ID& tag);
util::Result<std::vector<Post>> FetchByPubTag(Queryable& q, const stor::ID& tag);
// Every post.
util::Result<std::vector<Post>> FetchList(Queryable& q);
// The posts of ids, in that order; an ID without a post is left out.
util::Result<std::vector<Post>> FetchByIDs(Queryable& q, const std::vector<stor::ID>& ids);

}  // namespace stor::post
