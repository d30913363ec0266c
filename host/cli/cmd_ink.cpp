// veqseal ink: handwriting ink files from strokes captured on a tablet, and back. The strokes
// travel as JSON:
//   {"strokes": [{"points": [[x, y], ...], "pressures": [p, ...], "colour": "#RRGGBB",
//                 "width": 2}], "header": [1000, 1000]}
// pressures, colour (also a 0x00BBGGRR number), width, header and "scales": [x, y] (per mille,
// 1000 each by default) are optional.
#include "host/cli/cli_platform.h"
#include "host/cli/command.h"
#include "src/render/ink.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace veq::cli {

namespace {

using nlohmann::json;

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

template <typename T> T Number(const json& value, const std::string& what) {
  if (!value.is_number_integer())
    throw std::runtime_error(what + " must be a whole number");
  if constexpr (std::is_signed_v<T>) {
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      throw std::runtime_error(what + " is out of range");
    const auto number = value.get<std::int64_t>();
    if (number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max())
      throw std::runtime_error(what + " is out of range");
    return static_cast<T>(number);
  } else {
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

COLORREF ColourOf(const json& value, const std::string& what) {
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    if (text.size() != 7 || text[0] != '#' ||
        text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
      throw std::runtime_error(what + " must be \"#RRGGBB\" or a number");
    const unsigned long rgb = std::stoul(text.substr(1), nullptr, 16);
    return RGB(static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8), static_cast<BYTE>(rgb));
  }
  return Number<std::uint32_t>(value, what);
}

std::string ColourText(COLORREF colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(colour), GetGValue(colour),
                GetBValue(colour));
  return text;
}

render::InkSet InkFromJson(const json& document) {
  if (!document.is_object() || !document.contains("strokes") || !document["strokes"].is_array())
    throw std::runtime_error("the JSON needs a \"strokes\" list");
  render::InkSet ink;
  if (document.contains("header")) {
    const json& header = document["header"];
    if (!header.is_array() || header.size() != 2)
      throw std::runtime_error("\"header\" must be a list of two numbers");
    ink.header1 = Number<std::uint32_t>(header[0], "header value 1");
    ink.header2 = Number<std::uint32_t>(header[1], "header value 2");
  }
  for (std::size_t i = 0; i < document["strokes"].size(); ++i) {
    const json& item = document["strokes"][i];
    const std::string name = "stroke " + std::to_string(i + 1);
    if (!item.is_object() || !item.contains("points") || !item["points"].is_array())
      throw std::runtime_error(name + " needs a \"points\" list");
    const json& points = item["points"];
    if (points.size() > render::kMaxStrokePoints)
      throw std::runtime_error(name + " has more than " + std::to_string(render::kMaxStrokePoints) +
                               " points");
    render::InkStroke stroke;
    for (const json& point : points) {
      if (!point.is_array() || point.size() != 2)
        throw std::runtime_error(name + ": each point must be [x, y]");
      stroke.points.push_back({Number<std::int32_t>(point[0], name + " x"),
                               Number<std::int32_t>(point[1], name + " y")});
    }
    if (item.contains("pressures")) {
      const json& pressures = item["pressures"];
      if (!pressures.is_array() || pressures.size() != points.size())
        throw std::runtime_error(name + ": \"pressures\" must have one value per point");
      for (const json& pressure : pressures)
        stroke.pressures.push_back(Number<std::uint32_t>(pressure, name + " pressure"));
    } else {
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
    if (item.contains("width"))
      stroke.width =
          static_cast<std::uint32_t>(Number<std::int32_t>(item["width"], name + " width"));
    ink.strokes.push_back(std::move(stroke));
  }
  return ink;
}

json JsonFromInk(const render::InkSet& ink) {
  json strokes = json::array();
  for (const render::InkStroke& stroke : ink.strokes) {
    json points = json::array();
    for (const render::InkPoint& point : stroke.points)
      points.push_back({point.x, point.y});
    json item = {{"points", points},
                 {"pressures", stroke.pressures},
                 {"colour", ColourText(stroke.colour)},
                 {"width", static_cast<std::int32_t>(stroke.width)}};
    // Scales other than 1000 come only from other writers; show them so nothing is hidden.
    if (stroke.x_scale != render::kNewStrokeScale || stroke.y_scale != render::kNewStrokeScale)
      item["scales"] = {stroke.x_scale, stroke.y_scale};
    strokes.push_back(std::move(item));
  }
  return json{{"strokes", strokes}, {"header", {ink.header1, ink.header2}}};
}

// One stroke a line: long point lists stay readable and the text stays JSON.
std::string InkJsonText(const json& document) {
  std::string out = "{\"strokes\": [";
  const json& strokes = document["strokes"];
  for (std::size_t i = 0; i < strokes.size(); ++i)
    out += (i ? ",\n  " : "\n  ") + strokes[i].dump();
  out += strokes.empty() ? "]" : "\n]";
  out += ",\n \"header\": " + document["header"].dump() + "}\n";
  return out;
}

int RunMake(Context& context, Args& args) {
  const std::optional<std::string> output = args.Option("-o");
  const std::string input = args.Positional("STROKES.json");
  args.ExpectEnd();
  if (!output)
    throw UsageError("-o FILE.ink is required");
  json document;
  try {
    document = json::parse(ReadWholeFile(input));
  } catch (const json::parse_error& e) {
    throw std::runtime_error(input + " is not JSON: " + e.what());
  }
  const render::InkSet ink = InkFromJson(document);
  auto installed = InstallCommandPlatform();
  const std::optional<std::string> text = render::MakeInkText(ink);
  if (!text)
    throw std::runtime_error("the crypto library cannot encipher the ink");
  std::ofstream out(*output, std::ios::binary | std::ios::trunc);
  out << *text;
  if (!out.flush())
    throw std::runtime_error("cannot write " + *output);
  context.out << "wrote " << *output << " (" << ink.strokes.size() << " strokes)\n";
  return kExitOk;
}

int RunShow(Context& context, Args& args) {
  const std::string input = args.Positional("FILE.ink");
  args.ExpectEnd();
  std::string text = ReadWholeFile(input);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  // Loading an ink file puts our own mark on its first three characters.
  if (text.size() >= 3)
    text.replace(0, 3, "RWK");
  auto installed = InstallCommandPlatform();
  render::InkSet ink;
  if (!render::ParseInkText(ink, text)) {
    context.err << "veqseal ink show: " << input << " is not a readable ink file\n";
    return kExitError;
  }
  context.out << InkJsonText(JsonFromInk(ink));
  return kExitOk;
}

int RunInk(Context& context, Args& args) {
  const std::string action = args.Positional("action (make or show)");
  if (action == "make")
    return RunMake(context, args);
  if (action == "show")
    return RunShow(context, args);
  throw UsageError("unknown action '" + action + "'");
}

} // namespace

const Command kInkCommand{
    "ink", "make a handwriting ink file from strokes, or show one",
    "usage: veqseal ink make STROKES.json -o FILE.ink\n"
    "       veqseal ink show FILE.ink\n"
    "\n"
    "make  turns a signature captured on a tablet into an ink file the local seal source\n"
    "      takes as a signature. STROKES.json holds\n"
    "        {\"strokes\": [{\"points\": [[x, y], ...], \"pressures\": [p, ...],\n"
    "                      \"colour\": \"#RRGGBB\", \"width\": 2}], \"header\": [1000, 1000]}\n"
    "      where pressures (0 = none), colour (or a 0x00BBGGRR number; default black), width\n"
    "      (default 2) and header are optional. A stroke holds at most 3000 points.\n"
    "show  prints an ink file's strokes in the same JSON.\n",
    RunInk};

} // namespace veq::cli
