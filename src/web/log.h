// The console's request log and error answers.
#pragma once

#include <string_view>

#include "util/log/log.h"
#include "web/request.h"
#include "web/response.h"

namespace web {

// Logs msg at the level with attrs, then the group req (method and URL of
// the request, when one is given), then status when it is 100 or more.
void Log(util::log::Level level, const Request* req, int status, std::string_view msg,
         const util::log::Attrs& attrs = {});

// Logs at error level as Log does, then answers with the status and a plain
// text body of msg and a line feed.
void Error(Response& res, const Request* req, int status, std::string_view msg, const util::log::Attrs& attrs = {});

// Info-level request log of a successful answer.
inline void Info(const Request& req, int status, std::string_view msg) {
  Log(util::log::Level::Info, &req, status, msg);
}

}  // namespace web
