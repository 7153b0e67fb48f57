/*
 * Performs blocking GET transfers with libcurl, one easy handle per call. Get makes sure Init has
 * run and sets up a Transfer on its own stack, which curl hands to OnBody and OnProgress while
 * curl_easy_perform runs. A callback can only abort; Get then reads the Transfer and curl's result
 * code to choose the error.
 */
#include "util/http/client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace util::http {

namespace {

std::string& CABundle() {
  static std::string bundle;
  return bundle;
}

struct Transfer {
  std::string body;
  std::string content_type;
  size_t max_body = 0;
  bool too_large = false;
  const Context* ctx = nullptr;
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  // A body of exactly max_body bytes passes; with a limit of 10 and 8 held, a chunk of 3 is
  // refused whole.
  if (t->body.size() + len > t->max_body) {
    t->too_large = true;
    return 0;  // aborts the transfer
  }
  t->body.append(data, len);
  return len;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // Only the flag is looked at here; the deadline is enforced through CURLOPT_TIMEOUT_MS.
  return t->ctx->Cancelled() ? 1 : 0;
}

// The host of a URL, for the resolver.
Result<std::pair<std::string, std::string>> HostAndPort(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return Fail(fmt::format("bad URL {}", url));
  }
  char* host = nullptr;
  char* port = nullptr;
  curl_url_get(u.get(), CURLUPART_HOST, &host, 0);
  // A URL without a port yields its scheme's default, 443 for https, since the resolve entry needs
  // one.
  curl_url_get(u.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
  std::pair<std::string, std::string> out{host ? host : "", port ? port : ""};
  curl_free(host);
  curl_free(port);
  return out;
}

}  // namespace

void Init() {
  static std::once_flag once;
  // The bundle is written only in here, so once Init has returned, concurrent Get calls can read
  // it without a lock.
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    for (const char* path : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"}) {
      std::ifstream in(path, std::ios::binary);
      if (!in) continue;
      std::stringstream ss;
      ss << in.rdbuf();
      CABundle() = ss.str();
      break;
    }
  });
}

Result<Response> Get(const Context& ctx, const Request& req) {
  Init();
  TRY(ctx.Err());
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return Fail("could not start an HTTP transfer");
  CURL* c = h.get();
  Transfer t;
  t.max_body = req.max_body;
  t.ctx = &ctx;
  char errbuf[CURL_ERROR_SIZE] = {0};

  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> resolve_list(nullptr, curl_slist_free_all);
  if (req.resolve) {
    auto [host, port] = TRY(HostAndPort(req.url));
    std::string addr = TRY(req.resolve(ctx, host));
    resolve_list.reset(curl_slist_append(nullptr, fmt::format("{}:{}:{}", host, port, addr).c_str()));
    curl_easy_setopt(c, CURLOPT_RESOLVE, resolve_list.get());
    // Redirects could lead to hosts the resolver was not asked about.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  } else {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  }
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  // Progress callbacks are off by default; without this a cancelled context would not stop a
  // running transfer.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  if (!CABundle().empty()) {
    curl_blob blob{CABundle().data(), CABundle().size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  }
  if (auto deadline = ctx.Deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    // Zero would mean no limit to curl, so 0.4 ms left, which is cut to 0, becomes 1 ms, as does a
    // deadline just passed.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, left.count())));
  }

  CURLcode rc = curl_easy_perform(c);
  // Checked before rc, because the refused chunk shows up there only as a general write error.
  if (t.too_large) return Fail(fmt::format("response body larger than {} bytes", req.max_body));
  if (rc != CURLE_OK) {
    std::string detail = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
    if (rc == CURLE_ABORTED_BY_CALLBACK) return Fail(ErrCanceled);
    // curl has time-outs of its own, such as the one for connecting; one that strikes while the
    // context is still live stays a plain failure.
    if (rc == CURLE_OPERATION_TIMEDOUT && ctx.Done()) return Fail(Wrap(ErrDeadlineExceeded, detail));
    return Fail(detail);
  }
  Response resp;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status);
  char* ct = nullptr;
  curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &ct);
  if (ct != nullptr) resp.content_type = ct;
  resp.body = std::move(t.body);
  return resp;
}

}  // namespace util::http
