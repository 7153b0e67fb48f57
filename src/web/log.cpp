/*
 * Builds one log record from the caller's attributes plus the request and status, and gives error
 * answers that are logged before they are written.
 */
#include "web/log.h"

namespace web {

void Log(util::log::Level level, const Request* req, int status, std::string_view msg,
         const util::log::Attrs& attrs) {
  if (!util::log::Enabled(level)) return;
  util::log::Attrs all = attrs;
  if (req != nullptr) all.push_back(util::log::Group("req", {{"method", req->Method}, {"url", req->Target}}));
  // Callers with no answer to report pass 0, which adds no status.
  if (status >= 100) all.emplace_back("status", status);
  util::log::Write(level, msg, all);
}

void Error(Response& res, const Request* req, int status, std::string_view msg, const util::log::Attrs& attrs) {
  Log(util::log::Level::Error, req, status, msg, attrs);
  res.Send(status, "text/plain; charset=utf-8", std::string(msg) + "\n");
  res.Set("X-Content-Type-Options", "nosniff");
}

}  // namespace web
