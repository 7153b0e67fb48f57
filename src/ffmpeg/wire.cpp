/*
 * Turns requests and replies into framed byte strings and back, and moves the frames over a stream
 * socket. Encoders append fields to a Writer and end with Framed; decoders take the same fields in
 * the same order from a Reader, so a change on one side needs its match on the other. A request
 * goes through EncodeRun or EncodeLookup, SendAll, RecvFramed and DecodeRequest, and its reply
 * comes back through the outcome or address pair.
 */
#include "ffmpeg/wire.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "ffmpeg/args.h"

namespace ffmpeg {

namespace {

// A reply's kind: the tool's end, a failure, or the address found.
enum : std::uint8_t { kReplyOutcome = 0, kReplyError = 1, kReplyAddress = 2 };

class Writer {
 public:
  // Copies the bytes of v as they lie in memory, so the argument's type sets the width on the
  // wire. Callers cast to a fixed-width type first; the reply kinds take one byte because their
  // enum is based on uint8_t.
  template <class T>
  void Put(T v) {
    buf_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  // "ab" takes six bytes: the length 2 in four, then the two characters.
  void Str(std::string_view s) {
    Put(static_cast<std::uint32_t>(s.size()));
    buf_.append(s);
  }
  // The bytes, preceded by their length.
  std::string Framed() const {
    std::string out;
    std::uint32_t n = static_cast<std::uint32_t>(buf_.size());
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    return out + buf_;
  }

 private:
  std::string buf_;
};

// Consumes a body from the front through a view, so the bytes must outlive the reader. A failed
// Str may already have consumed the length, so callers give up at the first false.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  template <class T>
  bool Get(T& v) {
    if (data_.size() < sizeof v) return false;
    std::memcpy(&v, data_.data(), sizeof v);
    data_.remove_prefix(sizeof v);
    return true;
  }
  bool Str(std::string& s) {
    std::uint32_t n = 0;
    if (!Get(n) || data_.size() < n) return false;
    s.assign(data_.substr(0, n));
    data_.remove_prefix(n);
    return true;
  }

 private:
  std::string_view data_;
};

// Reads exactly n bytes; false on end of file or error.
bool RecvExact(int fd, char* buf, size_t n) {
  // A stream socket may deliver fewer bytes than asked for, so this goes on until n is 0. An n of
  // 0 succeeds without touching the socket.
  while (n > 0) {
    ssize_t got = ::recv(fd, buf, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buf += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

Writer RequestHead(RequestKind kind, std::int64_t timeout_ms) {
  Writer w;
  w.Put(kProtocol);
  w.Put(static_cast<std::uint8_t>(kind));
  w.Put(timeout_ms);
  return w;
}

// The rest of a reply of kind want; a failure reply is its error.
util::Result<Reader> OpenReply(std::string_view body, std::uint8_t want) {
  Reader r(body);
  std::uint8_t kind = 0;
  if (!r.Get(kind)) return util::Fail("malformed reply");
  if (kind == kReplyError) {
    std::int32_t code = 0;
    std::string text;
    if (!r.Get(code) || !r.Str(text)) return util::Fail("malformed reply");
    // Only the codes a request can end with cross the process boundary.
    auto c = static_cast<util::Code>(code);
    if (c != util::Code::Canceled && c != util::Code::DeadlineExceeded) c = util::Code::None;
    return util::Fail(util::Error(c, text));
  }
  // An address in reply to a run, or an outcome in reply to a lookup, ends here.
  if (kind != want) return util::Fail("malformed reply");
  return r;
}

}  // namespace

std::string EncodeRun(const Request& req, std::int64_t timeout_ms) {
  Writer w = RequestHead(RequestKind::Run, timeout_ms);
  w.Put(static_cast<std::uint8_t>(req.op));
  w.Str(req.input);
  w.Str(req.output);
  return w.Framed();
}

std::string EncodeLookup(const std::string& host, std::int64_t timeout_ms) {
  Writer w = RequestHead(RequestKind::Lookup, timeout_ms);
  w.Str(host);
  return w.Framed();
}

util::Result<WireRequest> DecodeRequest(std::string_view body) {
  Reader r(body);
  std::uint32_t protocol = 0;
  std::uint8_t kind = 0;
  WireRequest req;
  // The version is compared before anything behind it is read, since another version may lay out
  // the rest differently.
  if (r.Get(protocol) && protocol == kProtocol && r.Get(kind) && r.Get(req.timeout_ms)) {
    std::uint8_t op = 0;
    // ValidOp sees the raw byte before it is cast to Op. A run that fails here cannot match the
    // lookup test below, so it ends as malformed.
    if (kind == static_cast<std::uint8_t>(RequestKind::Run) && r.Get(op) && ValidOp(op) && r.Str(req.run.input) &&
        r.Str(req.run.output)) {
      req.kind = RequestKind::Run;
      req.run.op = static_cast<Op>(op);
      return req;
    }
    if (kind == static_cast<std::uint8_t>(RequestKind::Lookup) && r.Str(req.host)) {
      req.kind = RequestKind::Lookup;
      return req;
    }
  }
  return util::Fail("malformed request");
}

std::string EncodeError(const util::Error& err) {
  Writer w;
  w.Put(kReplyError);
  w.Put(static_cast<std::int32_t>(err.code()));
  w.Str(err.text());
  return w.Framed();
}

std::string EncodeOutcome(const util::Result<Outcome>& r) {
  if (!r) return EncodeError(r.error());
  Writer w;
  w.Put(kReplyOutcome);
  w.Put(static_cast<std::uint8_t>(r->exited));
  w.Put(static_cast<std::int32_t>(r->status));
  w.Put(static_cast<std::int32_t>(r->signal));
  w.Str(r->out);
  w.Str(r->err);
  return w.Framed();
}

std::string EncodeAddress(const util::Result<std::string>& r) {
  if (!r) return EncodeError(r.error());
  Writer w;
  w.Put(kReplyAddress);
  w.Str(*r);
  return w.Framed();
}

util::Result<Outcome> DecodeOutcome(std::string_view body) {
  Reader r = TRY(OpenReply(body, kReplyOutcome));
  Outcome o;
  std::uint8_t exited = 0;
  std::int32_t status = 0, signal = 0;
  if (!r.Get(exited) || !r.Get(status) || !r.Get(signal) || !r.Str(o.out) || !r.Str(o.err)) {
    return util::Fail("malformed reply");
  }
  o.exited = exited != 0;
  o.status = status;
  o.signal = signal;
  return o;
}

util::Result<std::string> DecodeAddress(std::string_view body) {
  Reader r = TRY(OpenReply(body, kReplyAddress));
  std::string addr;
  if (!r.Str(addr)) return util::Fail("malformed reply");
  return addr;
}

bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a closed peer an error return rather than a SIGPIPE, which by default
    // ends the process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // send may take only part of the data; the next round continues after it.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

util::Result<std::string> RecvFramed(int fd) {
  std::uint32_t n = 0;
  if (!RecvExact(fd, reinterpret_cast<char*>(&n), sizeof n)) return util::Fail("connection closed");
  // The length is checked before the buffer is allocated, so a bad frame costs at most 2 * 1048576
  // + 65536 = 2162688 bytes.
  if (n > kMaxMessage) return util::Fail("message too long");
  std::string body(n, '\0');
  if (!RecvExact(fd, body.data(), n)) return util::Fail("connection closed");
  return body;
}

}  // namespace ffmpeg
