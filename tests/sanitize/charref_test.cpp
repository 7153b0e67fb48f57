/*
 * Feeds DecodeCharRef one row at a time and checks both results: how many bytes of input it took
 * and what it appended. The input may go on after the reference, so a row also pins where reading
 * stops. The rows share no state, so their order does not matter.
 */
#include "sanitize/charref.h"

#include <gtest/gtest.h>

namespace sanitize {
namespace {

TEST(DecodeCharRef, ReadsReferencesAsBrowsersDo) {
  constexpr auto T = RefContext::Text;
  // A name without its semicolon stays plain text in an attribute when = or a letter follows, so a
  // query such as ?a=1&copy=2 keeps its bytes; in text, &copyx takes 5.
  constexpr auto A = RefContext::Attribute;
  struct {
    const char* name;
    const char* in;
    RefContext where;
    // Counts input bytes, not output: &#106avascript takes 5, as the a is no decimal digit, and
    // gives one byte.
    size_t taken;  // 0: not a reference
    const char* out;
  } cases[] = {
      {"named", "&amp;x", T, 5, "&"},
      {"named, two code points", "&NotEqualTilde;", T, 15, "\xE2\x89\x82\xCC\xB8"},
      {"longest name", "&CounterClockwiseContourIntegral;", T, 33, "\xE2\x88\xB3"},
      {"name too long", "&CounterClockwiseContourIntegralX;", T, 0, ""},
      {"legacy without semicolon", "&copy 2024", T, 5, "\xC2\xA9"},
      {"longest legacy prefix", "&notit;", T, 4, "\xC2\xAC"},
      {"full name beats prefix", "&notin;", T, 7, "\xE2\x88\x89"},
      {"name needing a semicolon", "&colon", T, 0, ""},
      {"colon", "&colon;", T, 7, ":"},
      {"tab", "&Tab;", T, 5, "\t"},
      {"unknown name", "&bogus;", T, 0, ""},
      {"case matters", "&AMP;&Amp;", T, 5, "&"},
      {"legacy before = in attribute", "&copy=2", A, 0, ""},
      {"legacy before letter in attribute", "&copyx", A, 0, ""},
      {"legacy before / in attribute", "&copy/", A, 5, "\xC2\xA9"},
      {"legacy before letter in text", "&copyx", T, 5, "\xC2\xA9"},
      {"with semicolon before = in attribute", "&copy;=", A, 6, "\xC2\xA9"},
      {"decimal", "&#106;", T, 6, "j"},
      {"decimal without semicolon", "&#106avascript", T, 5, "j"},
      {"hex", "&#x6A;", T, 6, "j"},
      {"upper-case hex", "&#X6a", T, 5, "j"},
      {"leading zeros", "&#0000000000000000000000106;", T, 28, "j"},
      {"zero", "&#0;", T, 4, "\xEF\xBF\xBD"},
      {"surrogate", "&#xD800;", T, 8, "\xEF\xBF\xBD"},
      {"past the last code point", "&#x110000;", T, 10, "\xEF\xBF\xBD"},
      {"huge number", "&#99999999999999999999999999;", T, 29, "\xEF\xBF\xBD"},
      {"last code point", "&#x10FFFF;", T, 10, "\xF4\x8F\xBF\xBF"},
      {"windows-1252 euro", "&#128;", T, 6, "\xE2\x82\xAC"},
      {"C1 without a mapping", "&#x81;", T, 6, "\xC2\x81"},
      {"control kept", "&#1;", T, 4, "\x01"},
      {"no digits", "&#;", T, 0, ""},
      {"no hex digits", "&#xg;", T, 0, ""},
      {"bare ampersand", "& x", T, 0, ""},
      {"ampersand at the end", "&", T, 0, ""},
  };
  for (const auto& c : cases) {
    // The character already in out shows that DecodeCharRef appends: it must survive, and stand
    // alone when 0 is returned.
    std::string out = "<";
    EXPECT_EQ(DecodeCharRef(c.in, c.where, out), c.taken) << c.name;
    EXPECT_EQ(out, std::string("<") + c.out) << c.name;
  }
}

}  // namespace
}  // namespace sanitize
