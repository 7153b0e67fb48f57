/*
 * Encoded messages are turned back into values in memory, with no process or socket involved. Each
 * encoder returns a framed string, Body cuts off its four-byte prefix, and a decoder gets the
 * rest. Run and lookup requests share one decoder, which tells them apart by kind, while replies
 * go through the decoder for the answer the caller expects. The refusal cases damage or shorten a
 * valid body, so they also pin the byte layout.
 */
#include "ffmpeg/wire.h"

#include <gtest/gtest.h>

namespace ffmpeg {
namespace {

// The body of a framed message.
std::string Body(const std::string& framed) { return framed.substr(sizeof(std::uint32_t)); }

TEST(Wire, RequestsReadBackAsWritten) {
  auto run = DecodeRequest(Body(EncodeRun({Op::ThumbWebP, "/tmp/in.mp4", "/tmp/out.webp"}, 1500)));
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(run->kind, RequestKind::Run);
  EXPECT_EQ(run->timeout_ms, 1500);
  EXPECT_EQ(run->run.op, Op::ThumbWebP);
  EXPECT_EQ(run->run.input, "/tmp/in.mp4");
  EXPECT_EQ(run->run.output, "/tmp/out.webp");

  // The timeout has to keep its sign on the way through: -1 comes back as -1, not as a huge
  // unsigned number.
  auto lookup = DecodeRequest(Body(EncodeLookup("img.example", -1)));
  ASSERT_TRUE(lookup) << lookup.error().text();
  EXPECT_EQ(lookup->kind, RequestKind::Lookup);
  EXPECT_EQ(lookup->timeout_ms, -1);
  EXPECT_EQ(lookup->host, "img.example");
}

TEST(Wire, MalformedRequestsAreRefused) {
  const std::string run = Body(EncodeRun({Op::Probe, "/tmp/a", ""}, 10));
  std::string other_protocol = run;
  other_protocol[0] ^= 0x7f;
  std::string unknown_kind = run;
  unknown_kind[sizeof kProtocol] = 9;
  std::string unknown_op = run;
  // A request starts with the protocol bytes, one byte of kind and an eight-byte timeout, so the
  // operation byte comes next. Zero must stay outside the valid operations for this case to hold.
  unknown_op[sizeof kProtocol + 1 + sizeof(std::int64_t)] = 0;
  std::string long_string = run;
  // Offset 3 is the high byte of a little-endian length: 6 for "/tmp/a" becomes 0x7f000006, far
  // beyond the bytes that follow.
  long_string[sizeof kProtocol + 1 + sizeof(std::int64_t) + 1 + 3] = '\x7f';  // input length near 2^31
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"empty", ""},
      {"other protocol", other_protocol},
      {"unknown kind", unknown_kind},
      {"unknown operation", unknown_op},
      {"string longer than the message", long_string},
  };
  for (const auto& c : cases) {
    auto got = DecodeRequest(c.body);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().text(), "malformed request") << c.name;
  }
  // Every cut short of the whole message fails the same way.
  for (size_t n = 0; n < run.size(); ++n) EXPECT_FALSE(DecodeRequest(run.substr(0, n))) << n;
}

TEST(Wire, RepliesCarryOutcomesAddressesAndOnlyRequestEndingCodes) {
  Outcome sent{true, 3, 0, "{}", "warning"};
  auto outcome = DecodeOutcome(Body(EncodeOutcome(sent)));
  ASSERT_TRUE(outcome) << outcome.error().text();
  EXPECT_TRUE(outcome->exited);
  EXPECT_EQ(outcome->status, 3);
  EXPECT_EQ(outcome->out, "{}");
  EXPECT_EQ(outcome->err, "warning");
  EXPECT_EQ(DecodeAddress(Body(EncodeAddress(std::string("192.0.2.1")))).value(), "192.0.2.1");

  // An error's text crosses unchanged, but its code survives only for cancellation and deadline;
  // NotFound arrives as None.
  const struct {
    util::Code sent, got;
  } codes[] = {
      {util::Code::Canceled, util::Code::Canceled},
      {util::Code::DeadlineExceeded, util::Code::DeadlineExceeded},
      {util::Code::NotFound, util::Code::None},
  };
  for (const auto& c : codes) {
    auto failed = DecodeOutcome(Body(EncodeError(util::Error(c.sent, "stopped"))));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), c.got);
    EXPECT_EQ(failed.error().text(), "stopped");
  }

  // A reply of another kind, or cut short, is malformed.
  EXPECT_EQ(DecodeAddress(Body(EncodeOutcome(sent))).error().text(), "malformed reply");
  const std::string body = Body(EncodeOutcome(sent));
  for (size_t n = 0; n < body.size(); ++n) EXPECT_FALSE(DecodeOutcome(body.substr(0, n))) << n;
}

}  // namespace
}  // namespace ffmpeg
