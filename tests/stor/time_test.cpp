/*
 * Checks the conversions of Time and NullTime to and from database values, JSON and formatted
 * text. Both store Unix seconds, and unset is a state of its own: the year 1 instant without a
 * zone, written to the database as NULL.
 */
#include "stor/time.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace stor {
namespace {

TEST(Time, UnsetIsTheZeroInstantWithoutZone) {
  Time zero;
  EXPECT_FALSE(zero.IsSet());
  EXPECT_EQ(zero.Unix(), -62135596800);
  EXPECT_EQ(zero.Value(), Value(nullptr));
  EXPECT_EQ(zero.Format("%Y-%m-%dT%H:%M:%S"), "0001-01-01T00:00:00");
  // The same instant in the local zone counts as set.
  EXPECT_TRUE(zero.Local().IsSet());
}

TEST(Time, ScanFromColumns) {
  Time t;
  ASSERT_TRUE(t.Scan(Value(std::int64_t{0})));
  EXPECT_TRUE(t.IsSet());
  EXPECT_TRUE(t.IsLocal());
  EXPECT_EQ(t.Unix(), 0);
  EXPECT_EQ(t.Value(), Value(std::int64_t{0}));
  EXPECT_EQ(t.UTC().Format("%Y-%m-%dT%H:%M:%S"), "1970-01-01T00:00:00");

  // NULL keeps what the Time held.
  Time held = Time::FromUnix(1700000000);
  ASSERT_TRUE(held.Scan(Value(nullptr)));
  EXPECT_EQ(held.Unix(), 1700000000);

  // Only integers and NULL are accepted; text is refused even when it spells a number.
  for (const Value& v : {Value(std::string("1")), Value(1.5), Value(Blob{"x"})}) {
    auto st = held.Scan(v);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(),
              "scan: unable to scan type " + std::string(TypeName(v)) + " into stor.Time");
  }
}

TEST(Time, JSONIsUnixSeconds) {
  EXPECT_EQ(Time::FromUnix(0).MarshalJSON(), "0");
  EXPECT_EQ(Time().MarshalJSON(), "-62135596800");
  Time t;
  ASSERT_TRUE(t.UnmarshalJSON("-62135596800"));
  EXPECT_TRUE(t.IsSet());  // reads back in the local zone
  ASSERT_TRUE(t.UnmarshalJSON("1762092309"));
  EXPECT_EQ(t.Unix(), 1762092309);
  // The whole input must be one integer, so trailing characters as in 12a are an error.
  for (const char* bad : {"\"1\"", "1.5", "", "null", "12a"}) {
    auto st = t.UnmarshalJSON(bad);
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().text().rfind("decoding stor.Time from JSON: ", 0), 0u) << st.error().text();
  }
}

TEST(NullTime, ScanAndValue) {
  NullTime n{Time::FromUnix(5), true};
  // Unlike Time, which keeps its value on NULL, NullTime is cleared.
  ASSERT_TRUE(n.Scan(Value(nullptr)));
  EXPECT_FALSE(n.Valid);
  EXPECT_FALSE(n.Time.IsSet());
  EXPECT_EQ(n.Value(), Value(nullptr));

  ASSERT_TRUE(n.Scan(Value(std::int64_t{42})));
  EXPECT_TRUE(n.IsSet());
  EXPECT_EQ(n.Value(), Value(std::int64_t{42}));

  EXPECT_FALSE(n.Scan(Value(std::string("x"))));
  EXPECT_FALSE(n.Valid);
}

TEST(Time, LocalFormatUsesTheMachineZone) {
  // A zone with a fixed offset shows that Format follows the zone.
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string saved_tz = saved ? saved : "";
  // POSIX zone strings count westward, so UTC-2 is two hours ahead of UTC.
  setenv("TZ", "UTC-2", 1);
  tzset();
  EXPECT_EQ(Time::FromUnix(0).Format("%Y-%m-%d %H:%M"), "1970-01-01 02:00");
  EXPECT_EQ(Time::FromUnix(0).UTC().Format("%Y-%m-%d %H:%M"), "1970-01-01 00:00");
  // Restored, since the zone belongs to the process and later tests would inherit it.
  if (saved) setenv("TZ", saved_tz.c_str(), 1); else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace stor
