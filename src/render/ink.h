// Handwriting ink: a signature kept as pen strokes instead of a picture. The ink travels as
// text ("RWKInk Data" followed by the enciphered ink record), is read back into an InkSet,
// fitted into the seal's box and drawn with anti-aliased lines whose width follows the pen
// pressure.
//
// The record comes from documents and files we did not write, so the reader trusts none of
// its counts: it never reads past the deciphered bytes and refuses the whole ink when a count
// does not fit.
#pragma once

#include "platform/wintypes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veq::render {

// The most points one stroke may hold; a pen capture never makes more.
inline constexpr std::size_t kMaxStrokePoints = 3000;
// The header of an ink text and of an ink file once loaded.
inline constexpr std::string_view kInkTextHeader = "RWKInk Data";
// Values a new ink set and a new stroke start with.
inline constexpr std::uint32_t kNewInkHeaderValue = 1000;
inline constexpr std::uint32_t kNewStrokeWidth = 2;
inline constexpr std::uint32_t kNewStrokeScale = 1000; // per mille

struct InkPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const InkPoint&) const = default;
};

struct InkStroke {
  COLORREF colour = 0;                     // 0x00BBGGRR
  std::uint32_t width = kNewStrokeWidth;   // used where a point has no pressure
  std::uint32_t x_scale = kNewStrokeScale; // per mille
  std::uint32_t y_scale = kNewStrokeScale; // per mille
  std::vector<InkPoint> points;
  std::vector<std::uint32_t> pressures; // one per point, 0 = no pressure

  bool operator==(const InkStroke&) const = default;
};

// One signature's strokes and the two header values of its record, which nothing draws with
// but which are written back as they were read.
struct InkSet {
  std::uint32_t header1 = kNewInkHeaderValue;
  std::uint32_t header2 = kNewInkHeaderValue;
  std::vector<InkStroke> strokes;

  void Clear() { strokes.clear(); }
  bool operator==(const InkSet&) const = default;
};

// The binary ink record (32-bit little-endian fields). nullopt for a record that is cut
// short, holds a stroke of more than kMaxStrokePoints points, or whose counts do not fit its
// length. Bytes after the last stroke are ignored.
std::optional<InkSet> ReadInkRecord(std::string_view bytes);
// The record of an ink set. Strokes longer than kMaxStrokePoints or whose pressure list does
// not match its points cannot be written (nullopt): no reader would take them back.
std::optional<std::string> WriteInkRecord(const InkSet& ink);

// Reads an ink text into `ink`. False, leaving `ink` as it was, when the text lacks the
// header, cannot be deciphered with the system key or holds a damaged record.
bool ParseInkText(InkSet& ink, std::string_view text);
// The ink text of an ink set under the system key; nullopt when the record cannot be
// written or the crypto library refuses.
std::optional<std::string> MakeInkText(const InkSet& ink);

// A point after its stroke's scales: (x * x_scale) / 1000, truncated toward zero.
std::int64_t ScaledX(const InkStroke& stroke, const InkPoint& point);
std::int64_t ScaledY(const InkStroke& stroke, const InkPoint& point);

struct InkBounds {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const InkBounds&) const = default;
};
// The box around every scaled point of every stroke; all 0 without points.
InkBounds BoundsOf(const InkSet& ink);

// How ink is placed in a box: the ink fills 80 % of the box along its tighter side and is
// centred along the other. Ink that is flat in either direction keeps scale 1 and no offsets.
struct InkFit {
  double scale = 1.0;
  double x_offset = 0.0;
  double y_offset = 0.0;
};
InkFit FitInk(const InkBounds& bounds, int box_width, int box_height);

// The pen width of the segment that ends at a point of the given pressure.
int SegmentWidth(const InkStroke& stroke, std::uint32_t pressure, double scale);

// Draws the ink fitted into (0, 0, box_width, box_height) of the DC.
void DrawInk(const InkSet& ink, HDC dc, int box_width, int box_height);

// The lines DrawInk draws, in its order: worked out once, they draw the same ink again
// without fitting it anew, for as long as the ink and the box stay.
struct InkLine {
  std::int64_t x1 = 0;
  std::int64_t y1 = 0;
  std::int64_t x2 = 0;
  std::int64_t y2 = 0;
  COLORREF colour = 0;
  int width = 0;
};
std::vector<InkLine> FitInkLines(const InkSet& ink, int box_width, int box_height);
void DrawInkLines(const std::vector<InkLine>& lines, HDC dc);
// One anti-aliased line of 1 to 5 pixels' width (other widths are clamped) in `colour`.
void DrawInkLine(HDC dc, int x1, int y1, int x2, int y2, COLORREF colour, int width);
// The blend of one pixel: `alpha` 231 and above paints the colour outright.
COLORREF BlendInkPixel(COLORREF under, COLORREF colour, int alpha);

} // namespace veq::render
