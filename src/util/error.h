// Error values that wrap a cause: the failure model of the whole program.
//
// An `Error` holds its full text, a `Code` and an optional payload. Wrapping
// ("context: cause") keeps the code and payload, so a caller can still ask
// `Is(err, stor::ErrNotFound)` after any number of wrappings. Functions return
// `Result<T>` or `Status`; `TRY(expr)` returns early with the error.
//
// Errors are immutable and cheap to copy (one shared pointer); safe to pass
// between threads.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace util {

// What kind of failure an error is, for callers that branch on it. Texts are
// for people; codes are for code.
enum class Code {
  None,          // a failure without a kind of its own
  NotFound,      // a fetch by ID matched no row
  MissingInput,  // an upload or save that needs bytes got none
  InvalidID,     // an ID failed its pattern
  Validation,    // a record failed validation; the payload is the report
  NoRows,        // a single-row query matched no row
  TxDone,        // the transaction was already committed or rolled back
  Canceled,      // the work's context was cancelled
  DeadlineExceeded,  // the work's context passed its deadline
  Busy,          // the database stayed locked by another writer past the busy time-out
  Constraint,    // a database write broke a CHECK, UNIQUE or NOT NULL rule
  TooLarge,      // a request's body or form went beyond what it may hold
  InvalidLink,   // an owner's link broke a rule of sound site paths
  Clash,         // another item already holds the ID or a path the record would publish at
  BadContent,    // an uploaded file's bytes could not be read as what it claims to be
};

// Extra data an error may carry (a validation report). Payloads are immutable.
class Payload {
 public:
  virtual ~Payload() = default;
};

class Error {
 public:
  Error() : Error(Code::None, "") {}
  explicit Error(std::string text) : Error(Code::None, std::move(text)) {}
  Error(Code code, std::string text, std::shared_ptr<const Payload> payload = nullptr);

  const std::string& text() const { return rep_->text; }
  Code code() const { return rep_->code; }

  // The payload as type P, or null when there is none of that type.
  template <class P>
  const P* payload() const {
    return dynamic_cast<const P*>(rep_->payload.get());
  }
  const std::shared_ptr<const Payload>& payload_ptr() const { return rep_->payload; }

 private:
  struct Rep {
    std::string text;
    Code code;
    std::shared_ptr<const Payload> payload;
  };
  std::shared_ptr<const Rep> rep_;
};

// `prefix + ": " + cause`, keeping the cause's code and payload (Go's %w).
Error Wrap(const Error& cause, std::string_view prefix);

// err's text and payload under another code: a failure that a layer knows
// more about than the one that made it.
inline Error Recode(const Error& err, Code code) { return Error(code, err.text(), err.payload_ptr()); }

// True when err has the code of target (target's code must not be None:
// plain errors have no identity to test for).
bool Is(const Error& err, const Error& target);

// A value or the error that prevented it. It is a `std::expected` with every
// operation of one; the class exists only so that a dropped result is a
// compile-time warning: propagate it, handle it, or log it with LogErr.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using Base = std::expected<T, Error>;
  using Base::Base;
  Result() = default;
  Result(const Base& b) : Base(b) {}
  Result(Base&& b) : Base(std::move(b)) {}
};
using Status = Result<void>;

// The failure branch of a Result, for `return Fail(...)`.
inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }
inline std::unexpected<Error> Fail(std::string text) { return Fail(Error(std::move(text))); }
inline std::unexpected<Error> Fail(const char* text) { return Fail(Error(std::string(text))); }

// The same result with its error, if any, wrapped in prefix.
template <class T>
Result<T> Wrap(Result<T>&& result, std::string_view prefix) {
  if (!result) return Fail(Wrap(result.error(), prefix));
  return std::move(result);
}

}  // namespace util

// Evaluates a Result; on failure returns its error from the enclosing
// function, otherwise yields the value.
#define TRY(expr)                                                                         \
  ({                                                                                      \
    auto&& try_result_ = (expr);                                                          \
    if (!try_result_) return ::std::unexpected<::util::Error>(std::move(try_result_).error()); \
    std::move(try_result_).value();                                                       \
  })
