/*
 * Builds every console page at load time and afterwards only looks pages up and fills them in.
 * Load starts from the base file's default blocks, lays the section's and then the page's blocks
 * over them, composes the skeleton with the result and parses that text. One page that cannot be
 * read, composed or parsed fails the whole load, so a broken template shows before any page is
 * rendered.
 */
#include "web/pages.h"

#include <fmt/format.h>

#include <kainjow/mustache.hpp>

#include "embedded/views.h"
#include "theme/blocks.h"

namespace web {

namespace {

namespace blocks = theme::blocks;

// Sections with a shared file and their pages.
struct Section {
  std::string_view dir;
  std::vector<std::string_view> pages;
};

const std::vector<Section>& Sections() {
  // Load reads only the pages listed here, besides home and error; Render fails for a name that is
  // missing.
  static const std::vector<Section> s = {
      {"post", {"list", "view", "edit", "delete"}},
      {"tag", {"list", "view", "edit", "delete"}},
      {"site", {"config"}},
      {"export", {"export"}},
      {"feed", {"list", "view", "edit", "delete"}},
      {"file", {"list", "view", "edit", "delete"}},
      {"water", {"list", "view", "edit", "delete"}},
      {"deploy", {"list", "edit", "delete"}},
  };
  return s;
}

util::Result<blocks::File> Read(const util::EmbedFS& fs, const std::string& path) {
  std::string_view text = TRY(fs.Open(path));
  auto f = blocks::Split(text);
  if (!f) return util::Fail(util::Wrap(f.error(), "view/" + path));
  return f;
}

// The definitions of f laid over defs; a page may add blocks of its own.
void Overlay(blocks::Defs& defs, blocks::File f) {
  // A block of the same name is replaced and the others stay, so the layer laid last wins. f is
  // taken by value so that its texts can be moved out.
  for (auto& [name, text] : f.Blocks) defs[name] = std::move(text);
}

}  // namespace

util::Result<Pages> Pages::Load(const util::EmbedFS& views) {
  Pages out;
  const blocks::File base = TRY(Read(views, "base.mustache"));
  // name is both the key in pages_ and the file named in a failure: "post/list" gives
  // "view/post/list.mustache".
  auto add = [&](const std::string& name, blocks::Defs defs) -> util::Status {
    auto text = blocks::Compose(base.Rest, defs);
    if (!text) return util::Fail(util::Wrap(text.error(), fmt::format("view/{}.mustache", name)));
    auto t = theme::tmpl::Template::Parse(*text);
    if (!t) return util::Fail(util::Wrap(t.error(), fmt::format("view/{}.mustache", name)));
    out.pages_.emplace(name, std::move(*t));
    return {};
  };
  for (const std::string page : {"home", "error"}) {
    blocks::Defs defs = base.Blocks;
    Overlay(defs, TRY(Read(views, page + ".mustache")));
    TRY(add(page, std::move(defs)));
  }
  for (const auto& s : Sections()) {
    blocks::Defs common = base.Blocks;
    const std::string common_path = fmt::format("{}/common.mustache", s.dir);
    // The shared file is optional: without it the section keeps the base blocks. Once it opens, a
    // failure to split it fails the load.
    if (views.Open(common_path)) Overlay(common, TRY(Read(views, common_path)));
    for (auto page : s.pages) {
      // A fresh copy for each page, so that blocks of "list" do not leak into "view".
      blocks::Defs defs = common;
      Overlay(defs, TRY(Read(views, fmt::format("{}/{}.mustache", s.dir, page))));
      TRY(add(fmt::format("{}/{}", s.dir, page), std::move(defs)));
    }
  }
  return out;
}

util::Result<Pages> Pages::Load() { return Load(embedded::views()); }

util::Result<std::string> Pages::Render(std::string_view page, const theme::tmpl::Data& data) const {
  auto it = pages_.find(page);
  if (it == pages_.end()) return util::Fail(fmt::format("no console page {}", page));
  return it->second.Render(data, page);
}

}  // namespace web
