#include "util/langtag.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/uregion.h>
#include <unicode/ustring.h>

#include <array>

namespace util {

namespace {

Error NotWellFormed() { return Error("tag is not well-formed"); }

Error Unknown(std::string_view subtag) {
  return Error(fmt::format("subtag `{}` is well-formed but unknown", subtag));
}

// One part of an ICU locale ID through the given getter; "" when absent.
template <class Getter>
std::string Part(Getter get, const char* locale) {
  std::array<char, ULOC_FULLNAME_CAPACITY> buf{};
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = get(locale, buf.data(), static_cast<int32_t>(buf.size()), &err);
  if (U_FAILURE(err) || n <= 0) return "";
  return std::string(buf.data(), static_cast<size_t>(n));
}

bool Between(std::string_view s, std::string_view lo, std::string_view hi) { return s >= lo && s <= hi; }

// ICU parses any well-formed subtag; these checks keep out the ones that
// name nothing. Two-letter languages form a closed list that ICU knows in
// full; its list of three-letter ones is partial, so those are let through.
Status CheckSubtags(const char* locale) {
  std::string lang = Part(uloc_getLanguage, locale);
  if (lang.size() > 3) return Fail(Unknown(lang));
  if (lang.size() == 2 && std::string_view(uloc_getISO3Language(locale)).empty()) {
    return Fail(Unknown(lang));
  }
  std::string script = Part(uloc_getScript, locale);
  if (!script.empty() && !Between(script, "Qaaa", "Qabx") &&
      u_getPropertyValueEnum(UCHAR_SCRIPT, script.c_str()) == UCHAR_INVALID_CODE) {
    return Fail(Unknown(script));
  }
  std::string region = Part(uloc_getCountry, locale);
  bool private_region = region == "AA" || Between(region, "QM", "QZ") || Between(region, "XA", "XZ");
  if (!region.empty() && !private_region) {
    UErrorCode err = U_ZERO_ERROR;
    if (uregion_getRegionFromCode(region.c_str(), &err) == nullptr || U_FAILURE(err)) {
      return Fail(Unknown(region));
    }
  }
  return {};
}

// The script the language is normally written in, "" when unknown.
std::string LikelyScript(const std::string& lang) {
  if (lang.empty()) return "";
  std::string full = Part(uloc_addLikelySubtags, lang.c_str());
  return full.empty() ? "" : Part(uloc_getScript, full.c_str());
}

}  // namespace

Result<std::string> CanonLangTag(std::string_view tag) {
  if (tag.empty()) return Fail(NotWellFormed());
  std::string text(tag);
  std::array<char, ULOC_FULLNAME_CAPACITY> locale{};
  int32_t parsed = 0;
  UErrorCode err = U_ZERO_ERROR;
  uloc_forLanguageTag(text.c_str(), locale.data(), static_cast<int32_t>(locale.size()), &parsed, &err);
  if (U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING ||
      parsed != static_cast<int32_t>(text.size())) {
    return Fail(NotWellFormed());
  }
  TRY(CheckSubtags(locale.data()));

  std::array<char, ULOC_FULLNAME_CAPACITY> bcp{};
  err = U_ZERO_ERROR;
  int32_t n = uloc_toLanguageTag(locale.data(), bcp.data(), static_cast<int32_t>(bcp.size()), true, &err);
  if (U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING || n <= 0) return Fail(NotWellFormed());
  std::string canon(bcp.data(), static_cast<size_t>(n));

  // ICU keeps a script even where it says nothing ("en-Latn"); drop it when
  // it is the one the language is written in anyway. In the canonical form
  // the script, if any, directly follows the language.
  std::string script = Part(uloc_getScript, locale.data());
  std::string lang = Part(uloc_getLanguage, locale.data());
  if (!script.empty() && script == LikelyScript(lang)) {
    std::string needle = "-" + script;
    size_t at = canon.find('-');
    if (at != std::string::npos && canon.compare(at, needle.size(), needle) == 0 &&
        (at + needle.size() == canon.size() || canon[at + needle.size()] == '-')) {
      canon.erase(at, needle.size());
    }
  }
  return canon;
}

}  // namespace util

namespace util {

std::string LangSelfName(std::string_view tag) {
  std::array<char, ULOC_FULLNAME_CAPACITY> id{};
  UErrorCode err = U_ZERO_ERROR;
  const std::string t(tag);
  uloc_forLanguageTag(t.c_str(), id.data(), static_cast<int32_t>(id.size()), nullptr, &err);
  if (U_FAILURE(err) || id[0] == '\0') return t;
  std::array<UChar, 256> name{};
  err = U_ZERO_ERROR;
  const int32_t n = uloc_getDisplayName(id.data(), id.data(), name.data(), static_cast<int32_t>(name.size()), &err);
  if (U_FAILURE(err) || n <= 0 || err == U_USING_DEFAULT_WARNING) return t;
  UErrorCode conv = U_ZERO_ERROR;
  std::array<char, 1024> utf8{};
  int32_t len = 0;
  u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &len, name.data(), n, &conv);
  if (U_FAILURE(conv)) return t;
  return std::string(utf8.data(), static_cast<size_t>(len));
}

}  // namespace util
