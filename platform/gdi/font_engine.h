// Text for the drawing facility: faces found through fontconfig (its choices kept from one
// process to the next), glyphs from FreeType.
#pragma once

#include "platform/gdi/font_matches.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/raster.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veq::platform {

// A face at the pixel size a logical font asks for.
struct FontMetrics {
  int ascent = 0;  // pixels above the baseline
  int descent = 0; // pixels below it
  double em_pixels = 0;
};

class FontEngine {
public:
  FontEngine();
  ~FontEngine();
  FontEngine(const FontEngine&) = delete;
  FontEngine& operator=(const FontEngine&) = delete;

  // False when no face at all can be found (no fonts installed).
  bool Available();

  // The metrics of a logical font.
  bool Metrics(const LOGFONTA& font, FontMetrics* metrics);
  // Width of the text in pixels.
  int Advance(const LOGFONTA& font, std::u16string_view text);
  // Draws the text with its cell's top left at (x, y), anti-aliased in `pixel`; at the
  // font's escapement when it has one.
  void Draw(const raster::Surface& surface, const LOGFONTA& font, int x, int y,
            std::u16string_view text, std::uint32_t pixel);

private:
  struct Api;
  struct Face;
  struct Glyph;
  // Opens the font libraries and starts FreeType at the first call; false without them.
  bool Ready();
  // The glyph of a character as the face draws it at its current size, rendered once and
  // kept; null when the face cannot load it.
  const Glyph* GlyphFor(Face& face, char32_t code, bool embolden);
  Face* FaceFor(const LOGFONTA& font);
  // The choices kept from earlier processes (font_matches.h), opened at the first face.
  FontMatches& KeptMatches();
  // fontconfig's choice for a face name (empty: a face for Chinese) and weight.
  std::optional<FontMatch> Choose(const std::string& family, bool bold);
  // The face in that file, opened once and kept; null when FreeType cannot open it.
  Face* OpenFace(const FontMatch& match);
  bool Prepare(const LOGFONTA& font, Face** face, FontMetrics* metrics);
  void DrawRotated(const raster::Surface& surface, Face& face, const FontMetrics& metrics,
                   bool embolden, LONG escapement, int x, int y, std::u16string_view text,
                   std::uint32_t pixel);

  std::unique_ptr<Api> api_; // the font libraries' functions, once opened
  bool tried_ = false;
  void* library_ = nullptr;                            // FT_Library
  void* config_ = nullptr;                             // FcConfig
  std::map<std::string, std::unique_ptr<Face>> faces_; // by file and index
  std::map<std::string, Face*> matches_;               // by requested face and weight
  std::unique_ptr<FontMatches> kept_;
};

} // namespace veq::platform
