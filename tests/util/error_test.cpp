/*
 * Checks that wrapping an error adds text without hiding which error it is, also when TRY hands
 * the failure up through a second function.
 */
#include "util/error.h"

#include <gtest/gtest.h>

#include "stor/errors.h"

namespace util {
namespace {

Result<int> FindThing(bool found) {
  if (!found) return Fail(Wrap(stor::ErrNotFound, "post"));
  return 7;
}

Result<int> FetchTwice(bool found) {
  int v = TRY(Wrap(FindThing(found), "item id ABC"));
  return v * 2;
}

TEST(Error, WrapKeepsCodeAndReadsAsContextColonCause) {
  auto r = FetchTwice(false);
  ASSERT_FALSE(r);
  // FindThing puts "post: " in front of "not found", then FetchTwice puts "item id ABC: " in front
  // of that.
  EXPECT_EQ(r.error().text(), "item id ABC: post: not found");
  EXPECT_TRUE(Is(r.error(), stor::ErrNotFound));
  EXPECT_FALSE(Is(r.error(), stor::ErrMissingInput));
  EXPECT_EQ(FetchTwice(true).value(), 14);
}

TEST(Error, PlainErrorsHaveNoIdentity) {
  Error a("boom");
  EXPECT_FALSE(Is(a, Error("boom")));
  EXPECT_FALSE(Is(Wrap(a, "ctx"), a));
}

}  // namespace
}  // namespace util
