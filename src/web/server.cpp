#include "web/server.h"

#include <fmt/format.h>
#include <httplib.h>


#include "util/log/log.h"
#include "web/formread.h"
#include "web/log.h"

namespace web {

struct Server::Impl {
  const Router& router;
  Guard guard;
  httplib::Server http;

  Impl(const Router& r, Guard g) : router(r), guard(std::move(g)) {}

  void Serve(const httplib::Request& in, httplib::Response& out, const httplib::ContentReader* body);
};

namespace {

Request Convert(const httplib::Request& in) {
  Request req;
  req.Method = in.method;
  req.Path = in.path;
  req.Target = in.target;
  for (const auto& [k, v] : in.params) req.Query.emplace(k, v);
  for (const auto& [k, v] : in.headers) req.Header.emplace(k, v);
  return req;
}

void Write(Response& res, httplib::Response& out) {
  out.status = res.Status;
  std::string type = res.Get("Content-Type");
  for (const auto& [k, v] : res.Header) {
    if (!CaseLess{}(k, "Content-Type") && !CaseLess{}("Content-Type", k)) continue;
    out.set_header(k, v);
  }
  if (res.File) {
    auto file = res.File;
    out.set_content_provider(static_cast<size_t>(file->length), type,
                             [file](size_t offset, size_t length, httplib::DataSink& sink) {
                               char buf[64 * 1024];
                               while (length > 0) {
                                 const size_t want = std::min(length, sizeof buf);
                                 ssize_t n = ::pread(file->fd->get(), buf, want,
                                                     static_cast<off_t>(file->offset) + static_cast<off_t>(offset));
                                 if (n < 0 && errno == EINTR) continue;
                                 if (n <= 0) return false;  // the file shrank or failed: end the connection
                                 if (!sink.write(buf, static_cast<size_t>(n))) return false;
                                 offset += static_cast<size_t>(n);
                                 length -= static_cast<size_t>(n);
                               }
                               return true;
                             });
  } else {
    out.set_content(std::move(res.Body), type.empty() ? "text/plain; charset=utf-8" : type);
  }
}

}  // namespace

void Server::Impl::Serve(const httplib::Request& in, httplib::Response& out, const httplib::ContentReader* body) {
  // The server library slices bodies by the Range header on its own, without
  // checking the range against the body. Ranges are the file handler's job:
  // it reads the header itself.
  const_cast<httplib::Request&>(in).ranges.clear();

  Request req = Convert(in);
  // The library would also compress every text answer the client accepts
  // compressed, anew on each request and, for brotli, at its slowest
  // setting: seconds of work for the Markdown editor's script alone, and a
  // compressed slice under a Content-Range that counts plain bytes. Answers
  // go out as they are.
  const_cast<httplib::Request&>(in).headers.erase("Accept-Encoding");
  Response res;
  SecureHeaders(res);
  if (auto refusal = Check(guard, req)) {
    if (refusal->status == 401) res.Set("WWW-Authenticate", "Basic realm=\"Plinthwick\", charset=\"UTF-8\"");
    Error(res, &req, refusal->status, refusal->msg);
  } else {
    if (body != nullptr) {
      req.SetFormReader([&in, body] { return ReadForm(in.get_header_value("Content-Type"), *body); });
    }
    router.Serve(req, res);
  }
  Write(res, out);
}

Server::Server(const Router& router, Guard guard) : impl_(std::make_unique<Impl>(router, std::move(guard))) {
  auto& http = impl_->http;
  Impl* impl = impl_.get();
  auto plain = [impl](const httplib::Request& in, httplib::Response& out) { impl->Serve(in, out, nullptr); };
  auto with_body = [impl](const httplib::Request& in, httplib::Response& out, const httplib::ContentReader& body) {
    impl->Serve(in, out, &body);
  };
  http.Get(".*", plain);
  http.Options(".*", plain);
  http.Post(".*", with_body);
  http.Put(".*", with_body);
  http.Patch(".*", with_body);
  http.Delete(".*", with_body);
  http.set_exception_handler([](const httplib::Request& in, httplib::Response& out, std::exception_ptr ep) {
    std::string what = "unknown exception";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    util::log::Error("web server fault", {{"err", what}, {"url", in.target}});
    out.status = 500;
    out.set_content("internal server error\n", "text/plain; charset=utf-8");
  });
}

Server::~Server() { Stop(); }

util::Status Server::Bind(const std::string& host, int port) {
  if (port == 0) {
    port_ = impl_->http.bind_to_any_port(host);
    if (port_ <= 0) return util::Fail(fmt::format("listen {}:0: cannot bind", host));
    return {};
  }
  if (!impl_->http.bind_to_port(host, port)) return util::Fail(fmt::format("listen {}:{}: cannot bind", host, port));
  port_ = port;
  return {};
}

util::Status Server::Run() {
  if (!impl_->http.listen_after_bind()) return util::Fail("the listening socket failed");
  return {};
}

void Server::Stop() { impl_->http.stop(); }

bool Server::Running() const { return impl_->http.is_running(); }

util::Result<std::pair<std::string, int>> SplitHostPort(const std::string& addr) {
  std::string host;
  std::string_view port;
  if (addr.starts_with('[')) {
    std::size_t end = addr.find("]:");
    if (end == std::string::npos) return util::Fail(fmt::format("invalid address {}", addr));
    host = addr.substr(1, end - 1);
    port = std::string_view(addr).substr(end + 2);
  } else {
    std::size_t colon = addr.rfind(':');
    if (colon == std::string::npos || addr.find(':') != colon) return util::Fail(fmt::format("invalid address {}", addr));
    host = addr.substr(0, colon);
    port = std::string_view(addr).substr(colon + 1);
  }
  int p = 0;
  if (port.empty() || port.size() > 5) return util::Fail(fmt::format("invalid address {}", addr));
  for (char c : port) {
    if (c < '0' || c > '9') return util::Fail(fmt::format("invalid address {}", addr));
    p = p * 10 + (c - '0');
  }
  if (p > 65535) return util::Fail(fmt::format("invalid address {}", addr));
  if (host.empty()) host = "0.0.0.0";
  return std::pair{host, p};
}

}  // namespace web
