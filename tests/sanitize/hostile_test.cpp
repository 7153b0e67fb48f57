// Hostile input: whatever it holds, the output must be well formed and safe
// by the independent checks of output_check.h.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sanitize/corpus.h"
#include "sanitize/output_check.h"
#include "sanitize/sanitize.h"

namespace sanitize {
namespace {

using testing::Hostile;

// An empty result from FindUnsafe means that no problem was found. A failed expectation does not
// end the loop, so one bad entry still lets the rest of the corpus run, and the message carries
// the input and the output needed to reproduce it.
void ExpectSafe(const std::vector<Hostile>& corpus) {
  for (const auto& c : corpus) {
    const std::string out = Sanitize(c.in);
    EXPECT_EQ(testing::FindUnsafe(out), "") << c.name << "\n in: " << c.in << "\nout: " << out;
  }
}

// The checker itself must catch what it is there to catch.
TEST(OutputCheck, CatchesUnsafeOutput) {
  struct {
    const char* name;
    const char* html;
  } bad[] = {
      {"script element", "<script>alert(1)</script>"},
      {"unknown element", "<form></form>"},
      {"handler", "<p onclick=\"x\">a</p>"},
      {"javascript href", "<a href=\"javascript:x\">a</a>"},
      {"javascript with tab", "<a href=\"java\tscript:x\">a</a>"},
      {"javascript after blanks", "<img src=\" \x01javascript:x\">"},
      {"data src", "<img src=\"DATA:image/png,x\">"},
      {"encoded colon", "<a href=\"javascript&#58;x\">a</a>"},
      {"iframe elsewhere", "<iframe src=\"https://evil.example/embed/x\"></iframe>"},
      {"other style", "<p style=\"color:red\">a</p>"},
      {"srcdoc", "<iframe srcdoc=\"x\"></iframe>"},
      {"unclosed", "<p>a"},
      {"misnested", "<b><i>a</b></i>"},
      {"bare angle", "a > b"},
      {"unquoted attribute", "<p id=x>a</p>"},
  };
  // Asks for some error, not for a particular one: the encoded colon is caught because &#58; is
  // not one of the five escapes, before its scheme is ever looked at.
  for (const auto& b : bad) EXPECT_NE(testing::FindUnsafe(b.html), "") << b.name;
  // A checker that refused everything would pass the loop above, so it must also accept good
  // output: an upper-case https scheme, an escaped ampersand and a br without an end tag.
  EXPECT_EQ(testing::FindUnsafe("<p id=\"a\">x &amp; <a href=\"HTTPS://x\">y</a><br></p>"), "");
}

TEST(Sanitize, HostileMarkupComesOutSafe) { ExpectSafe(testing::MarkupCorpus()); }

TEST(Sanitize, EventHandlersNeverSurvive) { ExpectSafe(testing::HandlerCorpus()); }

TEST(Sanitize, URLSchemesNeverSurvive) { ExpectSafe(testing::URLCorpus()); }

}  // namespace
}  // namespace sanitize
