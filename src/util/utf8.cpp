/*
 * Sorts sequences by lead byte, then checks the continuation bytes and the tighter second-byte
 * limits; validation hops from sequence to sequence until one fails.
 */
#include "util/utf8.h"

#include <cstdint>

namespace util {

size_t UTF8SeqLen(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<std::uint8_t>(s[k]); };
  // The bound comes first, so a sequence cut short by the end of s gives 0.
  auto cont = [&](size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  std::uint8_t c = b(i);
  if (c < 0x80) return 1;
  // C0 and C1 could only start overlong forms.
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;  // overlong
    if (c == 0xED && b(i + 1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;  // overlong
    if (c == 0xF4 && b(i + 1) > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = UTF8SeqLen(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace util
