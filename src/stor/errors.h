// Errors shared by every record module. Callers wrap them with context and
// test for them with util::Is through any wrapping.
#pragma once

#include "util/error.h"

namespace stor {

// A fetch by ID matched no row; the console answers 404.
inline const util::Error ErrNotFound{util::Code::NotFound, "not found"};
// An upload or save that needs content bytes got none.
inline const util::Error ErrMissingInput{util::Code::MissingInput, "missing input data"};
// An ID failed the pattern ^[A-Z2-9]{15}$.
inline const util::Error ErrInvalidID{util::Code::InvalidID,
                                      "invalid ID not 15 upper-case base32 characters"};

// A single-row query matched no row (record modules turn it into ErrNotFound).
inline const util::Error ErrNoRows{util::Code::NoRows, "sql: no rows in result set"};
// The transaction was already committed or rolled back.
inline const util::Error ErrTxDone{util::Code::TxDone,
                                   "sql: transaction has already been committed or rolled back"};

}  // namespace stor
