/*
 * Runs one table of values through the sanitize checks and compares each verdict with the one the
 * row expects. The checks all fit one function pointer type, from std::string_view to bool, so a
 * new case is just a new row. Rows set values that pass against near misses, such as a good start
 * with something more behind it, and very long inputs where the last byte decides. Empty input has
 * no common answer: IsWords accepts it, while IsDigits, IsID, IsName, IsSiteSrcSet and IsSizes
 * refuse it.
 */
#include "sanitize/values.h"

#include <gtest/gtest.h>

#include <string>

namespace sanitize {
namespace {

TEST(Values, WholeValueMustMatch) {
  using Check = bool (*)(std::string_view);
  // 1 << 20 gives 1,048,576 digits. IsDigits must accept them, and IsDecimal must refuse them once
  // an "x" follows, so a check has to cope with the length and still look at the last byte.
  const std::string longDigits(1 << 20, '7');
  // Each turn adds three bytes, so 262,144 turns give 786,432, the 768 KB of the case names. Words
  // and blanks alternate throughout, which makes many short runs instead of the single long one in
  // longDigits.
  const std::string longWords = [] {
    std::string s;
    for (int i = 0; i < (1 << 18); ++i) s += "ab ";
    return s;
  }();
  struct {
    const char* name;
    Check check;
    // A hex escape takes in every hex digit after it, so "\xC3\xBC" and "ber" stay separate
    // literals; joined, the b and e would become part of the escape.
    std::string value;
    bool ok;
  } cases[] = {
      {"digits", IsDigits, "0123", true},
      {"digits: empty", IsDigits, "", false},
      {"digits: sign", IsDigits, "-1", false},
      {"digits: trailing letter", IsDigits, "12a", false},
      {"digits: 1 MB", IsDigits, longDigits, true},
      {"size", IsSize, "50%", true},
      {"size: percent alone", IsSize, "%", false},
      {"size: unit", IsSize, "20px", false},
      {"size: two percent signs", IsSize, "5%%", false},
      {"decimal", IsDecimal, "-0.5", true},
      {"decimal: leading point", IsDecimal, "+.5", true},
      {"decimal: trailing point", IsDecimal, "3.", true},
      {"decimal: point alone", IsDecimal, ".", false},
      {"decimal: exponent", IsDecimal, "1e3", false},
      {"decimal: 1 MB then a letter", IsDecimal, longDigits + "x", false},
      {"date", IsISO8601, "2024-05-01", true},
      {"date and time", IsISO8601, "2024-05-01T10:00", true},
      {"space before time", IsISO8601, "2024-05-01 10:00:59.123Z", true},
      {"zone without colon", IsISO8601, "2024-05-01T10:00:00-0230", true},
      {"zone without time", IsISO8601, "2024-05-01Z", false},
      {"fraction without seconds", IsISO8601, "2024-05-01T10:00.5", false},
      {"short year", IsISO8601, "24-05-01", false},
      {"text after", IsISO8601, "2024-05-01 soon", false},
      {"words", IsWords, " a-b  c_1 ", true},
      {"words: empty", IsWords, "", true},
      {"words: punctuation", IsWords, "a,b", false},
      {"words: 768 KB", IsWords, longWords, true},
      {"words: 768 KB then a quote", IsWords, longWords + "\"", false},
      {"coords", IsCoords, "0,0,10,10", true},
      {"coords: trailing comma", IsCoords, "1,2,", false},
      {"coords: space", IsCoords, "1, 2", false},
      {"lang", IsLang, "en", true},
      {"lang: 20 letters", IsLang, std::string(20, 'a'), true},
      {"lang: 21 letters", IsLang, std::string(21, 'a'), false},
      {"lang: one letter", IsLang, "e", false},
      {"lang: region", IsLang, "en-GB", false},
      {"lang: letters inside other text", IsLang, "1 en 2", false},
      {"id", IsID, "h-1:a_b.c", true},
      {"id: other script", IsID, "\xC3\xBC" "ber", true},
      {"id: space", IsID, "a b", false},
      {"id: empty", IsID, "", false},
      {"id: quote", IsID, "a\"b", false},
      {"id: malformed UTF-8", IsID, "a\xC3", false},
      {"paragraph", IsParagraph, "A (b), c. [d]!", true},
      {"paragraph: colon", IsParagraph, "a:b", false},
      {"paragraph: angle", IsParagraph, "a<b", false},
      {"name", IsName, "m_1-x", true},
      {"name: empty", IsName, "", false},
      {"name: hash", IsName, "#m", false},
      {"srcset of the site's views", IsSiteSrcSet, "/-/AB2-sml.webp?v=x-_9 320w, /-/AB2-med.webp?v=y 640w", true},
      {"srcset: one candidate, blanks around", IsSiteSrcSet, " /a.webp 64w ", true},
      {"srcset: another host", IsSiteSrcSet, "//evil.example/a.webp 320w", false},
      {"srcset: a scheme", IsSiteSrcSet, "javascript:alert(1) 1x", false},
      {"srcset: a scheme after a good candidate", IsSiteSrcSet, "/a.webp 320w, https://evil.example/b 640w", false},
      {"srcset: density descriptor", IsSiteSrcSet, "/a.webp 2x", false},
      {"srcset: no descriptor", IsSiteSrcSet, "/a.webp", false},
      {"srcset: quote in the path", IsSiteSrcSet, "/a\".webp 320w", false},
      {"srcset: trailing comma", IsSiteSrcSet, "/a.webp 320w,", false},
      {"srcset: empty", IsSiteSrcSet, "", false},
      {"sizes", IsSizes, "(max-width: 34rem) 100vw, 24rem", true},
      {"sizes: markup", IsSizes, "100vw\"><script>", false},
      {"sizes: empty", IsSizes, "", false},
  };
  // A mismatch is reported and the loop goes on, so one run shows every wrong row. The output
  // otherwise holds only two bools, so the names must stay distinct.
  for (const auto& c : cases) EXPECT_EQ(c.check(c.value), c.ok) << c.name;
}

}  // namespace
}  // namespace sanitize
