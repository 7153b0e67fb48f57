// The reason phrase of an HTTP status code.
#pragma once

#include <string_view>

namespace web::http {

// "OK" for 200, ...; "Unknown" for a code without a phrase here.
std::string_view Reason(int status);

}  // namespace web::http
