/*
 * Writes a watermark's five placement numbers as text for the page and reads them back from the
 * submitted form. The names differ between the two directions: X is shown under "X" but read from
 * "posx".
 */
#include "web/placement.h"

#include <kainjow/mustache.hpp>

#include <fmt/format.h>

#include "web/formnum.h"
#include "web/log.h"

namespace web {

Data PlacementData(const ::img::WtrConf& c) {
  Data d;
  d.set("Scale", fmt::format("{}", c.Scale));
  d.set("Angle", fmt::format("{}", c.Angle));
  d.set("Trans", fmt::format("{}", c.Trans));
  d.set("X", fmt::format("{}", c.X));
  d.set("Y", fmt::format("{}", c.Y));
  return d;
}

util::Status ReadPlacement(Request& req, ::img::WtrConf& conf) {
  struct Field {
    const char* name;
    // The wording used in the failure message, so a bad "posx" is reported as "position X".
    const char* what;
    float ::img::WtrConf::*member;
  };
  static constexpr Field kFields[] = {
      {"scale", "scale", &::img::WtrConf::Scale},         {"angle", "angle", &::img::WtrConf::Angle},
      {"trans", "transparency", &::img::WtrConf::Trans},  {"posx", "position X", &::img::WtrConf::X},
      {"posy", "position Y", &::img::WtrConf::Y},
  };
  for (const auto& f : kFields) {
    auto v = ParseFloat32(req.FormValue(f.name));
    if (!v) return util::Fail(fmt::format("issue parsing {} as a number: {}", f.what, v.error().text()));
    // Stored field by field: when "trans" fails, Scale and Angle already hold the new values.
    conf.*f.member = *v;
  }
  return {};
}

}  // namespace web
