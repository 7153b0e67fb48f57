/*
 * Checks both ends of WebVTT handling: WriteVTT must turn cues into exact file text or name the
 * cue it refuses, and CheckVTT must recognise a file by its first bytes. Expected output is
 * compared whole, so spacing and blank lines count too.
 */
#include "sub/vtt.h"

#include <gtest/gtest.h>

namespace sub {
namespace {

TEST(WriteVTT, WritesHeaderAndCuesInStartOrder) {
  // Out of order on purpose. Of the two cues at 3000 the one listed first ends later, so its place
  // in the output shows a stable sort on the start alone. The cue without text still gets its time
  // line.
  Cues cues = {
      {3000, 4000, "third"},
      {0, 1, "<i>first</i>\nzwei Zeilen"},
      {3000, 3500, "fourth, same start, keeps its place"},
      {1000, 2000, ""},
      {360000000, 360000001, "hundred hours"},
  };
  auto got = WriteVTT(cues);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got,
            "WEBVTT\n"
            "\n"
            "00:00:00.000 --> 00:00:00.001\n"
            "<i>first</i>\n"
            "zwei Zeilen\n"
            "\n"
            "00:00:01.000 --> 00:00:02.000\n"
            "\n"
            "00:00:03.000 --> 00:00:04.000\n"
            "third\n"
            "\n"
            "00:00:03.000 --> 00:00:03.500\n"
            "fourth, same start, keeps its place\n"
            "\n"
            "100:00:00.000 --> 100:00:00.001\n"
            "hundred hours\n");
}

TEST(WriteVTT, RefusesCuesWebVTTCannotCarry) {
  struct Case {
    Cue cue;
    const char* err;
  } cases[] = {
      {{-1, 0, "x"}, "cue 2 (00:00:00.000): starts before 0"},
      {{61000, 60999, "x"}, "cue 2 (00:01:01.000): ends before it starts"},
      {{0, 1, "a\n\nb"}, "cue 2 (00:00:00.000): text holds an empty line"},
      {{0, 1, "\na"}, "cue 2 (00:00:00.000): text holds an empty line"},
      {{0, 1, "a\n"}, "cue 2 (00:00:00.000): text holds an empty line"},
      {{0, 1, "a\rb"}, "cue 2 (00:00:00.000): text holds a carriage return"},
      {{0, 1, "a --> b"}, "cue 2 (00:00:00.000): text holds \"-->\""},
  };
  for (const auto& c : cases) {
    // A good cue goes first, so the bad one is number 2. The case starting at -1 would sort to the
    // front yet is still called cue 2: numbers follow the caller's order.
    auto got = WriteVTT({{0, 1, "fine"}, c.cue});
    ASSERT_FALSE(got) << c.err;
    EXPECT_EQ(got.error().text(), c.err);
  }
}

TEST(CheckVTT, AcceptsOnlyTheWebVTTSignature) {
  // The signature is case-sensitive and must be followed by the end of data, a space, a tab or a
  // line break. A byte-order mark may precede it, a space may not.
  struct Case {
    std::string data;
    bool ok;
  } cases[] = {
      {"WEBVTT", true},
      {"WEBVTT\n\n00:00.000 --> 00:01.000\nx\n", true},
      {"WEBVTT - with a title\r\n", true},
      {"WEBVTT\tx", true},
      {"\xEF\xBB\xBFWEBVTT\n", true},
      {"", false},
      {"WEBVT", false},
      {"WEBVTTX\n", false},
      {"webvtt\n", false},
      {" WEBVTT\n", false},
      {"1\n00:00:01,000 --> 00:00:02,000\nx\n", false},
  };
  for (const auto& c : cases) {
    auto st = CheckVTT(c.data);
    EXPECT_EQ(st.has_value(), c.ok) << c.data;
    if (!st) {
      EXPECT_EQ(st.error().text(), "missing WEBVTT header");
    }
  }
}

}  // namespace
}  // namespace sub
