// The bounds every console connection lives within. They keep one client,
// however slow, large or malformed its requests, from holding more than its
// share of threads, memory or time.
#pragma once

#include <chrono>
#include <cstdint>

namespace web::http {

// A request head: its request line and each header line at most kMaxLine
// bytes (414 for the request line, 431 for a header line), at most
// kMaxFields header lines and kMaxHead bytes in all (431).
inline constexpr std::size_t kMaxLine = 8 * 1024;
inline constexpr std::size_t kMaxHead = 64 * 1024;
inline constexpr int kMaxFields = 100;

// The whole head must arrive within kHeadDeadline of its first byte; a kept
// connection may wait kIdle for the first byte of its next request.
inline constexpr std::chrono::seconds kHeadDeadline{10};
inline constexpr std::chrono::seconds kIdle{30};

// A body may take kBodyGrace, then must keep up an average of kMinBodyRate
// bytes a second from its start (a slow-body client is cut off, not waited
// for).
inline constexpr std::chrono::seconds kBodyGrace{10};
inline constexpr std::int64_t kMinBodyRate = 8 * 1024;

// An answer that the client does not take for kWriteStall is abandoned.
inline constexpr std::chrono::seconds kWriteStall{30};

// Open connections: in all, from one client address, and from local users
// the console refuses (they are answered 403 as fast as they come, but may
// not crowd out the owner).
inline constexpr int kMaxConns = 256;
inline constexpr int kMaxConnsPerAddr = 128;
inline constexpr int kMaxForeignConns = 16;

}  // namespace web::http
