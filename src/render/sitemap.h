// The sitemap at /sitemap.xml: the address of every page a visitor is meant
// to find, with the time it last changed, for search engines. It lists the
// published posts, the feeds and the tags at their canonical addresses, and
// the owner's plain HTML files; never a draft, a post whose publication time
// is still to come, a picture, a recording or any other file.
//
// Addresses are absolute: the site URL followed by the path, in which every
// byte outside the letters, digits and the characters URLs carry as they
// are is percent-encoded. lastmod is the item's modification time in W3C
// datetime form (2026-03-09T14:05:09+01:00).
//
// A site without a URL has no absolute address to give, so it has no
// sitemap: no pass writes one, and the cleaning step removes an earlier one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "render/env.h"
#include "stor/item/item.h"
#include "stor/site/site.h"
#include "stor/table.h"
#include "util/error.h"

namespace render {

// The sitemap's path in the site.
inline constexpr std::string_view kSitemapLink = "/sitemap.xml";

// The sitemap's file below the cleaned destination dest.
std::string SitemapFile(const std::string& dest);

// Whether the site has a sitemap: it has a URL.
bool HasSitemap(const stor::site::Site& site);

// Whether items of tbl may be listed (posts, feeds, tags, files): a change
// to one of them, or its deletion, may change the sitemap.
bool MayList(const stor::Table& tbl);

// The sitemap of items (as stor::item::FetchVisible gives them) below
// site_url: one url element per address, in byte order of the addresses.
// Items of other tables, files that are not HTML and files whose link breaks
// the rules (not published) are left out.
std::string SitemapXML(const std::string& site_url, const std::vector<stor::item::ItemPtr>& items);

// Reads the visible items and writes the sitemap below env.dest. Failures:
// "could not list the pages for the sitemap: <cause>", and those of
// WriteOutput.
util::Status WriteSitemap(const Env& env);

}  // namespace render
