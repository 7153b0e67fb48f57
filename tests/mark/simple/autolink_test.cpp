/*
 * Checks which stretch of a text FindURL takes for a web address, given as a start and a length.
 * The first test cuts that stretch out and compares it with the address wanted. The second passes
 * a position to start from and walks from one address to the next, as a caller collecting several
 * would.
 */
#include "mark/simple/autolink.h"

#include <gtest/gtest.h>

#include <string>

namespace mark::simple {
namespace {

// Each case gives the text and the address the pattern finds in it (empty
// when it finds none).
TEST(FindURL, MatchesThePattern) {
  // The longest host part before the dot that still matches; the rows with one more letter expect
  // no address.
  const std::string a256(256, 'a');
  const struct {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"plain", "see http://x.org now", "http://x.org"},
      {"secure", "https://x.org/a?b=1&c=2#top", "https://x.org/a?b=1&c=2#top"},
      {"tail keeps a full stop", "http://x.org.", "http://x.org."},
      {"host backs off to the last dot", "http://a.b.c", "http://a.b.c"},
      {"port and user", "http://u@x.org:8080/p", "http://u@x.org:8080/p"},
      {"domain of six", "http://x.abcdef", "http://x.abcdef"},
      {"domain of seven has no boundary", "http://x.abcdefg", ""},
      {"shorter domain at a boundary", "http://x.abcdefg.io", "http://x.abcdefg.io"},
      {"domain before a parenthesis", "(http://x.com)", "http://x.com)"},
      {"parenthesis after the domain goes to the tail", "http://x.co(", "http://x.co("},
      {"domain of a parenthesis has no boundary", "http://x.(", ""},
      {"parenthesis inside the domain", "http://x.a(b", "http://x.a(b"},
      {"underscore is a word character", "http://x.org_", ""},
      {"earlier dot when the last has no domain", "http://a.bc.d_e", "http://a.bc.d_e"},
      {"non-ASCII ends the domain", "http://x.org\xc3\xa9", "http://x.org"},
      {"host of 256", "http://" + a256 + ".com", "http://" + a256 + ".com"},
      {"host of 257", "http://a" + a256 + ".com", ""},
      {"dot beyond 256 is not reached", "http://" + a256 + "a.b.com", ""},
      {"no host", "http://.com", ""},
      {"upper-case scheme", "HTTP://x.org", ""},
      {"one slash", "http:/x.org", ""},
      {"other scheme", "ftp://x.org", ""},
      {"second try after a failed start", "http://x http://y.io", "http://y.io"},
      {"inside a word", "xhttps://x.org", "https://x.org"},
      {"tail stops at a blank", "http://x.org/a b", "http://x.org/a"},
      {"tail stops at a quote", "http://x.org/\"a", "http://x.org/"},
  };
  for (const auto& c : cases) {
    auto got = FindURL(c.text);
    std::string found = got ? c.text.substr(got->start, got->len) : "";
    EXPECT_EQ(found, c.want) << c.name;
  }
}

TEST(FindURL, StartsAtFrom) {
  const std::string text = "http://a.io and http://b.io";
  auto first = FindURL(text, 0);
  ASSERT_TRUE(first);
  // Going on from the end of the first address, 0 + 11, skips it. The second then starts at 16,
  // counted from the start of text and not from the position passed.
  auto second = FindURL(text, first->start + first->len);
  ASSERT_TRUE(second);
  EXPECT_EQ(text.substr(second->start, second->len), "http://b.io");
  EXPECT_FALSE(FindURL(text, second->start + 1));
}

}  // namespace
}  // namespace mark::simple
