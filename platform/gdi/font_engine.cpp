#include "platform/gdi/font_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <tuple>
#include <vector>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include "platform/platform.h"
#include "platform/text/text.h"

namespace veq::platform {

// FreeType and fontconfig, opened when the first text needs a face rather than linked: a
// command that draws no text does not load them, nor the libraries they bring along. fontconfig
// is opened only when a face has to be chosen anew (font_matches.h). They stay loaded to the
// end of the process.
// clang-format off
#define VEQ_FREETYPE_FUNCTIONS(X) \
  X(FT_Init_FreeType) \
  X(FT_Done_FreeType) \
  X(FT_New_Face) \
  X(FT_Done_Face) \
  X(FT_Set_Char_Size) \
  X(FT_Get_Char_Index) \
  X(FT_Load_Glyph) \
  X(FT_GlyphSlot_Embolden) \
  X(FT_Render_Glyph) \
  X(FT_Set_Transform) \
  X(FT_Get_Sfnt_Table)
#define VEQ_FONTCONFIG_FUNCTIONS(X) \
  X(FcInitLoadConfigAndFonts) \
  X(FcConfigDestroy) \
  X(FcPatternCreate) \
  X(FcPatternAddString) \
  X(FcPatternAddInteger) \
  X(FcPatternAddBool) \
  X(FcConfigSubstitute) \
  X(FcDefaultSubstitute) \
  X(FcFontMatch) \
  X(FcPatternDestroy) \
  X(FcPatternGetInteger) \
  X(FcPatternGetString)
// clang-format on

struct FontEngine::Api {
#define VEQ_FONT_POINTER(name) decltype(&::name) name = nullptr;
  VEQ_FREETYPE_FUNCTIONS(VEQ_FONT_POINTER)
  VEQ_FONTCONFIG_FUNCTIONS(VEQ_FONT_POINTER)
#undef VEQ_FONT_POINTER

  // Opens FreeType and binds its functions; false when anything is missing.
  bool LoadFreeType() {
    void* library = dlopen("libfreetype.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!library)
      return false;
    bool bound = true;
#define VEQ_FONT_BIND(name) bound = Bind(library, &name, #name) && bound;
    VEQ_FREETYPE_FUNCTIONS(VEQ_FONT_BIND)
    return bound;
  }

  // Opens fontconfig once and binds its functions; false when anything is missing.
  bool LoadFontconfig() {
    if (fontconfig_tried)
      return fontconfig_bound;
    fontconfig_tried = true;
    void* library = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library)
      return false;
    bool bound = true;
    VEQ_FONTCONFIG_FUNCTIONS(VEQ_FONT_BIND)
#undef VEQ_FONT_BIND
    fontconfig_bound = bound;
    return bound;
  }

  bool fontconfig_tried = false;
  bool fontconfig_bound = false;

private:
  template <typename Function>
  static bool Bind(void* library, Function* function, const char* name) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
    return *function != nullptr;
  }
};
#undef VEQ_FREETYPE_FUNCTIONS
#undef VEQ_FONTCONFIG_FUNCTIONS

// A rendered glyph: its coverage (0..255, `width` per row), where it sits against the pen and
// how far it moves the pen (26.6).
struct FontEngine::Glyph {
  bool rendered = false;
  unsigned width = 0;
  unsigned rows = 0;
  long left = 0;
  long top = 0;
  long advance = 0;
  std::vector<unsigned char> coverage;
};

struct FontEngine::Face {
  FT_Face face = nullptr;
  bool bold = false; // the face itself is bold
  // Cell height in font units: the extent the platform's fonts use for line height.
  double cell_units = 0;
  double ascent_units = 0;
  // The size last set on the face (26.6), so a text at the same size does not set it again.
  FT_F26Dot6 size = -1;
  // Glyphs rendered upright, by size, character and emboldening; null for a character the
  // face cannot load.
  std::map<std::tuple<FT_F26Dot6, char32_t, bool>, std::unique_ptr<Glyph>> glyphs;
  decltype(&::FT_Done_Face) done = nullptr; // FreeType's, bound when the face was made
  ~Face() {
    if (face && done)
      done(face);
  }
};

namespace {

// The face name of a logical font as UTF-8; it is ANSI and may be unterminated.
std::string FaceNameUtf8(const LOGFONTA& font) {
  std::size_t length = strnlen(font.lfFaceName, LF_FACESIZE);
  std::string ansi(font.lfFaceName, length);
  if (ansi.empty())
    return {};
  bool ascii = std::all_of(ansi.begin(), ansi.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii)
    return ansi;
  if (!IsInstalled() || !Current().text)
    return {};
  return veq::text::AnsiToUtf8(ansi);
}

bool WantsBold(const LOGFONTA& font) {
  return font.lfWeight >= 600;
}

// Code points of UTF-16 text; a lone surrogate reads as U+FFFD.
template <typename Visit> void ForEachCodePoint(std::u16string_view text, Visit visit) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    visit(c);
  }
}

} // namespace

FontEngine::FontEngine() = default;

bool FontEngine::Ready() {
  if (tried_)
    return library_ != nullptr;
  tried_ = true;
  auto api = std::make_unique<Api>();
  if (!api->LoadFreeType())
    return false;
  api_ = std::move(api);
  FT_Library library = nullptr;
  if (api_->FT_Init_FreeType(&library) == 0)
    library_ = library;
  return library_ != nullptr;
}

FontEngine::~FontEngine() {
  matches_.clear();
  faces_.clear();
  if (config_)
    api_->FcConfigDestroy(static_cast<FcConfig*>(config_));
  if (library_)
    api_->FT_Done_FreeType(static_cast<FT_Library>(library_));
}

bool FontEngine::Available() {
  LOGFONTA font{};
  return FaceFor(font) != nullptr;
}

FontEngine::Face* FontEngine::FaceFor(const LOGFONTA& font) {
  if (!Ready())
    return nullptr;
  std::string family = FaceNameUtf8(font);
  bool bold = WantsBold(font);
  std::string key = family + (bold ? "\x01" : "\x00");
  if (auto found = matches_.find(key); found != matches_.end())
    return found->second;

  const std::string request = (bold ? "bold:" : "regular:") + family;
  FontMatches& kept = KeptMatches();
  Face* chosen = nullptr;
  if (std::optional<FontMatch> match = kept.Find(request))
    chosen = OpenFace(*match);
  // Not kept, or the kept file no longer opens: fontconfig chooses.
  if (!chosen) {
    if (std::optional<FontMatch> match = Choose(family, bold)) {
      chosen = OpenFace(*match);
      if (chosen)
        kept.Remember(request, *match);
    }
  }
  matches_[key] = chosen;
  return chosen;
}

FontMatches& FontEngine::KeptMatches() {
  if (!kept_) {
    // Kept in the system's home folder; without one (a bare test), nothing is kept.
    std::string path;
    if (IsInstalled() && !Current().home.empty())
      path = Current().home + "/font-matches";
    kept_ = std::make_unique<FontMatches>(path, path.empty() ? std::string() : FontSetupStamp());
  }
  return *kept_;
}

std::optional<FontMatch> FontEngine::Choose(const std::string& family, bool bold) {
  if (!api_->LoadFontconfig())
    return std::nullopt;
  // Our own configuration rather than the process-wide one, so it goes with us.
  if (!config_)
    config_ = api_->FcInitLoadConfigAndFonts();
  if (!config_)
    return std::nullopt;
  FcConfig* config = static_cast<FcConfig*>(config_);

  // Without a face name we want a face that covers Chinese: the system's texts are Chinese.
  FcPattern* pattern = api_->FcPatternCreate();
  if (!pattern)
    return std::nullopt;
  api_->FcPatternAddString(
      pattern, FC_FAMILY,
      reinterpret_cast<const FcChar8*>(family.empty() ? "sans-serif" : family.c_str()));
  api_->FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
  api_->FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  api_->FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  api_->FcConfigSubstitute(config, pattern, FcMatchPattern);
  api_->FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = api_->FcFontMatch(config, pattern, &result);
  api_->FcPatternDestroy(pattern);
  if (!match)
    return std::nullopt;
  std::optional<FontMatch> chosen;
  FcChar8* file = nullptr;
  if (api_->FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
    chosen.emplace();
    chosen->file = reinterpret_cast<const char*>(file);
    chosen->weight = FC_WEIGHT_REGULAR;
    api_->FcPatternGetInteger(match, FC_INDEX, 0, &chosen->index);
    api_->FcPatternGetInteger(match, FC_WEIGHT, 0, &chosen->weight);
  }
  api_->FcPatternDestroy(match);
  return chosen;
}

FontEngine::Face* FontEngine::OpenFace(const FontMatch& match) {
  const std::string face_key = match.file + "#" + std::to_string(match.index);
  auto& slot = faces_[face_key];
  if (!slot) {
    FT_Face face = nullptr;
    if (api_->FT_New_Face(static_cast<FT_Library>(library_), match.file.c_str(), match.index,
                          &face) == 0) {
      auto loaded = std::make_unique<Face>();
      loaded->face = face;
      loaded->done = api_->FT_Done_Face;
      loaded->bold = match.weight >= FC_WEIGHT_DEMIBOLD;
      const TT_OS2* os2 = static_cast<const TT_OS2*>(api_->FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        loaded->ascent_units = os2->usWinAscent;
        loaded->cell_units = static_cast<double>(os2->usWinAscent) + os2->usWinDescent;
      } else {
        loaded->ascent_units = face->ascender;
        loaded->cell_units = static_cast<double>(face->ascender) - face->descender;
      }
      if (loaded->cell_units <= 0) {
        loaded->ascent_units = face->units_per_EM * 0.8;
        loaded->cell_units = face->units_per_EM;
      }
      slot = std::move(loaded);
    }
  }
  Face* opened = slot.get();
  if (!opened)
    faces_.erase(face_key);
  return opened;
}

bool FontEngine::Prepare(const LOGFONTA& font, Face** face_out, FontMetrics* metrics) {
  Face* face = FaceFor(font);
  if (!face || face->face->units_per_EM == 0)
    return false;
  double units_per_em = face->face->units_per_EM;
  // A positive height is the cell height (ascent + descent); a negative one is the em
  // height; 0 asks for the platform's default, a 12-point cell at 96 dpi.
  long height = font.lfHeight == 0 ? 16 : font.lfHeight;
  height = std::clamp<long>(height, -2000, 2000);
  double em = height > 0 ? height * units_per_em / face->cell_units : static_cast<double>(-height);
  if (em < 1)
    em = 1;
  FT_F26Dot6 size = static_cast<FT_F26Dot6>(std::lround(em * 64));
  if (size != face->size) {
    face->size = -1;
    if (api_->FT_Set_Char_Size(face->face, 0, size, 72, 72) != 0)
      return false;
    face->size = size;
  }
  metrics->em_pixels = em;
  double scale = em / units_per_em;
  int cell = height > 0 ? static_cast<int>(height)
                        : static_cast<int>(std::lround(face->cell_units * scale));
  metrics->ascent = static_cast<int>(std::lround(face->ascent_units * scale));
  metrics->descent = std::max(0, cell - metrics->ascent);
  *face_out = face;
  return true;
}

bool FontEngine::Metrics(const LOGFONTA& font, FontMetrics* metrics) {
  Face* face = nullptr;
  return Prepare(font, &face, metrics);
}

const FontEngine::Glyph* FontEngine::GlyphFor(Face& face, char32_t code, bool embolden) {
  // Text of any length draws from a few thousand characters at most; a face that has been
  // asked for more starts again rather than growing without end.
  constexpr std::size_t kMostGlyphs = 8192;
  auto [found, added] = face.glyphs.try_emplace({face.size, code, embolden});
  if (!added)
    return found->second.get();
  if (face.glyphs.size() > kMostGlyphs) {
    face.glyphs.clear();
    found = face.glyphs.try_emplace({face.size, code, embolden}).first;
  }
  FT_UInt index = api_->FT_Get_Char_Index(face.face, code);
  if (api_->FT_Load_Glyph(face.face, index, FT_LOAD_DEFAULT) != 0)
    return nullptr;
  FT_GlyphSlot slot = face.face->glyph;
  if (embolden)
    api_->FT_GlyphSlot_Embolden(slot);
  auto glyph = std::make_unique<Glyph>();
  glyph->advance = slot->advance.x;
  if (api_->FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph->rendered = true;
    glyph->width = bitmap.width;
    glyph->rows = bitmap.rows;
    glyph->left = slot->bitmap_left;
    glyph->top = slot->bitmap_top;
    glyph->coverage.resize(static_cast<std::size_t>(bitmap.width) * bitmap.rows);
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const unsigned char* in = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
      unsigned char* out = glyph->coverage.data() + static_cast<std::size_t>(row) * bitmap.width;
      for (unsigned column = 0; column < bitmap.width; ++column)
        out[column] =
            bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                ? static_cast<unsigned char>(((in[column >> 3] >> (7 - (column & 7))) & 1) * 255)
                : in[column];
    }
  }
  found->second = std::move(glyph);
  return found->second.get();
}

int FontEngine::Advance(const LOGFONTA& font, std::u16string_view text) {
  Face* face = nullptr;
  FontMetrics metrics;
  if (!Prepare(font, &face, &metrics))
    return 0;
  long total = 0; // 26.6
  ForEachCodePoint(text, [&](char32_t c) {
    if (const Glyph* glyph = GlyphFor(*face, c, false))
      total += glyph->advance;
  });
  return static_cast<int>((total + 32) >> 6);
}

// Text at an escapement (tenths of a degree, counter-clockwise): the cell's top left stays at
// (x, y) and the baseline runs along the angle, each glyph turned with it.
void FontEngine::DrawRotated(const raster::Surface& surface, Face& face, const FontMetrics& metrics,
                             bool embolden, LONG escapement, int x, int y, std::u16string_view text,
                             std::uint32_t pixel) {
  const double angle = escapement / 10.0 * M_PI / 180.0;
  const double c = std::cos(angle), s = std::sin(angle);
  FT_Matrix matrix;
  matrix.xx = static_cast<FT_Fixed>(c * 65536.0);
  matrix.xy = static_cast<FT_Fixed>(-s * 65536.0);
  matrix.yx = static_cast<FT_Fixed>(s * 65536.0);
  matrix.yy = static_cast<FT_Fixed>(c * 65536.0);
  // The pen in screen pixels (y down); the baseline lies `ascent` below the top edge, turned.
  double pen_x = x + metrics.ascent * s;
  double pen_y = y + metrics.ascent * c;
  ForEachCodePoint(text, [&](char32_t code) {
    FT_Vector delta;
    delta.x = static_cast<FT_Pos>(std::lround((pen_x - std::floor(pen_x)) * 64));
    delta.y = static_cast<FT_Pos>(std::lround((std::floor(pen_y) - pen_y) * 64));
    api_->FT_Set_Transform(face.face, &matrix, &delta);
    FT_UInt glyph = api_->FT_Get_Char_Index(face.face, code);
    if (api_->FT_Load_Glyph(face.face, glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING) != 0)
      return;
    FT_GlyphSlot slot = face.face->glyph;
    if (embolden)
      api_->FT_GlyphSlot_Embolden(slot);
    if (api_->FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_Bitmap& bitmap = slot->bitmap;
      long left = static_cast<long>(std::floor(pen_x)) + slot->bitmap_left;
      long top = static_cast<long>(std::floor(pen_y)) - slot->bitmap_top;
      for (unsigned row = 0; row < bitmap.rows; ++row) {
        long py = top + row;
        if (py < 0 || py >= surface.height)
          continue;
        const unsigned char* coverage = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
        std::uint32_t* out = surface.Row(static_cast<int>(py));
        for (unsigned column = 0; column < bitmap.width; ++column) {
          long px = left + column;
          if (px < 0 || px >= surface.width)
            continue;
          unsigned value = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                               ? ((coverage[column >> 3] >> (7 - (column & 7))) & 1) * 255
                               : coverage[column];
          out[px] = raster::Blend(out[px], pixel, value);
        }
      }
    }
    // The advance comes back turned, in the face's y-up sense.
    pen_x += slot->advance.x / 64.0;
    pen_y -= slot->advance.y / 64.0;
  });
  api_->FT_Set_Transform(face.face, nullptr, nullptr);
}

void FontEngine::Draw(const raster::Surface& surface, const LOGFONTA& font, int x, int y,
                      std::u16string_view text, std::uint32_t pixel) {
  Face* face = nullptr;
  FontMetrics metrics;
  if (!Prepare(font, &face, &metrics))
    return;
  bool embolden = WantsBold(font) && !face->bold;
  if (font.lfEscapement % 3600 != 0) {
    DrawRotated(surface, *face, metrics, embolden, font.lfEscapement, x, y, text, pixel);
    return;
  }
  long pen_x = static_cast<long>(x) * 64; // 26.6
  long baseline = static_cast<long>(y) + metrics.ascent;
  ForEachCodePoint(text, [&](char32_t c) {
    const Glyph* glyph = GlyphFor(*face, c, embolden);
    if (!glyph)
      return;
    if (glyph->rendered) {
      long left = ((pen_x + 32) >> 6) + glyph->left;
      long top = baseline - glyph->top;
      // Only the columns that land on the surface.
      const long first = std::max<long>(0, -left);
      const long last = std::min<long>(glyph->width, surface.width - left);
      for (unsigned row = 0; row < glyph->rows && first < last; ++row) {
        long py = top + row;
        if (py < 0 || py >= surface.height)
          continue;
        const unsigned char* coverage =
            glyph->coverage.data() + static_cast<std::size_t>(row) * glyph->width;
        std::uint32_t* out = surface.Row(static_cast<int>(py));
        for (long column = first; column < last; ++column)
          out[left + column] = raster::Blend(out[left + column], pixel, coverage[column]);
      }
    }
    pen_x += glyph->advance;
  });
}

} // namespace veq::platform
