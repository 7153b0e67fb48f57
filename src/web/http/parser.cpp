#include "web/http/parser.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include "util/strings.h"

namespace web::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace {

class BeastParser final : public bhttp::basic_parser<true> {
 public:
  Head head;
  std::string* out = nullptr;  // where decoded body bytes go

 private:
  void on_request_impl(bhttp::verb, beast::string_view method, beast::string_view target, int version,
                       beast::error_code&) override {
    head.method.assign(method.data(), method.size());
    head.target.assign(target.data(), target.size());
    head.version = version;
  }
  void on_response_impl(int, beast::string_view, int, beast::error_code& ec) override {
    ec = bhttp::error::bad_version;  // never called for requests
  }
  void on_field_impl(bhttp::field, beast::string_view name, beast::string_view value, beast::error_code&) override {
    head.fields.emplace_back(std::string(name.data(), name.size()), std::string(value.data(), value.size()));
  }
  void on_header_impl(beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) override {}
  std::size_t on_body_impl(beast::string_view body, beast::error_code&) override {
    out->append(body.data(), body.size());
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code&) override {
    out->append(body.data(), body.size());
    return body.size();
  }
  void on_finish_impl(beast::error_code&) override {}
};

bool NameIs(const std::string& name, std::string_view want) { return util::EqualFold(name, want); }

}  // namespace

struct Parser::Impl {
  BeastParser p;
  std::uint64_t limit = UINT64_MAX;  // of the decoded body
  std::uint64_t decoded = 0;
};

Parser::Parser() : impl_(std::make_unique<Impl>()) {
  // Sizes are bounded before the parser sees a byte (head.h) or by the
  // route's limit (SetBodyLimit); the parser's own defaults would refuse a
  // legitimate upload. (No limit at all, boost::none, compares as smaller
  // than every length in this version of the parser.)
  impl_->p.header_limit(UINT32_MAX);
  impl_->p.body_limit(UINT64_MAX);
  impl_->p.eager(false);
}

Parser::~Parser() = default;

std::expected<Head, Fault> Parser::ParseHead(std::string_view bytes) {
  auto& p = impl_->p;
  beast::error_code ec;
  std::size_t used = p.put(boost::asio::const_buffer(bytes.data(), bytes.size()), ec);
  if (ec || !p.is_header_done() || used != bytes.size()) {
    return std::unexpected(Fault{400, ec ? "malformed request: " + ec.message() : "malformed request head"});
  }
  Head& h = p.head;
  if (h.version != 10 && h.version != 11) return std::unexpected(Fault{505, "HTTP version not supported"});

  int hosts = 0;
  bool has_te = false;
  for (const auto& [name, value] : h.fields) {
    if (NameIs(name, "Host")) {
      ++hosts;
    } else if (NameIs(name, "Transfer-Encoding")) {
      // Any coding but a lone "chunked" would leave the length to guesswork.
      if (has_te || !util::EqualFold(util::TrimSpace(value), "chunked")) {
        return std::unexpected(Fault{400, "unsupported transfer coding"});
      }
      has_te = true;
    } else if (NameIs(name, "Expect")) {
      if (!util::EqualFold(util::TrimSpace(value), "100-continue")) {
        return std::unexpected(Fault{417, "expectation failed"});
      }
      h.expect_continue = true;
    }
  }
  if (has_te && h.version == 10) return std::unexpected(Fault{400, "transfer coding in an HTTP/1.0 request"});
  if (hosts > 1 || (hosts == 0 && h.version == 11)) return std::unexpected(Fault{400, "a request needs one Host"});
  if (!(h.target.starts_with('/') || (h.target == "*" && h.method == "OPTIONS"))) {
    return std::unexpected(Fault{400, "request target must be a path"});
  }
  h.chunked = p.chunked();
  if (auto len = p.content_length()) h.content_length = *len;
  h.keep_alive = p.keep_alive();
  p.eager(true);
  return h;
}

void Parser::SetBodyLimit(std::uint64_t bytes) { impl_->limit = bytes; }

bool Parser::Done() const { return impl_->p.is_done(); }

std::expected<std::size_t, Fault> Parser::ParseBody(std::string_view data, std::string& out) {
  auto& p = impl_->p;
  // A declared length is judged before a byte of the body is taken; a
  // chunked body as it is decoded, one piece at a time.
  if (impl_->p.content_length().value_or(0) > impl_->limit) {
    return std::unexpected(Fault{413, "request body too large"});
  }
  p.out = &out;
  const std::size_t before = out.size();
  std::size_t used = 0;
  while (!p.is_done() && used < data.size()) {
    beast::error_code ec;
    std::size_t n = p.put(boost::asio::const_buffer(data.data() + used, data.size() - used), ec);
    used += n;
    if (ec == bhttp::error::need_more) break;
    if (ec) {
      p.out = nullptr;
      return std::unexpected(Fault{400, "malformed request body: " + ec.message()});
    }
    if (n == 0) break;
  }
  p.out = nullptr;
  impl_->decoded += out.size() - before;
  if (impl_->decoded > impl_->limit) return std::unexpected(Fault{413, "request body too large"});
  return used;
}

}  // namespace web::http
