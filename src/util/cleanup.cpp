/*
 * Runs a fallible step at once and turns its failure into a log line instead of a returned error.
 */
#include "util/cleanup.h"

namespace util {

void LogErr(const std::function<Status()>& fn, std::string_view msg, log::Attrs attrs) {
  Status st = fn();
  if (st || st.error().code() == Code::TxDone) return;
  attrs.emplace_back("err", st.error());
  log::Error(msg, attrs);
}

void LogErrStr(const std::function<Status(const std::string&)>& fn, const std::string& arg,
               std::string_view msg, log::Attrs attrs) {
  Status st = fn(arg);
  // Every failure is logged here, TxDone included.
  if (st) return;
  attrs.emplace_back("err", st.error());
  log::Error(msg, attrs);
}

}  // namespace util
