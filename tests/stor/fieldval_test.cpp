/*
 * Checks the collector that gathers validation errors by field. Errors may be added in any order,
 * but Fields and Error list them sorted by key, and those of one field keep the order they were
 * added in. Wrapped as an ordinary error, the collection can still be recovered.
 */
#include "stor/fieldval.h"

#include <gtest/gtest.h>

namespace stor {
namespace {

TEST(FieldVal, CollectsByFieldInKeyOrder) {
  FieldVal fv("post validation errors:");
  EXPECT_TRUE(fv.Pass());
  EXPECT_EQ(fv.Error(), "");

  fv.Add("post.name", "missing post name");
  fv.Ins("post.name", util::Error("name too long"));
  fv.Add("post.link", "bad link");
  // Counts fields, not errors: post.name holds two and post.link one.
  EXPECT_EQ(fv.Len(), 2u);
  EXPECT_TRUE(fv.Fail());
  EXPECT_EQ(fv.Fields(), (std::vector<std::string>{"post.link", "post.name"}));
  ASSERT_EQ(fv.Get("post.name").size(), 2u);
  EXPECT_EQ(fv.Get("post.name")[1].Err.text(), "name too long");
  EXPECT_TRUE(fv.Get("post.body").empty());
  EXPECT_EQ(fv.Error(),
            "post validation errors:\n"
            "\t[post.link]: bad link\n"
            "\t[post.name]: missing post name\n"
            "\t[post.name]: name too long\n");

  int seen = 0;
  // Returning false stops the walk, so the third error is not visited.
  fv.Errs([&](const ValErr&) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);  // the consumer stopped early

  util::Error err = util::Wrap(fv.AsError(), "failed to save post");
  ASSERT_NE(AsFieldVal(err), nullptr);
  EXPECT_EQ(AsFieldVal(err)->Len(), 2u);
  EXPECT_EQ(err.code(), util::Code::Validation);
}

TEST(ValErr, TextNamesTheField) {
  EXPECT_EQ((ValErr{"tag.name", util::Error("missing tag name")}).Error(), "[tag.name]: missing tag name");
}

}  // namespace
}  // namespace stor
