// The placement of a watermark on an image: where its centre goes, how big
// it is, how far it is turned and how transparent it is. All five numbers
// are 32-bit floats in percent or degrees (see the fields).
//
// Stored form: a JSON object {"x":..,"y":..,"scale":..,"angle":..,"trans":..}
// with each number in the shortest text that reads back as the same float.
// The database keeps it as JSONB (`jsonb(?)` on write, `json(col)` on read).
// A record whose placement may be missing holds a std::optional<WtrConf>:
// NULL (and empty text) leaves it absent; an absent one is written as NULL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "stor/fieldval.h"
#include "stor/value.h"
#include "util/error.h"

namespace img {

struct WtrConf {
  float X = 0;      // centre, percent of half the width from the image centre; + is right; -100..100
  float Y = 0;      // centre, percent of half the height from the image centre; + is down; -100..100
  float Scale = 0;  // box the watermark is fitted into, percent of the image's sides; (0, 300]
  float Angle = 0;  // counter-clockwise rotation in degrees; 0..360
  float Trans = 0;  // transparency in percent, 0 opaque, 100 invisible; 0..100

  // Centred, upright, opaque, fitted into the image: used wherever a
  // placement is missing.
  static constexpr WtrConf Default() { return WtrConf{0, 0, 100, 0, 0}; }

  bool operator==(const WtrConf&) const = default;

  // The stored form. A non-finite number (which Valid rejects) is written as
  // null, so the text is always valid JSON.
  std::string JSON() const;

  // NULL and empty text leave the placement unchanged; other text is parsed
  // with WtrConfFromJSON ("scan: <cause>" on failure); any other type fails
  // with "scan: unable to scan type <t> into WtrConf".
  util::Status Scan(const stor::Value& v);
  // The stored form as TEXT, for `jsonb(?)`.
  stor::Value Value() const { return JSON(); }

  // Adds every range violation (and every non-finite number) to fv under
  // "water.angle", "water.scale", "water.trans", "water.x", "water.y", and
  // returns fv.
  stor::FieldVal& Valid(stor::FieldVal& fv) const;
  // The same into a new report headed "watermark validation errors:".
  stor::FieldVal Valid() const;
};

// Reads a JSON object into a zeroed placement: keys match without regard to
// case, unknown keys are ignored, missing keys and null values stay 0.
// Anything else (bad JSON, not an object, a key of a known field holding a
// non-number, a number beyond the float range) fails with
// "error parsing watermark configuration: <cause>".
util::Result<WtrConf> WtrConfFromJSON(std::string_view json);

// Column conversion of an optional placement: NULL and empty text leave conf
// as it is; other text replaces it (or fails as WtrConf::Scan).
util::Status ScanWtrConf(const stor::Value& v, std::optional<WtrConf>& conf);
// NULL when absent, else the stored form.
stor::Value WtrConfValue(const std::optional<WtrConf>& conf);

}  // namespace img
