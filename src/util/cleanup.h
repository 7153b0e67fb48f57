// Loggers for clean-up steps that run on every way out of a function
// (closing, rolling back, removing a file): they never fail the caller, they
// log at error level with a fixed message and the cause as `err`.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/log/log.h"

namespace util {

// Calls fn; on failure logs msg with attrs and err. A failure that only says
// the transaction was already finished (a rollback after a commit) is silent.
void LogErr(const std::function<Status()>& fn, std::string_view msg, log::Attrs attrs = {});

// Calls fn(arg); on failure logs msg with attrs and err.
void LogErrStr(const std::function<Status(const std::string&)>& fn, const std::string& arg,
               std::string_view msg, log::Attrs attrs = {});

}  // namespace util
