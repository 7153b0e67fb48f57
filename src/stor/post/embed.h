// A post's video hosted by YouTube: its key, the service and the player's
// aspect, stored as JSON in the post's `embed` column.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "opt/embed/embed.h"
#include "stor/fieldval.h"
#include "util/context.h"
#include "util/error.h"
#include "util/http/client.h"
#include "util/input.h"
#include "util/log/log.h"

namespace stor::post {

enum class EmbedType : std::uint16_t { None = 0, YouTube = 1 };

// "youtube" for YouTube, "none" otherwise.
std::string_view String(EmbedType t);

// Where video thumbnails are fetched from. The program uses YouTube's
// thumbnail host; tests point it at a local server.
struct ThumbSource {
  std::string base = "https://i.ytimg.com";
  util::http::Resolver resolve;  // for a process that cannot resolve names itself

  // The program's source: YouTube's thumbnail host, with its name looked up
  // by the media tool launcher whenever one runs (a process that changed its
  // root cannot look names up itself), else by the system's resolver.
  static ThumbSource Default();
};

struct Embed {
  std::string EmbedKey;                                     // "" when the post has no embed
  EmbedType EmbedTyp = EmbedType::None;
  opt::embed::Aspect EmbedRatio = opt::embed::Aspect::None;

  bool HasEmbed() const { return !EmbedKey.empty(); }
  // The privacy-enhanced player address for YouTube, "" otherwise.
  std::string EmbedSrc() const;
  // "{}" without a key, else {"key":..,"typ":..,"rat":..}.
  std::string EmbedJSON() const;

  // Sets the embed from a video address, or clears key and type for blank
  // text (keeping the aspect). Accepts YouTube's short, main, mobile and
  // embed addresses, compared byte for byte.
  util::Status SetEmbed(std::string_view url);

  // Adds "embed type must be set" under "embed.typ" when a key has no service.
  FieldVal& Valid(FieldVal& fv) const;
  FieldVal Valid() const;

  // Fetches the video's thumbnail (largest first) and hands the first image
  // found to input; nothing when there is no YouTube embed or no thumbnail.
  util::Status ThumbFromEmbed(util::Context& ctx, const util::InputFunc& input,
                              const ThumbSource& source = ThumbSource::Default()) const;

  util::log::Attr LogGrp() const;
};

}  // namespace stor::post
