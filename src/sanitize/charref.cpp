#include "sanitize/charref.h"

#include <algorithm>
#include <iterator>

namespace sanitize {

namespace {

struct NamedRef {
  std::string_view name;
  std::string_view text;
};

constexpr NamedRef kNamedRefs[] = {
#include "sanitize/entities.inc"
};

// The longest name in the table, "CounterClockwiseContourIntegral;".
constexpr size_t kMaxNameLen = 32;

const NamedRef* FindNamed(std::string_view name) {
  auto it = std::lower_bound(std::begin(kNamedRefs), std::end(kNamedRefs), name,
                             [](const NamedRef& r, std::string_view n) { return r.name < n; });
  return it != std::end(kNamedRefs) && it->name == name ? it : nullptr;
}

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Numeric references to the C1 range mean the characters that windows-1252
// puts there; the other code points of the range stand for themselves.
char32_t FromWindows1252(char32_t c) {
  static constexpr char32_t kC1[32] = {
      0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  return c >= 0x80 && c <= 0x9F ? kC1[c - 0x80] : c;
}

// "&#" followed by decimal digits, or "&#x" by hexadecimal ones; the
// semicolon is optional.
size_t DecodeNumeric(std::string_view s, std::string& out) {
  size_t i = 2;  // past "&#"
  int base = 10;
  if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    base = 16;
    ++i;
  }
  const size_t first = i;
  char32_t value = 0;
  bool tooLarge = false;
  for (; i < s.size(); ++i) {
    int d = base == 16 ? HexValue(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) break;
    // Any number of leading zeros is allowed; the value stops growing once
    // it is past the last code point, so it cannot overflow.
    if (!tooLarge) {
      value = value * base + d;
      tooLarge = value > 0x10FFFF;
    }
  }
  if (i == first) return 0;
  if (i < s.size() && s[i] == ';') ++i;
  if (tooLarge || value == 0 || (value >= 0xD800 && value <= 0xDFFF)) {
    value = 0xFFFD;
  } else {
    value = FromWindows1252(value);
  }
  AppendUTF8(out, value);
  return i;
}

size_t DecodeNamed(std::string_view s, RefContext where, std::string& out) {
  size_t run = 1;  // past "&"
  while (run < s.size() && run <= kMaxNameLen && IsAlnum(s[run])) ++run;
  // The longest name that matches wins; only the whole run can be followed by
  // its semicolon, shorter prefixes are legacy names without one.
  if (run < s.size() && s[run] == ';') {
    if (const NamedRef* r = FindNamed(s.substr(1, run))) {
      out += r->text;
      return run + 1;
    }
  }
  for (size_t end = run; end > 1; --end) {
    const NamedRef* r = FindNamed(s.substr(1, end - 1));
    if (r == nullptr) continue;
    if (where == RefContext::Attribute && end < s.size() && (s[end] == '=' || IsAlnum(s[end]))) {
      return 0;
    }
    out += r->text;
    return end;
  }
  return 0;
}

}  // namespace

void AppendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

size_t DecodeCharRef(std::string_view s, RefContext where, std::string& out) {
  if (s.size() < 2 || s[0] != '&') return 0;
  if (s[1] == '#') return DecodeNumeric(s, out);
  if (IsAlnum(s[1])) return DecodeNamed(s, where, out);
  return 0;
}

}  // namespace sanitize
