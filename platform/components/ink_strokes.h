// Handwriting strokes as a tablet or a person gives them, in JSON, turned into an ink set:
//   {"strokes": [{"points": [[x, y], ...], "pressures": [p, ...], "colour": "#RRGGBB",
//                 "width": 2}], "header": [1000, 1000]}
// pressures, colour (also a 0x00BBGGRR number), width, header and "scales": [x, y] (per mille,
// 1000 each by default) are optional. The one reader of this form, for `veqseal ink` and the
// seal server component's handwriting capture. Anything malformed throws std::runtime_error
// naming the stroke and the field.
#pragma once

#include "src/render/ink.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace veq::components {

namespace strokes_detail {
using nlohmann::json;

// Turns a JSON whole number into T, or throws naming `what`. Fractions, strings and booleans fail
// the first test. nlohmann keeps non-negative numbers as unsigned and negative ones as signed, so
// each branch handles both kinds.
template <typename T> T Number(const json& value, const std::string& what) {
  if (!value.is_number_integer())
    throw std::runtime_error(what + " must be a whole number");
  // A large unsigned value must be caught before get<std::int64_t>, which could not hold it. For
  // example, 3000000000 for std::int32_t is rejected here, on the unsigned test.
  if constexpr (std::is_signed_v<T>) {
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      throw std::runtime_error(what + " is out of range");
    const auto number = value.get<std::int64_t>();
    if (number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max())
      throw std::runtime_error(what + " is out of range");
    return static_cast<T>(number);
  } else {
    // For an unsigned T, a negative value arrives as signed and fails `number < 0`. For example,
    // -1 for std::uint32_t throws "out of range".
    if (value.is_number_unsigned()) {
      if (value.get<std::uint64_t>() > std::numeric_limits<T>::max())
        throw std::runtime_error(what + " is out of range");
      return static_cast<T>(value.get<std::uint64_t>());
    }
    const auto number = value.get<std::int64_t>();
    if (number < 0 || static_cast<std::uint64_t>(number) > std::numeric_limits<T>::max())
      throw std::runtime_error(what + " is out of range");
    return static_cast<T>(number);
  }
}

// A colour is either "#RRGGBB" or a number taken as a COLORREF as it stands.
inline COLORREF ColourOf(const json& value, const std::string& what) {
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    // Only hex digits may follow '#', so std::stoul below always reads all six of them.
    if (text.size() != 7 || text[0] != '#' ||
        text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
      throw std::runtime_error(what + " must be \"#RRGGBB\" or a number");
    const unsigned long rgb = std::stoul(text.substr(1), nullptr, 16);
    // The hex text's red-green-blue order is rearranged into COLORREF order. For example,
    // "#DC1E1E" gives rgb 0xDC1E1E and then RGB(220, 30, 30), which is 0x001E1EDC.
    return RGB(static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8), static_cast<BYTE>(rgb));
  }
  return Number<std::uint32_t>(value, what);
}

} // namespace strokes_detail

// Builds an InkSet from the whole document, stroke by stroke, in order. A field that is left out
// keeps the value of a default-built InkSet or InkStroke. The first malformed part throws, so no
// partial ink is returned.
inline render::InkSet InkFromJson(const nlohmann::json& document) {
  using namespace strokes_detail;
  if (!document.is_object() || !document.contains("strokes") || !document["strokes"].is_array())
    throw std::runtime_error("the JSON needs a \"strokes\" list");
  render::InkSet ink;
  // Without "header", ink.header1 and ink.header2 keep their default values.
  if (document.contains("header")) {
    const json& header = document["header"];
    if (!header.is_array() || header.size() != 2)
      throw std::runtime_error("\"header\" must be a list of two numbers");
    ink.header1 = Number<std::uint32_t>(header[0], "header value 1");
    ink.header2 = Number<std::uint32_t>(header[1], "header value 2");
  }
  for (std::size_t i = 0; i < document["strokes"].size(); ++i) {
    const json& item = document["strokes"][i];
    // Messages count strokes from 1, so the third stroke is "stroke 3".
    const std::string name = "stroke " + std::to_string(i + 1);
    if (!item.is_object() || !item.contains("points") || !item["points"].is_array())
      throw std::runtime_error(name + " needs a \"points\" list");
    const json& points = item["points"];
    // The point limit is checked before any point is read.
    if (points.size() > render::kMaxStrokePoints)
      throw std::runtime_error(name + " has more than " + std::to_string(render::kMaxStrokePoints) +
                               " points");
    render::InkStroke stroke;
    for (const json& point : points) {
      if (!point.is_array() || point.size() != 2)
        throw std::runtime_error(name + ": each point must be [x, y]");
      // Coordinates are signed 32-bit values, so negative positions are accepted.
      stroke.points.push_back({Number<std::int32_t>(point[0], name + " x"),
                               Number<std::int32_t>(point[1], name + " y")});
    }
    if (item.contains("pressures")) {
      const json& pressures = item["pressures"];
      // Pressures run parallel to points. A stroke with no points needs an empty pressures list.
      if (!pressures.is_array() || pressures.size() != points.size())
        throw std::runtime_error(name + ": \"pressures\" must have one value per point");
      for (const json& pressure : pressures)
        stroke.pressures.push_back(Number<std::uint32_t>(pressure, name + " pressure"));
    } else {
      // Without pressures, each point gets pressure 0, so the two lists match in length either
      // way.
      stroke.pressures.assign(points.size(), 0);
    }
    if (item.contains("colour"))
      stroke.colour = ColourOf(item["colour"], name + " colour");
    if (item.contains("scales")) {
      const json& scales = item["scales"];
      if (!scales.is_array() || scales.size() != 2)
        throw std::runtime_error(name + ": \"scales\" must be [x, y] in per mille");
      stroke.x_scale = Number<std::uint32_t>(scales[0], name + " x scale");
      stroke.y_scale = Number<std::uint32_t>(scales[1], name + " y scale");
    }
    // Width is range-checked as a signed 32-bit number and then stored through a plain cast to
    // std::uint32_t.
    if (item.contains("width"))
      stroke.width =
          static_cast<std::uint32_t>(Number<std::int32_t>(item["width"], name + " width"));
    ink.strokes.push_back(std::move(stroke));
  }
  return ink;
}

} // namespace veq::components
