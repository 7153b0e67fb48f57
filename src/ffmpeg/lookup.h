// Host name lookups with a time limit, as the media tool launcher makes them
// for the main process, whose changed root hides the resolver's
// configuration (/etc/hosts, /etc/resolv.conf, /etc/nsswitch.conf).
//
// The C library's resolver takes no deadline, so the lookup runs on a
// thread of its own while the caller waits for the answer, the deadline or
// a hang-up. A caller that gives up leaves that thread to finish on its own;
// in the launcher the handler process exits right after, which ends it.
//
// Thread-safe: lookups are independent.
#pragma once

#include <string>
#include <string_view>

#include "util/context.h"
#include "util/error.h"

namespace ffmpeg {

// Longest host name, in characters.
inline constexpr size_t kMaxHostName = 253;

// True for 1 to kMaxHostName letters, digits, hyphens and dots: the only
// names worth handing to the resolver.
bool PlausibleHostName(std::string_view host);

// The first address the system's resolver gives for a TCP connection to
// host (any family the machine has an address of), as text: "192.0.2.1",
// "2001:db8::1". Failures: `lookup "<host>": not a valid host name` for
// anything but a plausible host name (nothing is looked up); "lookup
// <host>: <the resolver's reason>"; the context's error when it ends
// first; ErrCanceled when hangup_fd (if given) becomes readable or hangs up
// first.
util::Result<std::string> LookUpHost(const util::Context& ctx, const std::string& host, int hangup_fd = -1);

}  // namespace ffmpeg
