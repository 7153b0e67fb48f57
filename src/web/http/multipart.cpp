#include "web/http/multipart.h"

#include <algorithm>

#include "util/strings.h"

namespace web::http {

namespace {

constexpr std::size_t kMaxPartHead = 16 * 1024;
constexpr std::size_t kMaxPadding = 256;

const util::Error& Malformed() {
  static const util::Error e("malformed multipart body");
  return e;
}

// The value of parameter key in a header value such as
// `form-data; name="a"; filename="b.jpg"`; quoted strings are taken as they
// stand up to the next quote, as browsers send them (a quote inside is sent
// as %22, a backslash as itself).
std::optional<std::string> Param(std::string_view value, std::string_view key) {
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    std::size_t eq = value.find('=', i);
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view name = util::TrimSpace(value.substr(i, eq - i));
    std::size_t v = eq + 1;
    std::string val;
    std::size_t next;
    if (v < value.size() && value[v] == '"') {
      std::size_t close = value.find('"', v + 1);
      if (close == std::string_view::npos) return std::nullopt;
      val = std::string(value.substr(v + 1, close - v - 1));
      next = value.find(';', close + 1);
    } else {
      next = value.find(';', v);
      val = std::string(util::TrimSpace(value.substr(v, next == std::string_view::npos ? std::string_view::npos : next - v)));
    }
    if (util::EqualFold(name, key)) return val;
    i = next;
  }
  return std::nullopt;
}

bool BoundaryChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> Multipart::Boundary(std::string_view content_type) {
  auto b = Param(content_type, "boundary");
  if (!b || b->empty() || b->size() > 70 || b->back() == ' ') return std::nullopt;
  for (char c : *b) {
    if (!BoundaryChar(c)) return std::nullopt;
  }
  return b;
}

Multipart::Multipart(std::string_view boundary, OnPart on_part, OnData on_data)
    : delim_("\r\n--" + std::string(boundary)), on_part_(std::move(on_part)), on_data_(std::move(on_data)) {
  // The first delimiter may open the body without a line break before it.
  buf_ = "\r\n";
}

util::Status Multipart::Feed(std::string_view bytes) {
  if (state_ == State::Done) return {};  // the epilogue is ignored
  buf_.append(bytes);
  // Steps move pos_ through buf_; what they passed is dropped once, at the
  // end, so a piece costs one pass whatever number of parts it holds.
  pos_ = 0;
  while (true) {
    const std::size_t before = pos_;
    const State was = state_;
    TRY(Step());
    if (pos_ == before && state_ == was) break;
    if (state_ == State::Done) {
      buf_.clear();
      pos_ = 0;
      return {};
    }
  }
  buf_.erase(0, pos_);
  pos_ = 0;
  return {};
}

util::Status Multipart::Step() {
  const std::string_view v = std::string_view(buf_).substr(pos_);
  switch (state_) {
    case State::Preamble: {
      std::size_t at = v.find(delim_);
      if (at == std::string_view::npos) {
        // Pass over all but what could still begin a delimiter.
        if (v.size() >= delim_.size()) pos_ += v.size() - (delim_.size() - 1);
        return {};
      }
      pos_ += at + delim_.size();
      state_ = State::AfterDelimiter;
      padding_ = 0;
      return {};
    }
    case State::AfterDelimiter: {
      // "--" closes the body; else optional padding, then CRLF.
      std::size_t i = 0;
      while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
      if (padding_ + i > kMaxPadding) return util::Fail(Malformed());
      pos_ += i;
      padding_ += i;
      std::string_view w = v.substr(i);
      if (w.size() < 2) return {};
      if (w.starts_with("--") && padding_ == 0) {
        state_ = State::Done;
        return {};
      }
      if (!w.starts_with("\r\n")) return util::Fail(Malformed());
      pos_ += 2;
      state_ = State::Head;
      scanned_ = 0;
      return {};
    }
    case State::Head: {
      // A part without any header line: its blank line comes first.
      if (v.starts_with("\r\n")) return util::Fail(Malformed());
      // Resume the search where the last one stopped, less a partial "\r\n\r\n".
      std::size_t from = scanned_ > 3 ? scanned_ - 3 : 0;
      std::size_t end = v.find("\r\n\r\n", from);
      if (end == std::string_view::npos) {
        scanned_ = v.size();
        if (v.size() > kMaxPartHead) return util::Fail("multipart: part head too large");
        return {};
      }
      if (end > kMaxPartHead) return util::Fail("multipart: part head too large");
      TRY(ParseHead(v.substr(0, end)));
      // The data follows the blank line; the delimiter's own line break
      // ends it, so empty data is the delimiter right here.
      pos_ += end + 4;
      state_ = State::Data;
      return {};
    }
    case State::Data: {
      std::size_t at = v.find(delim_);
      if (at == std::string_view::npos) {
        // Hand on all but what could still begin a delimiter.
        if (v.size() >= delim_.size()) {
          std::size_t n = v.size() - (delim_.size() - 1);
          TRY(on_data_(v.substr(0, n)));
          pos_ += n;
        }
        return {};
      }
      if (at > 0) TRY(on_data_(v.substr(0, at)));
      pos_ += at + delim_.size();
      state_ = State::AfterDelimiter;
      padding_ = 0;
      return {};
    }
    case State::Done:
      return {};
  }
  return {};
}

util::Status Multipart::ParseHead(std::string_view block) {
  PartHead head;
  bool disposition = false;
  while (!block.empty()) {
    std::size_t eol = block.find("\r\n");
    std::string_view line = block.substr(0, eol);
    block = eol == std::string_view::npos ? std::string_view() : block.substr(eol + 2);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return util::Fail(Malformed());
    std::string_view name = util::TrimSpace(line.substr(0, colon));
    std::string_view value = util::TrimSpace(line.substr(colon + 1));
    if (util::EqualFold(name, "Content-Disposition")) {
      if (!util::EqualFold(value.substr(0, value.find(';')), "form-data")) return util::Fail(Malformed());
      auto n = Param(value, "name");
      if (!n) return util::Fail(Malformed());
      head.name = std::move(*n);
      head.filename = Param(value, "filename").value_or("");
      disposition = true;
    } else if (util::EqualFold(name, "Content-Type")) {
      head.content_type = std::string(value);
    }
  }
  if (!disposition) return util::Fail(Malformed());
  return on_part_(head);
}

util::Status Multipart::Finish() {
  if (state_ != State::Done) return util::Fail(Malformed());
  return {};
}

}  // namespace web::http
