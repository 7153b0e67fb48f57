/*
 * Decides by shape alone whether an attribute value is acceptable, never by meaning: a date with
 * month 13 still passes. Checks with a grammar walk a cursor forward and then require that it
 * reached the end, without which "12x" would pass as digits. Checks on a plain set of characters
 * loop over the bytes, or over code points through ICU where letters of any script are allowed.
 */
#include "sanitize/values.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>

namespace sanitize {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Reads a value from left to right; each step consumes what it accepts.
class Cursor {
 public:
  explicit Cursor(std::string_view v) : v_(v) {}

  bool AtEnd() const { return i_ == v_.size(); }

  bool Take(char c) {
    if (AtEnd() || v_[i_] != c) return false;
    ++i_;
    return true;
  }

  bool TakeOneOf(std::string_view set) {
    if (AtEnd() || set.find(v_[i_]) == std::string_view::npos) return false;
    ++i_;
    return true;
  }

  // Exactly n digits.
  bool TakeDigits(size_t n) {
    // Digits taken before a failure stay consumed, so a caller must give up on false rather than
    // try another form.
    for (size_t k = 0; k < n; ++k) {
      if (AtEnd() || !IsDigit(v_[i_])) return false;
      ++i_;
    }
    return true;
  }

  // As many characters of set as there are; returns how many.
  size_t TakeRun(bool (*in)(char)) {
    size_t start = i_;
    while (!AtEnd() && in(v_[i_])) ++i_;
    return i_ - start;
  }

  // As many digits as there are; returns how many.
  size_t TakeDigitRun() {
    size_t start = i_;
    while (!AtEnd() && IsDigit(v_[i_])) ++i_;
    return i_ - start;
  }

 private:
  std::string_view v_;
  size_t i_ = 0;
};

// True when every code point of v is a letter or a number in any script, or
// one of the ASCII characters in extra. Malformed UTF-8 never passes.
bool AllLettersDigitsOr(std::string_view v, std::string_view extra) {
  const auto* s = reinterpret_cast<const uint8_t*>(v.data());
  // ICU indexes with 32-bit integers; longer values are no attribute we keep.
  if (v.size() > INT32_MAX) return false;
  const auto n = static_cast<int32_t>(v.size());
  int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    // This test has to precede the ASCII one: U8_NEXT reports malformed input as a negative c,
    // which is also below 0x80.
    if (c < 0) return false;
    if (c < 0x80 && extra.find(static_cast<char>(c)) != std::string_view::npos) continue;
    // Combining marks are in neither mask, so a letter followed by a separate accent fails while
    // the precomposed letter passes.
    if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) == 0) return false;
  }
  return true;
}

}  // namespace

bool IsDigits(std::string_view v) {
  Cursor c(v);
  return c.TakeDigitRun() > 0 && c.AtEnd();
}

bool IsSize(std::string_view v) {
  Cursor c(v);
  if (c.TakeDigitRun() == 0) return false;
  // The result is ignored because the sign is optional; in "50%%" the second sign is left over and
  // AtEnd fails.
  c.Take('%');
  return c.AtEnd();
}

bool IsDecimal(std::string_view v) {
  Cursor c(v);
  c.TakeOneOf("+-");
  size_t whole = c.TakeDigitRun();
  size_t fraction = 0;
  if (c.Take('.')) fraction = c.TakeDigitRun();
  // Either side of the point may be empty but not both, so "3." and ".5" pass while "." and "+"
  // fail.
  return (whole > 0 || fraction > 0) && c.AtEnd();
}

bool IsISO8601(std::string_view v) {
  Cursor c(v);
  if (!(c.TakeDigits(4) && c.Take('-') && c.TakeDigits(2) && c.Take('-') && c.TakeDigits(2))) {
    return false;
  }
  if (c.AtEnd()) return true;
  if (!(c.TakeOneOf("T ") && c.TakeDigits(2) && c.Take(':') && c.TakeDigits(2))) return false;
  // A fraction is looked for only after seconds: "12:30:05.25" is consumed whole, but "12:30.5"
  // stops at the point and fails.
  if (c.Take(':')) {
    if (!c.TakeDigits(2)) return false;
    if (c.Take('.') && c.TakeDigitRun() == 0) return false;
  }
  if (c.Take('Z')) return c.AtEnd();
  if (c.TakeOneOf("+-")) {
    if (!c.TakeDigits(2)) return false;
    c.Take(':');
    if (!c.TakeDigits(2)) return false;
  }
  return c.AtEnd();
}

bool IsWords(std::string_view v) {
  for (char c : v) {
    if (!(IsASCIILetter(c) || IsDigit(c) || c == '_' || c == '-' || c == ' ' || c == '\t' ||
          c == '\n' || c == '\f' || c == '\r')) {
      return false;
    }
  }
  return true;
}

bool IsCoords(std::string_view v) {
  Cursor c(v);
  // Each comma taken demands another number, so an empty value, "1,,2" and "1,2," all fail.
  do {
    if (c.TakeDigitRun() == 0) return false;
  } while (c.Take(','));
  return c.AtEnd();
}

bool IsLang(std::string_view v) {
  if (v.size() < 2 || v.size() > 20) return false;
  for (char c : v) {
    if (!IsASCIILetter(c)) return false;
  }
  return true;
}

bool IsID(std::string_view v) { return !v.empty() && AllLettersDigitsOr(v, ":-_."); }

bool IsSiteSrcSet(std::string_view v) {
  constexpr auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  constexpr auto path = [](char c) {
    return IsASCIILetter(c) || IsDigit(c) || std::string_view("-_./~?=%").find(c) != std::string_view::npos;
  };
  Cursor c(v);
  do {
    c.TakeRun(blank);
    // The second Take rejects "//host/x", which a browser would resolve to another host.
    if (!c.Take('/') || c.Take('/')) return false;
    c.TakeRun(path);
    // The path run stops at the first blank, as in "/a.webp 480w, /b.webp 960w". A comma is not a
    // path character, so it can only separate candidates.
    if (c.TakeRun(blank) == 0 || c.TakeDigitRun() == 0 || !c.Take('w')) return false;
    c.TakeRun(blank);
  } while (c.Take(','));
  return c.AtEnd();
}

bool IsSizes(std::string_view v) {
  for (char c : v) {
    const bool sign = std::string_view(" (),.:%-").find(c) != std::string_view::npos;
    if (!(IsASCIILetter(c) || IsDigit(c) || sign)) return false;
  }
  return !v.empty();
}

// There is no emptiness test here, unlike in IsID and IsName, so an empty text passes.
bool IsParagraph(std::string_view v) { return AllLettersDigitsOr(v, " \t\n\f\r-_',[]!./\\()"); }

bool IsName(std::string_view v) { return !v.empty() && AllLettersDigitsOr(v, "_-"); }

}  // namespace sanitize
