// veqseal ink: handwriting ink files from strokes captured on a tablet, and back. The strokes
// travel as JSON:
//   {"strokes": [{"points": [[x, y], ...], "pressures": [p, ...], "colour": "#RRGGBB",
//                 "width": 2}], "header": [1000, 1000]}
// pressures, colour (also a 0x00BBGGRR number), width, header and "scales": [x, y] (per mille,
// 1000 each by default) are optional.
#include "host/cli/cli_platform.h"
#include "host/cli/command.h"
#include "platform/components/ink_strokes.h"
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

// Reads the file as raw bytes; it throws only when the file cannot be opened.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// COLORREF keeps red in its lowest byte (0x00BBGGRR), and this writes it as #RRGGBB: 0x000000FF
// gives "#FF0000". Eight bytes hold '#', six hex digits and the NUL.
std::string ColourText(COLORREF colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(colour), GetGValue(colour),
                GetBValue(colour));
  return text;
}

// Builds the same JSON shape that make reads (points as [x, y] pairs, pressures, colour, width and
// header), so the output of show can serve as input to make.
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
  // The two header numbers become the [h1, h2] pair, in the order the format gives them.
  return json{{"strokes", strokes}, {"header", {ink.header1, ink.header2}}};
}

// One stroke a line: long point lists stay readable and the text stays JSON.
std::string InkJsonText(const json& document) {
  // Written by hand so that each stroke's compact dump sits on a line of its own. Two strokes give
  // "{\"strokes\": [\n  {...},\n  {...}\n],\n \"header\": [...]}\n", and no strokes give
  // "{\"strokes\": [],".
  std::string out = "{\"strokes\": [";
  const json& strokes = document["strokes"];
  for (std::size_t i = 0; i < strokes.size(); ++i)
    out += (i ? ",\n  " : "\n  ") + strokes[i].dump();
  out += strokes.empty() ? "]" : "\n]";
  out += ",\n \"header\": " + document["header"].dump() + "}\n";
  return out;
}

// The strokes file is parsed and converted before the platform is installed; only enciphering
// needs the crypto library.
int RunMake(Context& context, Args& args) {
  const std::optional<std::string> output = args.Option("-o");
  const std::string input = args.Positional("STROKES.json");
  args.ExpectEnd();
  // -o is checked after ExpectEnd, so a stray argument is reported first.
  if (!output)
    throw UsageError("-o FILE.ink is required");
  RequireOutputNotInput("-o", *output, {input});
  json document;
  try {
    // A parse error is rethrown as a runtime error that names the input file.
    document = json::parse(ReadWholeFile(input));
  } catch (const json::parse_error& e) {
    throw std::runtime_error(input + " is not JSON: " + e.what());
  }
  const render::InkSet ink = components::InkFromJson(document);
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
  // Trailing line ends are stripped so that the text reaches the parser as stored.
  std::string text = ReadWholeFile(input);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  // Loading an ink file puts our own mark on its first three characters.
  if (text.size() >= 3)
    text.replace(0, 3, "RWK");
  // The platform is installed only after the file has been read and adjusted, just before parsing
  // needs the library.
  auto installed = InstallCommandPlatform();
  render::InkSet ink;
  // A parse failure is an ordinary error exit with a message, not an exception.
  if (!render::ParseInkText(ink, text)) {
    context.err << "veqseal ink show: " << input << " is not a readable ink file\n";
    return kExitError;
  }
  context.out << InkJsonText(JsonFromInk(ink));
  return kExitOk;
}

// Takes the first positional as the action and hands the remaining arguments to that action's
// handler, which parses and ends them itself.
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
