// The shape every upload target shares: given a context, the upload's media
// type and a seekable reader over its bytes, it loads the content into its
// record (converting it as the record's kind needs) and reports failure.
// Nothing is written to the database by an input operation.
#pragma once

#include <functional>
#include <string_view>

#include "util/context.h"
#include "util/error.h"
#include "util/reader.h"

namespace util {

using InputFunc = std::function<Status(Context& ctx, std::string_view mime, Reader& r)>;

}  // namespace util
