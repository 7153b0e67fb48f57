/*
 * Turns a template's argument list into sanitised HTML or teaser text. Convert, Simple and Tease
 * first run ParseOpts, then hand the body to a converter or the teaser maker; a failure is logged
 * and becomes an empty value. HTML goes through the sanitiser as the last step, so what the
 * converter emitted is filtered before it is typed as SafeHTML.
 */
#include "funcs/mark/mark.h"

#include <array>

#include "mark/mark.h"
#include "mark/simple/simple.h"
#include "sanitize/sanitize.h"
#include "util/log/log.h"
#include "util/strings.h"

namespace funcs::mark {

MarkOpts ParseOpts(std::span<const Arg> args) {
  MarkOpts o;
  if (args.empty()) {
    util::log::Error("mark requires at least one option for the body");
    return o;
  }
  for (const Arg& a : args) {
    if (const auto* n = std::get_if<std::int64_t>(&a)) o.Limit = static_cast<int>(*n);
    if (const auto* s = std::get_if<std::string>(&a); s != nullptr && *s == "nocensor") o.NoCensor = true;
  }
  // The early return above guarantees at least one argument, so back() is valid here.
  if (const auto* body = std::get_if<std::string>(&args.back())) {
    o.Body = *body;
  } else {
    util::log::Error("last mark option must be the body of text to convert");
  }
  return o;
}

SafeHTML Convert(stor::Queryable& db, std::span<const Arg> args) {
  MarkOpts o = ParseOpts(args);
  auto conv = ::mark::Default(db, o.NoCensor ? ::mark::NoCensor::Yes : ::mark::NoCensor::No);
  auto html = conv.Convert(o.Body);
  if (!html) {
    util::log::Error("simple markdown conversion failed", {{"nocensor", o.NoCensor}, {"err", html.error()}});
    return {};
  }
  return {sanitize::Sanitize(*html)};
}

SafeHTML Simple(stor::Queryable& db, std::span<const Arg> args) {
  MarkOpts o = ParseOpts(args);
  auto html = ::mark::Simple(db).Convert(o.Body);
  if (!html) {
    util::log::Error("simple markdown conversion failed", {{"err", html.error()}});
    return {};
  }
  return {sanitize::Sanitize(*html)};
}

std::string Tease(std::span<const Arg> args) {
  MarkOpts o = ParseOpts(args);
  auto text = ::mark::simple::Teaser(o.Body, o.Limit);
  if (!text) {
    util::log::Error("teaser creation failed", {{"limit", o.Limit}, {"err", text.error()}});
    return {};
  }
  return std::move(*text);
}

std::string Plain(const std::string& markdown) {
  constexpr std::int64_t kLimit = 1000;
  if (markdown.empty()) return "";
  // The number goes first because ParseOpts takes the body from the end; as a 64-bit integer it
  // selects the variant's number alternative and so becomes Limit.
  const std::array<Arg, 2> args{kLimit, markdown};
  return std::string(util::TrimSpace(Tease(args)));
}

}  // namespace funcs::mark
