/*
 * Reads an optional placement by passing the column's value to img::ScanWtrConf.
 */
#include "stor/wtrconf.h"

namespace stor {

util::Status ScanInto(const Column& c, std::optional<::img::WtrConf>& conf) {
  return ::img::ScanWtrConf(c.ToValue(), conf);
}

}  // namespace stor
