#include "mark/mark.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>


#include "funcs/media/media.h"
#include "mark/headingid.h"
#include "mark/simple/autolink.h"
#include "mark/simple/linear.h"
#include "mark/simple/simple.h"
#include "util/html.h"
#include "util/log/log.h"
#include "util/strings.h"

namespace mark {

namespace {

// Malformed UTF-8 in a text becomes U+FFFD, so pages are always valid text.
constexpr int kOptions =
    CMARK_OPT_UNSAFE | CMARK_OPT_SMART | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE | CMARK_OPT_VALIDATE_UTF8;

cmark_syntax_extension* Strikethrough() {
  static cmark_syntax_extension* ext = [] {
    cmark_gfm_core_extensions_ensure_registered();
    return cmark_find_syntax_extension("strikethrough");
  }();
  return ext;
}

// The form of an ID, checked before any lookup: 15 characters of A-Z, 2-9.
bool LooksLikeID(std::string_view s) {
  if (s.size() != 15) return false;
  for (char c : s) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '9'))) return false;
  }
  return true;
}

cmark_node* Verbatim(const std::string& html) {
  cmark_node* n = cmark_node_new(CMARK_NODE_CUSTOM_INLINE);
  cmark_node_set_on_enter(n, html.c_str());
  return n;
}

// A failed lookup leaves the link as written and says why in a comment
// right after it; the sanitiser removes comments from published pages.
void FailureHint(cmark_node* n, const util::Error& err) {
  util::log::Error("sitelink transformer failure", {{"msg", err.text()}});
  cmark_node_insert_after(n, Verbatim("\n<!-- sitelinks: " + err.text() + " -->\n"));
}

// A link is empty when it shows nothing of its own: no children, or one
// plain text child that is blank.
bool EmptyLink(cmark_node* n) {
  cmark_node* c = cmark_node_first_child(n);
  if (c == nullptr) return true;
  return cmark_node_next(c) == nullptr && cmark_node_get_type(c) == CMARK_NODE_TEXT &&
         util::IsBlank(cmark_node_get_literal(c));
}

void FreeChildren(cmark_node* n) {
  while (cmark_node* c = cmark_node_first_child(n)) cmark_node_free(c);
}

// The link that replaces n: the item's canonical URL, the title written
// with the link, and the link text, or the item's title when that is empty.
cmark_node* PageLinkNode(cmark_node* n, SiteLink& sl) {
  std::string open = "<a href=\"";
  util::AppendEscapedHTML(open, sl.Item->Canonical()->String());
  open += '"';
  if (!sl.Title.empty()) {
    open += " title=\"";
    util::AppendEscapedHTML(open, sl.Title);
    open += '"';
  }
  open += '>';
  cmark_node* repl = cmark_node_new(CMARK_NODE_CUSTOM_INLINE);
  if (EmptyLink(n)) {
    util::AppendEscapedHTML(open, sl.Item->Title());
    open += "</a>";
    FreeChildren(n);
  } else {
    cmark_node_set_on_exit(repl, "</a>");
    while (cmark_node* c = cmark_node_first_child(n)) cmark_node_append_child(repl, c);
  }
  cmark_node_set_on_enter(repl, open.c_str());
  return repl;
}

// The media figure that replaces image n. Its title holds display options,
// its description the alternative text.
cmark_node* MediaNode(cmark_node* n, SiteLink& sl, NoCensor nocensor) {
  std::string alt;
  if (cmark_node* c = cmark_node_first_child(n); c != nullptr && cmark_node_get_type(c) == CMARK_NODE_TEXT) {
    alt = util::TrimSpace(cmark_node_get_literal(c));
  }
  std::vector<opt::mediaopt::Arg> args;
  const std::string title = util::ToLower(sl.Title);
  for (std::string_view word : util::Fields(title)) args.emplace_back(std::string(word));
  if (!alt.empty()) args.emplace_back("alt:" + alt);
  if (nocensor == NoCensor::Yes) args.emplace_back(std::string("nocensor"));
  args.emplace_back(sl.Post.get());

  cmark_node* repl = cmark_node_new(CMARK_NODE_CUSTOM_INLINE);
  cmark_node_set_on_enter(repl, funcs::media::Show(args).html.c_str());
  FreeChildren(n);
  return repl;
}

// The result of fetch for id, fetched on the first ask only; failures are
// remembered too.
template <class T, class F>
util::Result<T> Remembered(std::map<stor::ID, util::Result<T>>& seen, const stor::ID& id, F&& fetch) {
  auto it = seen.find(id);
  if (it == seen.end()) it = seen.emplace(id, fetch()).first;
  return it->second;
}

}  // namespace

Converter::Converter(stor::Queryable& db, NoCensor nocensor, Dialect dialect)
    : db_(&db), nocensor_(nocensor), dialect_(dialect) {}
Converter::~Converter() = default;

const SiteLink* Converter::LinkOf(cmark_node* n) {
  if (cmark_node_get_type(n) != CMARK_NODE_CUSTOM_INLINE) return nullptr;
  return static_cast<const SiteLink*>(cmark_node_get_user_data(n));
}

void Converter::ResolveSiteLinks(cmark_node* doc) {
  struct Replace {
    cmark_node* old;
    SiteLink* link;
  };
  std::vector<Replace> queue;
  cmark_iter* it = cmark_iter_new(doc);
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
    cmark_node* n = cmark_iter_get_node(it);
    if (ev != CMARK_EVENT_ENTER) continue;
    const cmark_node_type type = cmark_node_get_type(n);
    if (type != CMARK_NODE_LINK && type != CMARK_NODE_IMAGE) continue;
    const char* url = cmark_node_get_url(n);
    if (url == nullptr || !LooksLikeID(url)) continue;
    const stor::ID id{std::string(url)};
    auto sl = std::make_unique<SiteLink>();
    sl->Title = cmark_node_get_title(n) != nullptr ? cmark_node_get_title(n) : "";
    if (type == CMARK_NODE_LINK) {
      auto item = Item(id);
      if (!item) {
        FailureHint(n, item.error());
        continue;
      }
      sl->kind = SiteLink::Kind::PageLink;
      sl->Item = *item;
    } else {
      auto post = Post(id);
      if (!post) {
        FailureHint(n, post.error());
        continue;
      }
      sl->kind = SiteLink::Kind::Media;
      sl->Post = *post;
    }
    queue.push_back({n, sl.get()});
    links_.push_back(std::move(sl));
    // A shown medium replaces the image with everything in its description,
    // so nothing in there may be queued for replacement as well.
    if (type == CMARK_NODE_IMAGE) cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
  }
  cmark_iter_free(it);

  // The tree changes only after the walk, in the order the links were found.
  for (const Replace& r : queue) {
    cmark_node* repl = r.link->kind == SiteLink::Kind::PageLink ? PageLinkNode(r.old, *r.link)
                                                                : MediaNode(r.old, *r.link, nocensor_);
    cmark_node_set_user_data(repl, r.link);
    cmark_node_replace(r.old, repl);
    cmark_node_free(r.old);
  }
}

util::Result<std::shared_ptr<const stor::item::Item>> Converter::Item(const stor::ID& id) {
  return Remembered(items_, id, [&]() -> util::Result<std::shared_ptr<const stor::item::Item>> {
    return TRY(stor::item::FetchByID(*db_, id));
  });
}

util::Result<std::shared_ptr<const stor::post::Post>> Converter::Post(const stor::ID& id) {
  return Remembered(posts_, id, [&]() -> util::Result<std::shared_ptr<const stor::post::Post>> {
    return std::make_shared<const stor::post::Post>(TRY(stor::post::FetchByID(*db_, id)));
  });
}

util::Result<simple::Doc> Converter::Parse(std::string_view src) {
  if (dialect_ == Dialect::Simple) {
    simple::Doc doc = TRY(simple::ParseSimple(src));
    ResolveSiteLinks(doc.get());
    return doc;
  }
  cmark_parser* parser = cmark_parser_new(kOptions);
  if (parser == nullptr) return util::Fail("markdown parser failed");
  if (cmark_syntax_extension* st = Strikethrough()) cmark_parser_attach_syntax_extension(parser, st);
  const std::string text = simple::KeepLinear(src);
  cmark_parser_feed(parser, text.data(), text.size());
  simple::Doc doc(cmark_parser_finish(parser));
  cmark_parser_free(parser);
  if (!doc) return util::Fail("markdown parser failed");
  // Bare addresses first: the links they become are never site links, and
  // text inside a resolved site link is then already inside a link.
  simple::Linkify(doc.get());
  ResolveSiteLinks(doc.get());
  for (simple::Doc& h : AddHeadingIDs(doc.get())) detached_.push_back(std::move(h));
  return doc;
}

util::Result<std::string> Converter::Convert(std::string_view src) {
  simple::Doc doc = TRY(Parse(src));
  if (dialect_ == Dialect::Simple) return simple::RenderSimple(doc.get());
  cmark_llist* exts = nullptr;
  cmark_mem* mem = cmark_get_default_mem_allocator();
  if (cmark_syntax_extension* st = Strikethrough()) exts = cmark_llist_append(mem, exts, st);
  char* html = cmark_render_html(doc.get(), kOptions, exts);
  cmark_llist_free(mem, exts);
  if (html == nullptr) return util::Fail("markdown renderer failed");
  std::string out(html);
  mem->free(html);
  return out;
}

Converter Default(stor::Queryable& db, NoCensor nocensor) { return Converter(db, nocensor, Dialect::Full); }

Converter Simple(stor::Queryable& db) { return Converter(db, NoCensor::Yes, Dialect::Simple); }

}  // namespace mark
