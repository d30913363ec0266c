#include "host/docx/forms_state.h"

#include "host/docx/compound_file.h"

#include <cctype>
#include <cstdint>
#include <map>
#include <vector>

namespace veq::host::docx {
namespace {

enum class Layout { kNone, kMorphData, kLabel };

enum class Shown { kText, kCheck, kCaption };

struct ControlKind {
  const char* class_id;
  Layout layout;
  Shown shown;
};

constexpr ControlKind kKinds[] = {
    {"{8BD21D10-EC42-11CE-9E0D-00AA006002F3}", Layout::kMorphData, Shown::kText},  // TextBox
    {"{8BD21D20-EC42-11CE-9E0D-00AA006002F3}", Layout::kMorphData, Shown::kText},  // ListBox
    {"{8BD21D30-EC42-11CE-9E0D-00AA006002F3}", Layout::kMorphData, Shown::kText},  // ComboBox
    {"{8BD21D40-EC42-11CE-9E0D-00AA006002F3}", Layout::kMorphData, Shown::kCheck}, // CheckBox
    {"{8BD21D50-EC42-11CE-9E0D-00AA006002F3}", Layout::kMorphData, Shown::kCheck}, // Option
    {"{978C9E23-D4B0-11CE-BF2D-00AA003F40D0}", Layout::kLabel, Shown::kCaption},   // Label
};

// One property of a data block: the bit of the property mask saying it is stored, and its
// size there (the data block aligns each property on its own size).
struct Property {
  int bit;
  int size;
};

constexpr int kMorphValueBit = 22;
constexpr int kMorphCaptionBit = 23;
constexpr int kMorphSizeBit = 8;
constexpr int kMorphGroupNameBit = 32;

constexpr Property kMorphDataBlock[] = {
    {0, 4},  {1, 4},  {2, 4},  {3, 4},  {4, 1},  {5, 1},  {6, 1},  {7, 1},  {9, 2},  {10, 4},
    {11, 2}, {12, 2}, {13, 2}, {14, 2}, {15, 2}, {16, 1}, {17, 1}, {18, 1}, {20, 1}, {21, 1},
    {22, 4}, {23, 4}, {24, 4}, {25, 4}, {26, 4}, {27, 2}, {28, 2}, {29, 2}, {32, 4},
};

constexpr int kLabelCaptionBit = 3;
constexpr int kLabelSizeBit = 5;

constexpr Property kLabelDataBlock[] = {
    {0, 4}, {1, 4}, {2, 4}, {3, 4},  {4, 4},  {6, 1},
    {7, 4}, {8, 2}, {9, 2}, {10, 2}, {11, 2}, {12, 2},
};

// What follows the data block, in order: strings (sized by their data block entry) and the
// control's 8-byte Size.
struct Extra {
  int bit;
  bool is_string;
};

constexpr Extra kMorphExtra[] = {
    {kMorphSizeBit, false},
    {kMorphValueBit, true},
    {kMorphCaptionBit, true},
    {kMorphGroupNameBit, true},
};

constexpr Extra kLabelExtra[] = {
    {kLabelCaptionBit, true},
    {kLabelSizeBit, false},
};

std::uint32_t Le(std::string_view bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

std::size_t AlignUp(std::size_t offset, std::size_t to) {
  return (offset + to - 1) / to * to;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

bool Fail(std::string* error, const std::string& why) {
  if (error)
    *error = "damaged control state: " + why;
  return false;
}

// A string of the extra data block: `count_and_flag` holds its size in bytes and, in the top
// bit, whether each character takes one byte rather than two.
bool DecodeString(std::string_view bytes, std::uint32_t count_and_flag, std::u16string* out,
                  std::string* error) {
  const bool compressed = (count_and_flag & 0x80000000u) != 0;
  const std::uint32_t count = count_and_flag & 0x7FFFFFFFu;
  if (count > bytes.size())
    return Fail(error, "string longer than the stream");
  out->clear();
  if (compressed) {
    for (std::size_t i = 0; i < count; ++i)
      out->push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i])));
    return true;
  }
  if (count % 2 != 0)
    return Fail(error, "odd size of a UTF-16 string");
  for (std::size_t i = 0; i < count; i += 2)
    out->push_back(static_cast<char16_t>(Le(bytes, i, 2)));
  return true;
}

// Walks the property mask, the data block and the extra data block of a control stream, and
// returns the string property `wanted` (nothing when the mask says it is not stored).
template <std::size_t kBlockCount, std::size_t kExtraCount>
bool ReadStringProperty(std::string_view contents, int mask_size,
                        const Property (&block)[kBlockCount], const Extra (&extra)[kExtraCount],
                        int wanted, std::optional<std::u16string>* found, std::string* error) {
  if (contents.size() < 4)
    return Fail(error, "stream shorter than its header");
  if (static_cast<unsigned char>(contents[1]) != 2)
    return Fail(error, "unknown major version");
  const std::size_t body_size = Le(contents, 2, 2);
  if (4 + body_size > contents.size())
    return Fail(error, "declared size beyond the end of the stream");
  if (body_size < static_cast<std::size_t>(mask_size))
    return Fail(error, "declared size smaller than its property mask");
  // Only what the declared size covers belongs to the properties.
  const std::string_view body = contents.substr(4, body_size);
  std::uint64_t mask = Le(body, 0, 4);
  if (mask_size == 8)
    mask |= static_cast<std::uint64_t>(Le(body, 4, 4)) << 32;
  auto has = [mask](int bit) { return (mask >> bit & 1u) != 0; };

  const std::string_view data = body.substr(static_cast<std::size_t>(mask_size));
  std::map<int, std::uint32_t> values;
  std::size_t offset = 0;
  for (const Property& property : block) {
    if (!has(property.bit))
      continue;
    offset = AlignUp(offset, static_cast<std::size_t>(property.size));
    if (offset + static_cast<std::size_t>(property.size) > data.size())
      return Fail(error, "data block beyond the declared size");
    values[property.bit] = Le(data, offset, property.size);
    offset += static_cast<std::size_t>(property.size);
  }
  offset = AlignUp(offset, 4);

  found->reset();
  for (const Extra& item : extra) {
    if (!has(item.bit))
      continue;
    if (!item.is_string) {
      offset += 8;
      if (offset > data.size())
        return Fail(error, "extra data beyond the declared size");
      continue;
    }
    const std::uint32_t count_and_flag = values[item.bit];
    const std::size_t count = count_and_flag & 0x7FFFFFFFu;
    if (offset > data.size() || count > data.size() - offset)
      return Fail(error, "string beyond the declared size");
    if (item.bit == wanted) {
      std::u16string text;
      if (!DecodeString(data.substr(offset, count), count_and_flag, &text, error))
        return false;
      *found = std::move(text);
    }
    offset = AlignUp(offset + count, 4);
  }
  return true;
}

std::u16string NameFromStream(std::string_view bytes) {
  std::u16string name;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(Le(bytes, i, 2));
    if (c == 0)
      break;
    name.push_back(c);
  }
  return name;
}

} // namespace

bool ReadFormsValue(std::string_view class_id, std::string_view contents,
                    std::optional<std::u16string>* value, std::string* error) {
  value->reset();
  const std::string wanted = Upper(class_id);
  const ControlKind* kind = nullptr;
  for (const ControlKind& known : kKinds) {
    if (wanted == known.class_id)
      kind = &known;
  }
  if (!kind)
    return true; // an image or another control with no value to show

  std::optional<std::u16string> text;
  if (kind->layout == Layout::kMorphData) {
    if (!ReadStringProperty(contents, 8, kMorphDataBlock, kMorphExtra, kMorphValueBit, &text,
                            error))
      return false;
  } else {
    if (!ReadStringProperty(contents, 4, kLabelDataBlock, kLabelExtra, kLabelCaptionBit, &text,
                            error))
      return false;
  }
  // A property left out of the stream has its default: an empty text, an unchecked box.
  if (!text)
    text = kind->shown == Shown::kCheck ? u"0" : u"";
  *value = std::move(text);
  return true;
}

bool ReadFormsState(std::string_view class_id, std::string_view part, FormsState* state,
                    std::string* error) {
  *state = FormsState();
  if (!CompoundFile::HasSignature(part))
    return ReadFormsValue(class_id, part, &state->value, error);
  auto file = CompoundFile::Open(part, error);
  if (!file)
    return false;
  for (const std::u16string& stream : file->RootStreamNames()) {
    if (stream == u"\x03OCXNAME") {
      auto bytes = file->ReadRootStream(stream, error);
      if (!bytes)
        return false;
      state->name = NameFromStream(*bytes);
    }
  }
  bool has_contents = false;
  for (const std::u16string& stream : file->RootStreamNames()) {
    if (stream == u"Contents" || stream == u"contents")
      has_contents = true;
  }
  if (!has_contents)
    return true; // a control whose storage holds no forms state
  auto contents = file->ReadRootStream(u"Contents", error);
  if (!contents)
    return false;
  return ReadFormsValue(class_id, *contents, &state->value, error);
}

} // namespace veq::host::docx
