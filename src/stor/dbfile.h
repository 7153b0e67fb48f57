// Records whose content bytes live in the database and are loaded only on
// demand: plain files, audio/video and text tracks. The publishing pass
// copies their bytes to the site through this interface.
#pragma once

#include <string>
#include <string_view>

#include "stor/db.h"
#include "stor/time.h"
#include "util/error.h"

namespace stor {

class DBFile {
 public:
  virtual ~DBFile() = default;
  // The content, loaded on first use and then kept with the record; the
  // view lives as long as the record.
  virtual util::Result<std::string_view> Data(Queryable& q) = 0;
  virtual std::string MimeType() const = 0;
  virtual Time ModTime() const = 0;
};

}  // namespace stor
