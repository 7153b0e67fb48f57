// The wire format between the main process and the media tool launcher.
//
// Every message is framed: a 32-bit length, then that many bytes. Inside,
// integers are written in the machine's byte order (both ends are the same
// program on the same machine) and strings are a 32-bit length and the
// bytes. A request starts with the protocol version, its kind and the time
// left to its caller in milliseconds (-1 for no limit); a reply starts with
// its kind. No message is longer than kMaxMessage bytes.
//
// Decoders read hostile bytes safely: every length is checked against what
// remains, and a short or unknown message is "malformed".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ffmpeg/launcher.h"
#include "ffmpeg/sandbox.h"
#include "util/error.h"

namespace ffmpeg {

inline constexpr std::uint32_t kProtocol = 2;
// Upper bound of a request or reply on the wire: two captured streams and a
// little more.
inline constexpr size_t kMaxMessage = 2 * kCaptureLimit + 64 * 1024;

// What a request asks for.
enum class RequestKind : std::uint8_t { Run = 0, Lookup = 1 };

// A request as the launcher reads it.
struct WireRequest {
  RequestKind kind = RequestKind::Run;
  std::int64_t timeout_ms = -1;  // time left to the caller; -1 for no limit
  Request run;                   // for Run
  std::string host;              // for Lookup
};

// Framed requests: a tool run, a host name lookup.
std::string EncodeRun(const Request& req, std::int64_t timeout_ms);
std::string EncodeLookup(const std::string& host, std::int64_t timeout_ms);
// A request's body (without its frame); fails with "malformed request" for
// another protocol version, an unknown kind or operation, or short data.
util::Result<WireRequest> DecodeRequest(std::string_view body);

// Framed replies: a failure (its code and text), a tool's end, an address.
// The last two encode a failed result as a failure reply.
std::string EncodeError(const util::Error& err);
std::string EncodeOutcome(const util::Result<Outcome>& r);
std::string EncodeAddress(const util::Result<std::string>& r);
// A reply's body (without its frame). A failure reply is its error, with
// only the codes a request can end with (cancelled, deadline exceeded)
// kept; anything else unexpected is "malformed reply".
util::Result<Outcome> DecodeOutcome(std::string_view body);
util::Result<std::string> DecodeAddress(std::string_view body);

// Writes all of data to the stream socket fd; false when it fails or the
// other end is gone.
bool SendAll(int fd, std::string_view data);
// Reads one framed message and returns its body. Fails with "connection
// closed" at end of file or on error, "message too long" beyond kMaxMessage.
util::Result<std::string> RecvFramed(int fd);

}  // namespace ffmpeg
