/*
 * Reads a placeable Windows metafile into a list of records and replays them onto a device
 * context, scaled into a destination rectangle. ParseMetafile checks the placeable and standard
 * headers and copies each record's function and parameter bytes up to the end record. PlayMetafile
 * then hands the records in order to a Player. The Player maps logical coordinates through the
 * window origin and extent onto the destination and keeps the metafile's object table in reusable
 * slots. It saves the DC's pen, brush, font, colours and background mode when built, and restores
 * them, deleting what it created, when destroyed.
 */
#include "platform/gdi/metafile.h"

#include "platform/gdi/codecs.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace veq::platform {

namespace {

// The value a placeable metafile must begin with; any other first word is refused.
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
// Records and objects beyond these are not in any picture we show; a file claiming more is
// refused rather than played for minutes.
constexpr std::size_t kMaxRecords = 200000;
constexpr std::size_t kMaxObjects = 4096;

// Record function numbers as they appear in each record header. Records with any other number are
// skipped when played.
enum Function : std::uint16_t {
  kEof = 0x0000,
  kSetBkColor = 0x0201,
  kSetBkMode = 0x0102,
  kSetTextColor = 0x0209,
  kSetWindowOrg = 0x020B,
  kSetWindowExt = 0x020C,
  kLineTo = 0x0213,
  kMoveTo = 0x0214,
  kSelectObject = 0x012D,
  kDeleteObject = 0x01F0,
  kCreatePenIndirect = 0x02FA,
  kCreateBrushIndirect = 0x02FC,
  kCreateFontIndirect = 0x02FB,
  kCreatePalette = 0x00F7,
  kCreatePatternBrush = 0x01F9,
  kDibCreatePatternBrush = 0x0142,
  kCreateRegion = 0x06FF,
  kRectangle = 0x041B,
  kEllipse = 0x0418,
  kPolygon = 0x0324,
  kPolyline = 0x0325,
  kPolyPolygon = 0x0538,
  kTextOut = 0x0521,
  kExtTextOut = 0x0A32,
  kStretchDib = 0x0F43,
  kDibStretchBlt = 0x0B41,
  kDibBitBlt = 0x0940,
};

// Reads a record's parameter bytes in order as 16-bit or 32-bit values. Each read returns false
// once the bytes run out; I16 and U16 then leave the target unchanged.
class Params {
public:
  explicit Params(const std::vector<std::uint8_t>& bytes) : reader_(bytes) {}
  // Sign-extends, so the word 0xFFFF becomes -1.
  bool I16(int* value) {
    std::int16_t v;
    if (!reader_.I16(&v))
      return false;
    *value = v;
    return true;
  }
  bool U16(unsigned* value) {
    std::uint16_t v;
    if (!reader_.U16(&v))
      return false;
    *value = v;
    return true;
  }
  bool U32(std::uint32_t* value) { return reader_.U32(value); }
  codec::Reader& reader() { return reader_; }

private:
  codec::Reader reader_;
};

class Player {
public:
  // Starts with the placeable bounds as the window origin and extent, so a file without
  // SetWindowOrg or SetWindowExt records maps its bounds onto (x, y, cx, cy).
  Player(Gdi& gdi, HDC hdc, const Metafile& metafile, int x, int y, int cx, int cy)
      : gdi_(gdi), hdc_(hdc), x_(x), y_(y), cx_(cx), cy_(cy) {
    origin_ = {metafile.bounds.left, metafile.bounds.top};
    extent_ = {metafile.bounds.right - metafile.bounds.left,
               metafile.bounds.bottom - metafile.bounds.top};
    old_pen_ = gdi_.GetCurrentObject(hdc_, OBJ_PEN);
    old_brush_ = gdi_.GetCurrentObject(hdc_, OBJ_BRUSH);
    old_font_ = gdi_.GetCurrentObject(hdc_, OBJ_FONT);
    old_text_ = gdi_.GetTextColor(hdc_);
    old_bk_mode_ = gdi_.GetBkMode(hdc_);
    // Gdi offers no GetBkColor, so the current colour is read back as the return value of a set
    // and then put back.
    old_bk_ = gdi_.SetBkColor(hdc_, RGB(255, 255, 255));
    gdi_.SetBkColor(hdc_, old_bk_);
  }

  // The saved objects are selected back before the created ones are deleted, so none of them is
  // still selected when it is deleted.
  ~Player() {
    gdi_.SelectObject(hdc_, old_pen_);
    gdi_.SelectObject(hdc_, old_brush_);
    gdi_.SelectObject(hdc_, old_font_);
    for (HGDIOBJ object : objects_)
      if (object)
        gdi_.DeleteObject(object);
    gdi_.SetTextColor(hdc_, old_text_);
    gdi_.SetBkMode(hdc_, old_bk_mode_);
    gdi_.SetBkColor(hdc_, old_bk_);
  }

  // Carries out one record. A record whose parameters are too short is skipped, except that
  // object-creating records still take a table slot.
  void Play(const MetafileRecord& record) {
    Params p(record.params);
    switch (record.function) {
    case kSetBkColor: {
      std::uint32_t colour;
      if (p.U32(&colour))
        gdi_.SetBkColor(hdc_, colour & 0xFFFFFF);
      break;
    }
    case kSetBkMode: {
      unsigned mode;
      if (p.U16(&mode))
        gdi_.SetBkMode(hdc_, static_cast<int>(mode));
      break;
    }
    case kSetTextColor: {
      std::uint32_t colour;
      if (p.U32(&colour))
        gdi_.SetTextColor(hdc_, colour & 0xFFFFFF);
      break;
    }
    // Metafile parameters list y before x, here and in the records below.
    case kSetWindowOrg: {
      int y, x;
      if (p.I16(&y) && p.I16(&x))
        origin_ = {x, y};
      break;
    }
    case kSetWindowExt: {
      int y, x;
      // A zero extent is ignored, so the scale never divides by zero.
      if (p.I16(&y) && p.I16(&x) && x != 0 && y != 0)
        extent_ = {x, y};
      break;
    }
    case kMoveTo:
    case kLineTo: {
      int y, x;
      if (!p.I16(&y) || !p.I16(&x))
        break;
      if (record.function == kMoveTo)
        gdi_.MoveToEx(hdc_, MapX(x), MapY(y), nullptr);
      else
        gdi_.LineTo(hdc_, MapX(x), MapY(y));
      break;
    }
    case kRectangle:
    case kEllipse: {
      int bottom, right, top, left;
      if (!p.I16(&bottom) || !p.I16(&right) || !p.I16(&top) || !p.I16(&left))
        break;
      if (record.function == kRectangle)
        gdi_.Rectangle(hdc_, MapX(left), MapY(top), MapX(right), MapY(bottom));
      else
        gdi_.Ellipse(hdc_, MapX(left), MapY(top), MapX(right), MapY(bottom));
      break;
    }
    case kPolygon:
    case kPolyline: {
      std::vector<POINT> points;
      unsigned count;
      if (!p.U16(&count) || !ReadPoints(p, count, &points))
        break;
      if (record.function == kPolygon)
        gdi_.Polygon(hdc_, points.data(), static_cast<int>(points.size()));
      else
        gdi_.Polyline(hdc_, points.data(), static_cast<int>(points.size()));
      break;
    }
    case kPolyPolygon: {
      unsigned polygons;
      if (!p.U16(&polygons))
        break;
      // All counts come before all points. A short record stops at the first polygon that does not
      // fit, after drawing the earlier ones.
      std::vector<unsigned> counts(polygons);
      for (unsigned& c : counts)
        if (!p.U16(&c))
          return;
      for (unsigned c : counts) {
        std::vector<POINT> points;
        if (!ReadPoints(p, c, &points))
          return;
        gdi_.Polygon(hdc_, points.data(), static_cast<int>(points.size()));
      }
      break;
    }
    case kCreatePenIndirect: {
      unsigned style;
      int width, unused;
      std::uint32_t colour;
      if (!p.U16(&style) || !p.I16(&width) || !p.I16(&unused) || !p.U32(&colour)) {
        // A failed create still takes a slot, so later SelectObject indexes still name the objects
        // the file meant.
        AddObject(nullptr);
        break;
      }
      // Pen width follows the horizontal scale and is at least 1. For example, width 10 with an
      // extent of 1000 drawn 100 wide gives 1, and width 0 also gives 1.
      int scaled = width <= 0 ? 1 : std::max(1, static_cast<int>(std::lround(width * ScaleX())));
      AddObject(gdi_.CreatePen(static_cast<int>(style & 0x0F), scaled, colour & 0xFFFFFF));
      break;
    }
    case kCreateBrushIndirect: {
      unsigned style;
      std::uint32_t colour;
      if (!p.U16(&style) || !p.U32(&colour)) {
        AddObject(nullptr);
        break;
      }
      // Any style other than BS_NULL is drawn as a solid brush in the given colour, with the hatch
      // left 0.
      LOGBRUSH brush{style == BS_NULL ? BS_NULL : BS_SOLID, colour & 0xFFFFFF, 0};
      AddObject(gdi_.CreateBrushIndirect(brush));
      break;
    }
    case kCreateFontIndirect: {
      LOGFONTA font{};
      int height, width, escapement, orientation, weight;
      std::span<const std::uint8_t> rest;
      // After the five sizes come eight bytes in LOGFONT order. Only italic (first) and character
      // set (fourth) are used, and the rest of the record is the face name.
      if (!p.I16(&height) || !p.I16(&width) || !p.I16(&escapement) || !p.I16(&orientation) ||
          !p.I16(&weight) || !p.reader().Bytes(8, &rest)) {
        AddObject(nullptr);
        break;
      }
      // Height follows the size of the vertical scale, ignoring its sign. A nonzero height that
      // rounds to 0 becomes ±1, since 0 would ask for the default size.
      double scale = std::abs(ScaleY());
      font.lfHeight = static_cast<LONG>(std::lround(height * scale));
      if (height != 0 && font.lfHeight == 0)
        font.lfHeight = height > 0 ? 1 : -1;
      font.lfWeight = weight;
      font.lfItalic = rest[0];
      font.lfCharSet = rest[3];
      std::span<const std::uint8_t> name;
      // The face name is capped at 31 bytes and cut at its first NUL; font{} zeroed the array, so
      // it stays terminated.
      std::size_t length = std::min<std::size_t>(p.reader().remaining(), LF_FACESIZE - 1);
      if (p.reader().Bytes(length, &name))
        for (std::size_t i = 0; i < name.size() && name[i]; ++i)
          font.lfFaceName[i] = static_cast<char>(name[i]);
      AddObject(gdi_.CreateFontIndirect(font));
      break;
    }
    case kCreatePalette:
    case kCreatePatternBrush:
    case kDibCreatePatternBrush:
    case kCreateRegion:
      // Objects we do not draw with still take their place in the table.
      AddObject(nullptr);
      break;
    case kSelectObject: {
      unsigned index;
      // Indexes that are out of range, or whose slot is free or holds no object, are ignored.
      if (p.U16(&index) && index < objects_.size() && objects_[index])
        gdi_.SelectObject(hdc_, objects_[index]);
      break;
    }
    case kDeleteObject: {
      unsigned index;
      if (p.U16(&index) && index < objects_.size() && objects_[index]) {
        gdi_.DeleteObject(objects_[index]);
        objects_[index] = nullptr;
        // Freeing the slot lets the next created object reuse this index.
        used_[index] = false;
      }
      break;
    }
    case kTextOut: {
      unsigned count;
      std::span<const std::uint8_t> text;
      int y, x;
      // The string is padded to an even length and followed by y and x; for example, count 5 reads
      // 6 bytes and draws the first 5.
      if (!p.U16(&count) || !p.reader().Bytes((count + 1) / 2 * 2, &text) || !p.I16(&y) ||
          !p.I16(&x))
        break;
      DrawText(x, y, text.first(count));
      break;
    }
    case kExtTextOut: {
      int y, x;
      unsigned count, options;
      if (!p.I16(&y) || !p.I16(&x) || !p.U16(&count) || !p.U16(&options))
        break;
      // When either flag is set, the rectangle sits before the text and is skipped rather than
      // applied.
      if ((options & 0x0006) && !p.reader().Skip(8))
        break; // opaque or clipping rectangle
      std::span<const std::uint8_t> text;
      if (!p.reader().Bytes(count, &text))
        break;
      DrawText(x, y, text);
      break;
    }
    case kStretchDib:
    case kDibStretchBlt:
    case kDibBitBlt:
      DrawBitmap(record.function, p);
      break;
    default:
      break;
    }
  }

private:
  // Ratio of the destination size to the window extent; negative when the extent is, which mirrors
  // the mapping.
  double ScaleX() const { return extent_.x ? static_cast<double>(cx_) / extent_.x : 1.0; }
  double ScaleY() const { return extent_.y ? static_cast<double>(cy_) / extent_.y : 1.0; }
  // Keeps scaled coordinates within int range before the conversion.
  int Clamp(double v) const { return static_cast<int>(std::clamp(v, -1e8, 1e8)); }
  // Rounds halves up after scaling. With origin 0, extent 1000 and cx 100, lx 505 scales to 50.5
  // and maps to x_ + 51.
  int MapX(int lx) const { return x_ + Clamp(std::floor((lx - origin_.x) * ScaleX() + 0.5)); }
  int MapY(int ly) const { return y_ + Clamp(std::floor((ly - origin_.y) * ScaleY() + 0.5)); }

  bool ReadPoints(Params& p, unsigned count, std::vector<POINT>* points) {
    for (unsigned i = 0; i < count; ++i) {
      int x, y;
      if (!p.I16(&x) || !p.I16(&y))
        return false;
      points->push_back({MapX(x), MapY(y)});
    }
    return true;
  }

  // New objects take the lowest free slot of the table.
  void AddObject(HGDIOBJ object) {
    // used_ marks occupied slots separately from objects_, because an occupied slot may hold
    // nullptr.
    for (std::size_t i = 0; i < used_.size(); ++i) {
      if (!used_[i]) {
        used_[i] = true;
        objects_[i] = object;
        return;
      }
    }
    // With the table at kMaxObjects and no free slot, the new object is deleted and takes no slot.
    if (objects_.size() >= kMaxObjects) {
      if (object)
        gdi_.DeleteObject(object);
      return;
    }
    used_.push_back(true);
    objects_.push_back(object);
  }

  void DrawText(int x, int y, std::span<const std::uint8_t> text) {
    // The bytes are passed through unconverted as ANSI text.
    std::string ansi(text.begin(), text.end());
    gdi_.TextOutA(hdc_, MapX(x), MapY(y), ansi);
  }

  // Reads the parameters of the three bitmap records, which come in reverse order. It then draws
  // the trailing DIB's source rectangle, stretched, into the mapped destination rectangle.
  void DrawBitmap(std::uint16_t function, Params& p) {
    std::uint32_t rop;
    int src_h = 0, src_w = 0, src_y = 0, src_x = 0, dest_h = 0, dest_w = 0, dest_y = 0, dest_x = 0;
    if (!p.U32(&rop))
      return;
    // StretchDib carries an extra usage word before the sizes.
    if (function == kStretchDib) {
      unsigned usage;
      if (!p.U16(&usage))
        return;
    }
    // DibBitBlt has no source size; it copies a source as big as its destination.
    if (function == kDibBitBlt) {
      if (!p.I16(&src_y) || !p.I16(&src_x) || !p.I16(&dest_h) || !p.I16(&dest_w) ||
          !p.I16(&dest_y) || !p.I16(&dest_x))
        return;
      src_h = dest_h;
      src_w = dest_w;
    } else if (!p.I16(&src_h) || !p.I16(&src_w) || !p.I16(&src_y) || !p.I16(&src_x) ||
               !p.I16(&dest_h) || !p.I16(&dest_w) || !p.I16(&dest_y) || !p.I16(&dest_x)) {
      return;
    }
    std::span<const std::uint8_t> dib;
    // All remaining parameter bytes are the bitmap.
    if (!p.reader().Bytes(p.reader().remaining(), &dib))
      return;
    codec::Decoded decoded;
    if (!codec::DecodeDib(dib, false, &decoded))
      return;
    // The source rectangle counts rows from the bottom of the bitmap.
    int top = decoded.image.height - src_y - src_h;
    // For example, a 100-row bitmap with src_y 10 and src_h 20 gives top 70. Both destination
    // corners are mapped, so the drawn size is their difference.
    int left = MapX(dest_x), upper = MapY(dest_y);
    int right = MapX(dest_x + dest_w), lower = MapY(dest_y + dest_h);
    gdi_.DrawImage(hdc_, left, upper, right - left, lower - upper, decoded.image, src_x, top, src_w,
                   src_h);
  }

  Gdi& gdi_;
  HDC hdc_;
  // Destination rectangle that the metafile's window is mapped onto.
  int x_, y_, cx_, cy_;
  POINT origin_{};
  POINT extent_{};
  // Metafile object table indexed by slot, holding nullptr for failed or unsupported objects. The
  // Player deletes these objects on DeleteObject records or in its destructor.
  std::vector<HGDIOBJ> objects_;
  std::vector<bool> used_;
  HGDIOBJ old_pen_, old_brush_, old_font_;
  COLORREF old_text_;
  int old_bk_mode_;
  COLORREF old_bk_;
};

} // namespace

// Fills metafile from a placeable WMF. Returns false on a bad key, empty bounds, inch 0, a
// standard header that is not type 1 or 2 with 9 words, a record running past the data, too many
// records, or data ending before the end record.
bool ParseMetafile(std::span<const std::uint8_t> data, Metafile* metafile) {
  codec::Reader r(data);
  std::uint32_t key, reserved;
  std::uint16_t handle, inch, checksum;
  std::int16_t left, top, right, bottom;
  if (!r.U32(&key) || key != kPlaceableKey || !r.U16(&handle) || !r.I16(&left) || !r.I16(&top) ||
      !r.I16(&right) || !r.I16(&bottom) || !r.U16(&inch) || !r.U32(&reserved) || !r.U16(&checksum))
    return false;
  if (inch == 0 || left == right || top == bottom)
    return false;
  std::uint16_t type, header_words, version, objects, no_params;
  std::uint32_t size_words, max_record;
  if (!r.U16(&type) || !r.U16(&header_words) || !r.U16(&version) || !r.U32(&size_words) ||
      !r.U16(&objects) || !r.U32(&max_record) || !r.U16(&no_params))
    return false;
  if ((type != 1 && type != 2) || header_words != 9)
    return false;
  // Corners are stored normalised, so a file giving left 100 and right 0 gets bounds from 0 to
  // 100.
  metafile->bounds = {std::min(left, right), std::min(top, bottom), std::max(left, right),
                      std::max(top, bottom)};
  metafile->units_per_inch = inch;
  metafile->records.clear();
  for (;;) {
    std::uint32_t words;
    std::uint16_t function;
    if (!r.U32(&words) || !r.U16(&function))
      return false;
    // Record sizes count 16-bit words, including the 6-byte size and function header, so 5 words
    // carry 4 bytes of parameters. 64-bit arithmetic keeps a huge count from wrapping.
    if (words < 3 || (static_cast<std::uint64_t>(words) - 3) * 2 > r.remaining())
      return false;
    std::span<const std::uint8_t> params;
    r.Bytes((static_cast<std::size_t>(words) - 3) * 2, &params);
    // The end record's parameters are consumed and dropped, and anything after it is ignored.
    if (function == kEof)
      break;
    if (metafile->records.size() >= kMaxRecords)
      return false;
    metafile->records.push_back({function, {params.begin(), params.end()}});
  }
  return true;
}

// The Player lives only for this call, so the DC's state is restored and its created objects freed
// when the call returns.
void PlayMetafile(Gdi& gdi, HDC hdc, const Metafile& metafile, int x, int y, int cx, int cy) {
  Player player(gdi, hdc, metafile, x, y, cx, cy);
  for (const MetafileRecord& record : metafile.records)
    player.Play(record);
}

} // namespace veq::platform
