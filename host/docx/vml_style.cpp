/*
 * Parses a VML style attribute into ordered name/value pairs, reads and replaces items, writes
 * them back, and converts lengths between VML units and points. The pairs hold their raw text, so
 * unchanged items come back out of Text() as they were written.
 */
#include "host/docx/vml_style.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace veq::host::docx {
namespace {

std::string Trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t");
  std::size_t b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

} // namespace

// Each piece is split at its first colon, so "a:b:c" gives name "a" and value "b:c". Empty pieces,
// such as one after a trailing ';', have no colon and are dropped.
VmlStyle::VmlStyle(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos)
      end = text.size();
    std::string item = text.substr(start, end - start);
    std::size_t colon = item.find(':');
    if (colon != std::string::npos)
      items_.emplace_back(item.substr(0, colon), item.substr(colon + 1));
    start = end + 1;
  }
}

std::optional<std::string> VmlStyle::Find(const std::string& name) const {
  // Searching from the end makes the last duplicate win. Names are compared trimmed here but
  // untrimmed in Set, so Set("width") on " width:1pt" appends a new item, which Find then returns.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    if (Trim(it->first) == name)
      return Trim(it->second);
  }
  return std::nullopt;
}

float VmlStyle::Length(const std::string& name) const {
  auto value = Find(name);
  return value ? VmlLength(*value) : 0.0f;
}

void VmlStyle::Set(const std::string& name, const std::string& value) {
  auto it =
      std::find_if(items_.begin(), items_.end(), [&](const auto& p) { return p.first == name; });
  if (it != items_.end())
    it->second = value;
  else
    items_.emplace_back(name, value);
}

std::string VmlStyle::Text() const {
  std::string out;
  for (const auto& [name, value] : items_)
    out += (out.empty() ? "" : ";") + name + ":" + value;
  return out;
}

// strtod reads the leading number, and the rest, with trailing blanks removed, is the unit. An
// unknown or empty unit is read as pixels. Example: "96px" gives 72 and "2.54cm" gives 72.
float VmlLength(const std::string& value) {
  char* end = nullptr;
  double number = std::strtod(value.c_str(), &end);
  std::string unit = end ? std::string(end) : std::string();
  while (!unit.empty() && unit.back() == ' ')
    unit.pop_back();
  if (unit == "pt")
    return static_cast<float>(number);
  if (unit == "in")
    return static_cast<float>(number * 72);
  if (unit == "cm")
    return static_cast<float>(number * 72 / 2.54);
  if (unit == "mm")
    return static_cast<float>(number * 72 / 25.4);
  if (unit == "pc")
    return static_cast<float>(number * 12);
  if (unit == "emu")
    return static_cast<float>(number / kEmuPerPoint);
  return static_cast<float>(number * 0.75); // pixels at 96 dots per inch
}

std::string Points(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
  std::string out = text;
  // Trailing zeros are removed, and the dot too once it is last; the loop stops after the dot.
  // Example: 12.50 gives "12.5pt" and 30.00 gives "30pt".
  while (out.find('.') != std::string::npos && (out.back() == '0' || out.back() == '.')) {
    bool dot = out.back() == '.';
    out.pop_back();
    if (dot)
      break;
  }
  return out + "pt";
}

} // namespace veq::host::docx
