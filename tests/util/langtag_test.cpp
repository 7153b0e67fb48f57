/*
 * Checks CanonLangTag with one table of accepted tags and their canonical spelling, and one of
 * rejected input with the exact error text.
 */
#include "util/langtag.h"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(CanonLangTag, GivesTheCanonicalForm) {
  // More than letter case changes: a script that is usual for the language is dropped, so
  // en-Latn-US becomes en-US while sr-Latn keeps its script, and the old code iw becomes he.
  struct Case {
    const char* tag;
    const char* canon;
  } cases[] = {
      {"en", "en"},
      {"en-US", "en-US"},
      {"EN-us", "en-US"},
      {"es-419", "es-419"},
      {"pt-BR", "pt-BR"},
      {"zh-Hant-TW", "zh-Hant-TW"},
      {"sr-Latn", "sr-Latn"},
      {"en-Latn-US", "en-US"},
      {"en-Latn", "en"},
      {"iw", "he"},
      {"i-klingon", "tlh"},
      {"de-DE-1996", "de-DE-1996"},
      {"yue", "yue"},
      {"und", "und"},
      {"en-QM", "en-QM"},
      {"en-XA", "en-XA"},
  };
  for (const auto& c : cases) {
    auto got = CanonLangTag(c.tag);
    ASSERT_TRUE(got) << c.tag << ": " << got.error().text();
    EXPECT_EQ(*got, c.canon) << c.tag;
  }
}

TEST(CanonLangTag, RejectsWhatIsNotALanguageTag) {
  // The errors are of two kinds. Wrong shape, such as an underscore or an empty subtag, gets one
  // fixed text; a good shape with an unknown subtag names just that subtag, so en-YY complains of
  // YY.
  struct Case {
    const char* tag;
    const char* err;
  } cases[] = {
      {"", "tag is not well-formed"},
      {"en_us", "tag is not well-formed"},
      {"en-", "tag is not well-formed"},
      {"-en", "tag is not well-formed"},
      {"en--US", "tag is not well-formed"},
      {"en US", "tag is not well-formed"},
      {"../en", "tag is not well-formed"},
      {"english", "subtag `english` is well-formed but unknown"},
      {"zz", "subtag `zz` is well-formed but unknown"},
      {"en-YY", "subtag `YY` is well-formed but unknown"},
      {"en-Abcd", "subtag `Abcd` is well-formed but unknown"},
  };
  for (const auto& c : cases) {
    auto got = CanonLangTag(c.tag);
    // The message reads *got only when the assertion fails, which is when there is a value.
    ASSERT_FALSE(got) << c.tag << " gave " << *got;
    EXPECT_EQ(got.error().text(), c.err) << c.tag;
  }
}

}  // namespace
}  // namespace util
