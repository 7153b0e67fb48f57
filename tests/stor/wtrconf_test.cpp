/*
 * Sends an optional watermark placement through an SQLite column and back: jsonb() packs it on
 * insert, json() unpacks it for Scan. One row has a placement and one has none, and reading the
 * raw column must fail.
 */
#include "stor/wtrconf.h"

#include <gtest/gtest.h>

#include "testutil/db.h"
#include "testutil/testutil.h"

namespace stor {
namespace {

TEST(WtrConfColumn, StoredAsJSONBAndReadBackAsJSONText) {
  testutil::ScratchDir dir;
  testutil::LogCapture quiet;
  auto db = testutil::MigratedDB(dir);
  // 0.1f and 33.3f have no exact binary form, so the equality check below also proves that the
  // JSON text keeps enough digits to restore the same floats.
  const std::optional<::img::WtrConf> conf = ::img::WtrConf{12.5f, -100, 0.1f, 360, 33.3f};
  const std::optional<::img::WtrConf> none;
  const char* insert = "INSERT INTO img (id, water_conf) VALUES (?, jsonb(?))";
  ASSERT_TRUE(db->Exec(insert, {"BBBBBBBBBBBBBBB", conf}));
  ASSERT_TRUE(db->Exec(insert, {"CCCCCCCCCCCCCCC", none}));

  std::string type;
  std::optional<::img::WtrConf> got;
  ASSERT_TRUE(db->QueryRow("SELECT typeof(water_conf), json(water_conf) FROM img WHERE id = 'BBBBBBBBBBBBBBB'")
                  .Scan(type, got));
  EXPECT_EQ(type, "blob");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, *conf);

  std::optional<::img::WtrConf> absent;
  ASSERT_TRUE(db->QueryRow("SELECT typeof(water_conf), json(water_conf) FROM img WHERE id = 'CCCCCCCCCCCCCCC'")
                  .Scan(type, absent));
  // jsonb() of NULL is NULL, so an absent placement is stored as no value, not as JSON null.
  EXPECT_EQ(type, "null");
  EXPECT_FALSE(absent);

  // Empty text keeps a record's placement absent (not a zero placement).
  ASSERT_TRUE(db->QueryRow("SELECT ''").Scan(absent));
  EXPECT_FALSE(absent);

  // Read without json(), the binary form is refused instead of misread.
  auto st = db->QueryRow("SELECT water_conf FROM img WHERE id = 'BBBBBBBBBBBBBBB'").Scan(got);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().text().find("scan: unable to scan type blob into WtrConf"), std::string::npos)
      << st.error().text();
}

}  // namespace
}  // namespace stor
