// Downloads of stored content from the console: the bytes of a plain file
// or of a watermark's picture, offered inline or as an attachment.
#pragma once

#include <string>
#include <string_view>

#include "stor/time.h"
#include "web/request.h"
#include "web/response.h"

namespace web {

// s percent-encoded as one URL path segment: letters, digits and
// "-_.~$&+:=@" are kept, every other byte is written as %XX.
std::string PathSegmentEscape(std::string_view s);

// "<disposition>; filename*=UTF-8''<escaped name>", the disposition being
// "attachment" when the query has the key "raw" and "inline" otherwise.
std::string ContentDisposition(const Request& req, std::string_view name);

// Answers with data of media type mime (sniffed when empty) as the file
// name, honouring byte ranges and conditional requests against mod, and
// logs "file download".
void SendDownload(const Request& req, Response& res, std::string_view data, std::string_view name,
                  std::string_view mime, const stor::Time& mod);

}  // namespace web
