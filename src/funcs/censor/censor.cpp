/*
 * Assembles the censoring markup from a post's warning text and rating. Attrs and Aside return
 * empty for an uncensored post, while Notice makes no such check and would give an empty div.
 */
#include "funcs/censor/censor.h"

#include "util/html.h"

namespace funcs::censor {

const char* Class(const stor::post::Post& p) { return p.CW.empty() ? "adult" : "cw"; }

SafeAttrs Attrs(const stor::post::Post& p) {
  if (!p.IsCensored()) return {};
  return {std::string(" class=\"censored ") + Class(p) + "\" style=\"display:none;\""};
}

SafeHTML Aside(const stor::post::Post& p) {
  if (!p.IsCensored()) return {};
  return {std::string("<aside class=\"censor ") + Class(p) + "\">\n" + Notice(p).html + "</aside>\n"};
}

SafeHTML Notice(const stor::post::Post& p) {
  const bool adult = p.Rating.IsAdult();
  std::string h = "<div>\n";
  if (!p.CW.empty()) {
    h += "<h2>&#x26A0; Content Warning &#x26A0;</h2>\n";
    h += "<p>" + util::EscapeString(p.CW) + "</p>\n";
    h += "<div>\n";
    // When the post is adult as well, the reveal button itself starts hidden, and as a "censored
    // adult" element it appears only after consent.
    h += adult ? "<button class=\"censored adult\" style=\"display:none;\">\n" : "<button>\n";
    h += "<strong>Reveal Content</strong></button>\n";
    h += "</div>\n";
  }
  if (adult) {
    h += "<p class=\"censor adult\">\n<em>&#x1F51E; For <strong>adults</strong> only!</em>\n</p>\n";
  }
  h += "</div>\n";
  return {std::move(h)};
}

}  // namespace funcs::censor
