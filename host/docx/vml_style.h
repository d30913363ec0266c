// The style attribute of a VML shape ("position:absolute;margin-left:12pt;width:40pt"): the one
// parser the reader and the editors share, and the lengths written in it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veq::host::docx {

inline constexpr float kEmuPerPoint = 12700.0f;

class VmlStyle {
public:
  // Items without a colon are dropped; names and values are kept as written.
  explicit VmlStyle(const std::string& text);

  // The value of the last item named `name`, both read without surrounding blanks.
  std::optional<std::string> Find(const std::string& name) const;
  // A length in points, 0 when the item is missing.
  float Length(const std::string& name) const;
  // Replaces the value of the first item whose name is written exactly `name`, or adds the
  // item at the end; the other items keep their order.
  void Set(const std::string& name, const std::string& value);
  // name:value items joined by ';'.
  std::string Text() const;

private:
  std::vector<std::pair<std::string, std::string>> items_;
};

// A VML length in points ("12pt", "1in", "2.5cm", "96px"...); unitless numbers are pixels.
float VmlLength(const std::string& value);
// Points as a VML length: at most two decimals, no trailing zeros ("12.5pt", "30pt").
std::string Points(float value);

} // namespace veq::host::docx
