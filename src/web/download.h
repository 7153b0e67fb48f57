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

// True for media types a browser shows without ever running script in
// them: pictures other than SVG, audio, video, text tracks and plain text.
// Only these are shown inline by the console; anything else a browser
// could run (HTML, SVG, XML, unknown bytes) is offered as a download.
bool PassiveType(std::string_view type);

// "<disposition>; filename*=UTF-8''<escaped name>", the disposition being
// "inline" for a passive type unless the query has the key "raw", and
// "attachment" otherwise.
std::string ContentDisposition(const Request& req, std::string_view name, std::string_view type);

// Answers with data of media type mime (sniffed when empty) as the file
// name, with the disposition above, honouring byte ranges and conditional requests against mod, and
// logs "file download".
void SendDownload(const Request& req, Response& res, std::string_view data, std::string_view name,
                  std::string_view mime, const stor::Time& mod);

}  // namespace web
