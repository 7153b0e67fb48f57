// The site's Markdown: CommonMark with typographic punctuation,
// strikethrough between double tildes, bare http(s) addresses as links,
// generated heading ids, raw HTML passed through (callers sanitise the
// output), and site links: a link whose destination is the bare ID of a
// stored item links to that item's page, and an image whose destination is
// a post's ID shows that post's media. IDs stay valid when an item's public
// address changes.
//
// A Converter is built per use and looks items up through the database
// handle it was given, one query per item named. Not shared between threads;
// any number may run at once.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mark/simple/node.h"
#include "stor/db.h"
#include "stor/item/item.h"
#include "stor/post/post.h"
#include "util/error.h"

namespace mark {

// Whether media shown through site links may be censored.
enum class NoCensor { No, Yes };

// What a site link resolved to. The converter owns these; the tree nodes
// that replaced the links and images point at them.
struct SiteLink {
  enum class Kind { PageLink, Media };
  Kind kind = Kind::PageLink;
  std::shared_ptr<const stor::item::Item> Item;  // PageLink: the linked item
  std::shared_ptr<const stor::post::Post> Post;  // Media: the post whose media is shown
  std::string Title;                        // the title written with the link or image
};

// Which Markdown a converter reads: the full dialect of long texts, or the
// simple dialect of short ones (credits, descriptions).
enum class Dialect { Full, Simple };

class Converter {
 public:
  Converter(stor::Queryable& db, NoCensor nocensor, Dialect dialect = Dialect::Full);
  Converter(Converter&&) = default;
  ~Converter();

  // The tree of src with its site links resolved. The tree refers to this
  // converter and must not outlive it. Fails only when the parser cannot
  // allocate.
  util::Result<simple::Doc> Parse(std::string_view src);

  // src as HTML, not sanitised. Site links that resolve to nothing keep
  // their destination and are followed by an HTML comment with the failure.
  util::Result<std::string> Convert(std::string_view src);

  // The site link a tree node stands for, or null for every other node.
  static const SiteLink* LinkOf(cmark_node* n);

 private:
  void ResolveSiteLinks(cmark_node* doc);
  // Lookups by ID, each made once per converter: a text may name the same
  // item many times.
  util::Result<std::shared_ptr<const stor::item::Item>> Item(const stor::ID& id);
  util::Result<std::shared_ptr<const stor::post::Post>> Post(const stor::ID& id);

  stor::Queryable* db_;
  NoCensor nocensor_;
  Dialect dialect_;
  std::vector<std::unique_ptr<SiteLink>> links_;
  std::vector<simple::Doc> detached_;  // nodes taken out of trees whose text those trees still use
  std::map<stor::ID, util::Result<std::shared_ptr<const stor::item::Item>>> items_;
  std::map<stor::ID, util::Result<std::shared_ptr<const stor::post::Post>>> posts_;
};

// The converter of post bodies and the site's header and footer.
Converter Default(stor::Queryable& db, NoCensor nocensor);

// The simple dialect with site links, for creator, copyright and feed
// description texts. Media shown through it are never censored.
Converter Simple(stor::Queryable& db);

}  // namespace mark
