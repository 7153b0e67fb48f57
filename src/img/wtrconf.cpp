#include "img/wtrconf.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <variant>

namespace img {

namespace {

using json = nlohmann::json;

// The shortest decimal text that reads back as the same float.
void AppendNumber(std::string& out, float f) {
  if (!std::isfinite(f)) {
    out += "null";
    return;
  }
  std::array<char, 32> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), f);
  out.append(buf.data(), res.ptr);
}

// Six decimals, as the validation messages show numbers; NaN and the
// infinities are named the way people read them.
std::string Fmt6(float f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
  return fmt::format("{:.6f}", static_cast<double>(f));
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Reads the object by events so that every number is converted from its
// own text straight to a float (no detour through double, whose second
// rounding could land on a neighbouring float).
class Reader final : public nlohmann::json_sax<json> {
 public:
  explicit Reader(WtrConf& conf) : conf_(conf) {}

  const std::string& err() const { return err_; }

  bool null() override { return Scalar(); }
  bool boolean(bool) override { return Scalar("a boolean"); }
  bool number_integer(number_integer_t v) override { return Number(static_cast<float>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return Number(static_cast<float>(v)); }
  bool number_float(number_float_t v, const string_t& text) override {
    if (depth_ == 0) return Number(0);  // not an object
    if (depth_ != 1 || field_ == nullptr) return true;
    float f = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), f);
    if (ec == std::errc::result_out_of_range && std::fabs(v) < 1) {
      f = std::signbit(v) ? -0.0f : 0.0f;  // too small for a float: 0
    } else if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(f)) {
      return Fail(fmt::format("number {} for \"{}\" is out of the range of a 32-bit float", text, key_));
    }
    return Number(f);
  }
  bool string(string_t&) override { return Scalar("a string"); }
  bool binary(binary_t&) override { return Scalar("binary data"); }
  bool start_object(std::size_t) override { return Open("an object"); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open("an array"); }
  bool end_array() override { return Close(); }
  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    key_ = k;
    field_ = nullptr;
    static constexpr std::array<std::pair<std::string_view, float WtrConf::*>, 5> kFields{{
        {"x", &WtrConf::X},
        {"y", &WtrConf::Y},
        {"scale", &WtrConf::Scale},
        {"angle", &WtrConf::Angle},
        {"trans", &WtrConf::Trans},
    }};
    for (const auto& [name, member] : kFields) {
      if (EqualFold(k, name)) field_ = &(conf_.*member);
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    return Fail(ex.what());
  }

 private:
  bool Fail(std::string msg) {
    if (err_.empty()) err_ = std::move(msg);
    return false;
  }
  // A value that is not a number: fine where nobody reads it (and null
  // leaves a field alone), an error in a known field.
  bool Scalar(const char* what = nullptr) {
    if (depth_ == 0) return Fail(fmt::format("expected a JSON object, got {}", what ? what : "null"));
    if (depth_ == 1 && field_ != nullptr && what != nullptr) {
      return Fail(fmt::format("value of \"{}\" is {}, not a number", key_, what));
    }
    return true;
  }
  bool Number(float f) {
    if (depth_ == 0) return Fail("expected a JSON object, got a number");
    if (depth_ == 1 && field_ != nullptr) *field_ = f;
    return true;
  }
  bool Open(const char* what) {
    if (depth_ == 0 && std::string_view(what) != "an object") {
      return Fail(fmt::format("expected a JSON object, got {}", what));
    }
    if (depth_ == 1 && field_ != nullptr) {
      return Fail(fmt::format("value of \"{}\" is {}, not a number", key_, what));
    }
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  WtrConf& conf_;
  int depth_ = 0;           // 1 inside the top-level object
  std::string key_;         // the current key of the top-level object
  float* field_ = nullptr;  // the field that key names, if any
  std::string err_;
};

}  // namespace

std::string WtrConf::JSON() const {
  std::string out;
  out.reserve(64);
  out += "{\"x\":";
  AppendNumber(out, X);
  out += ",\"y\":";
  AppendNumber(out, Y);
  out += ",\"scale\":";
  AppendNumber(out, Scale);
  out += ",\"angle\":";
  AppendNumber(out, Angle);
  out += ",\"trans\":";
  AppendNumber(out, Trans);
  out += "}";
  return out;
}

util::Result<WtrConf> WtrConfFromJSON(std::string_view text) {
  WtrConf conf;
  Reader reader(conf);
  bool ok = false;
  try {
    ok = json::sax_parse(text, &reader);
  } catch (const std::exception& ex) {
    // The parser reports through parse_error; this only guards the boundary.
    return util::Fail(util::Wrap(util::Error(ex.what()), "error parsing watermark configuration"));
  }
  if (!ok) {
    std::string why = reader.err().empty() ? "invalid JSON" : reader.err();
    return util::Fail(util::Wrap(util::Error(std::move(why)), "error parsing watermark configuration"));
  }
  return conf;
}

util::Status WtrConf::Scan(const stor::Value& v) {
  if (std::holds_alternative<std::nullptr_t>(v)) return {};
  const auto* s = std::get_if<std::string>(&v);
  if (s == nullptr) {
    return util::Fail(fmt::format("scan: unable to scan type {} into WtrConf", stor::TypeName(v)));
  }
  if (s->empty()) return {};
  auto conf = WtrConfFromJSON(*s);
  if (!conf) return util::Fail(util::Wrap(conf.error(), "scan"));
  *this = *conf;
  return {};
}

stor::FieldVal& WtrConf::Valid(stor::FieldVal& fv) const {
  struct Check {
    const char* fld;
    const char* name;  // for the finiteness message
    float v;
    bool bad;
    const char* msg;
  };
  const Check checks[] = {
      {"water.angle", "angle", Angle, Angle < 0 || Angle > 360,
       "watermark angle must be between 0 and 360; got: {}"},
      {"water.scale", "scale", Scale, Scale <= 0 || Scale > 300,
       "watermark scale must be > 0 and <= 300; got {}"},
      {"water.trans", "transparency", Trans, Trans < 0 || Trans > 100,
       "watermark transparency must be >= 0 and <= 100; got {}"},
      {"water.x", "x position", X, X < -100 || X > 100,
       "watermark x position must be >= -100 and <= 100; got {}"},
      {"water.y", "y position", Y, Y < -100 || Y > 100,
       "watermark y position must be >= -100 and <= 100; got {}"},
  };
  for (const Check& c : checks) {
    // NaN passes every comparison above, and infinities cannot be stored.
    if (!std::isfinite(c.v)) {
      fv.Add(c.fld, fmt::format("watermark {} must be a finite number; got {}", c.name, Fmt6(c.v)));
    } else if (c.bad) {
      fv.Add(c.fld, fmt::format(fmt::runtime(c.msg), Fmt6(c.v)));
    }
  }
  return fv;
}

stor::FieldVal WtrConf::Valid() const {
  stor::FieldVal fv("watermark validation errors:");
  Valid(fv);
  return fv;
}

util::Status ScanWtrConf(const stor::Value& v, std::optional<WtrConf>& conf) {
  const auto* s = std::get_if<std::string>(&v);
  if (s != nullptr && !s->empty()) {
    WtrConf c;
    TRY(c.Scan(v));
    conf = c;
    return {};
  }
  // NULL and empty text change nothing; other types fail as WtrConf::Scan.
  WtrConf ignored;
  return ignored.Scan(v);
}

stor::Value WtrConfValue(const std::optional<WtrConf>& conf) {
  if (!conf) return nullptr;
  return conf->Value();
}

}  // namespace img
