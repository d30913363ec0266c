// The forms controls' state from their binary parts: the value each kind of control shows,
// the name kept beside it, damaged streams refused, and a whole document whose text box keeps
// its state in a compound file.
#include "host/docx/docx_file.h"
#include "host/docx/forms_state.h"
#include "tests/host/docx/compound_file_writer.h"
#include "tests/host/docx/docx_fixture.h"

#include <gtest/gtest.h>

namespace veq::host::docx {
namespace {

using testing::CfbStream;
using testing::PutLe;
using testing::WriteCompoundFile;

// The class ids are written in upper case. The LowerCaseClassId case below shows that matching
// ignores letter case.
constexpr const char* kTextBox = "{8BD21D10-EC42-11CE-9E0D-00AA006002F3}";
constexpr const char* kListBox = "{8BD21D20-EC42-11CE-9E0D-00AA006002F3}";
constexpr const char* kComboBox = "{8BD21D30-EC42-11CE-9E0D-00AA006002F3}";
constexpr const char* kCheckBox = "{8BD21D40-EC42-11CE-9E0D-00AA006002F3}";
constexpr const char* kOptionButton = "{8BD21D50-EC42-11CE-9E0D-00AA006002F3}";
constexpr const char* kLabel = "{978C9E23-D4B0-11CE-BF2D-00AA003F40D0}";
constexpr const char* kImage = "{4C599241-6926-101B-9992-00000B65C6F9}";

// A string as the controls store it: one byte per character when `compressed`, else UTF-16.
struct StoredString {
  std::u16string text;
  bool compressed = true;

  std::string Bytes() const {
    std::string bytes;
    for (char16_t c : text) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      if (!compressed)
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
  }
  std::uint32_t CountAndFlag() const {
    // Byte count with the top bit marking compression. u"hello" compressed gives 0x80000005; u"ab"
    // uncompressed gives 4.
    return static_cast<std::uint32_t>(Bytes().size()) | (compressed ? 0x80000000u : 0);
  }
};

// Grows the buffer first, then writes `value` little-endian into the new bytes. Append(body, 635,
// 4) adds 7B 02 00 00.
void Append(std::string& bytes, std::uint64_t value, int size) {
  const std::size_t at = bytes.size();
  bytes.resize(at + static_cast<std::size_t>(size));
  PutLe(bytes, at, value, size);
}

// Pads from `from`, not from the start of the buffer, so alignment is counted within the property
// data.
void Pad4(std::string& bytes, std::size_t from) {
  while ((bytes.size() - from) % 4 != 0)
    bytes.push_back('\0');
}

// The "Contents" stream of a text box, list box, combo box, check box or option button. Besides
// Value and Caption it stores a few small properties of other sizes (BorderStyle, PasswordChar)
// and the control's Size, so that the reader has to align and skip them as the writer did.
std::string MorphContents(const std::optional<StoredString>& value,
                          const std::optional<StoredString>& caption = std::nullopt) {
  // The mask is 0x311. The Value and Caption bits 22 and 23 are added only for the strings
  // actually given.
  std::uint64_t mask = 1u << 0 | 1u << 4 | 1u << 8 | 1u << 9; // VariousPropertyBits, BorderStyle,
                                                              // Size, PasswordChar
  if (value)
    mask |= 1u << 22;
  if (caption)
    mask |= 1u << 23;
  std::string body;
  Append(body, mask, 8);
  // data is 8: property values start after the 8-byte mask, and every alignment below is measured
  // from here.
  const std::size_t data = body.size();
  Append(body, 0x2C80001B, 4); // VariousPropertyBits
  Append(body, 1, 1);          // BorderStyle
  // Zero-fills body offset 13, so the 2-byte PasswordChar sits at offset 6 from data and the byte
  // count comes out even.
  body.resize(data + 6);       // PasswordChar aligns on two bytes
  Append(body, '*', 2);        // PasswordChar
  if (value)
    Append(body, value->CountAndFlag(), 4);
  if (caption)
    Append(body, caption->CountAndFlag(), 4);
  Pad4(body, data);
  Append(body, 2540, 4); // Size: width and height
  Append(body, 635, 4);
  // Strings follow Size, Value before Caption, each padded to four bytes from data. For "hello":
  // body 28 + 5 = 33, padded to 36.
  for (const auto& text : {value, caption}) {
    if (text) {
      body += text->Bytes();
      Pad4(body, data);
    }
  }
  // Header: byte 1 holds the version that WrongMajorVersion alters, then a 2-byte little-endian
  // body size (36 for kHello, 40 bytes in all).
  std::string contents = {'\0', '\2'};
  Append(contents, body.size(), 2);
  return contents + body;
}

// The "Contents" stream of a label: ForeColor, then Caption, then the caption and the Size.
std::string LabelContents(const std::optional<StoredString>& caption) {
  // The label uses a 4-byte mask: bits 0 and 5, plus bit 3 when a caption exists.
  std::uint32_t mask = 1u << 0 | 1u << 5; // ForeColor, Size
  if (caption)
    mask |= 1u << 3;
  std::string body;
  Append(body, mask, 4);
  Append(body, 0x80000012, 4); // ForeColor
  if (caption)
    Append(body, caption->CountAndFlag(), 4);
  // Unlike MorphContents, the caption bytes come before Size here. They are padded from offset 4,
  // just past the mask.
  if (caption) {
    body += caption->Bytes();
    Pad4(body, 4);
  }
  Append(body, 2540, 4);
  Append(body, 635, 4);
  std::string contents = {'\0', '\2'};
  Append(contents, body.size(), 2);
  return contents + body;
}

// An expected nullopt means the class shows no value at all, which is distinct from an empty
// string.
struct ValueCase {
  const char* name;
  const char* class_id;
  std::string contents;
  std::optional<std::u16string> expected;
};

class FormsValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(FormsValueTest, ValueAsTheModelShowsIt) {
  std::optional<std::u16string> value;
  std::string error;
  // The read must succeed in every case, including the classes that yield no value.
  ASSERT_TRUE(ReadFormsValue(GetParam().class_id, GetParam().contents, &value, &error)) << error;
  EXPECT_EQ(value, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, FormsValueTest,
    ::testing::Values(
        ValueCase{"TextBoxCompressed", kTextBox, MorphContents(StoredString{u"hello"}), u"hello"},
        ValueCase{"TextBoxUtf16", kTextBox,
                  MorphContents(StoredString{u"h\u00e9llo \u4e2d\u6587", false}),
                  u"h\u00e9llo \u4e2d\u6587"},
        ValueCase{"TextBoxEmpty", kTextBox, MorphContents(std::nullopt), u""},
        ValueCase{"LowerCaseClassId", "{8bd21d10-ec42-11ce-9e0d-00aa006002f3}",
                  MorphContents(StoredString{u"x"}), u"x"},
        ValueCase{"ComboBoxValueNotCaption", kComboBox,
                  MorphContents(StoredString{u"second"}, StoredString{u"cap"}), u"second"},
        ValueCase{"ListBox", kListBox, MorphContents(StoredString{u"item"}), u"item"},
        ValueCase{"CheckBoxChecked", kCheckBox,
                  MorphContents(StoredString{u"1"}, StoredString{u"Agree"}), u"1"},
        ValueCase{"CheckBoxDefaultIsUnchecked", kCheckBox,
                  MorphContents(std::nullopt, StoredString{u"Agree"}), u"0"},
        ValueCase{"OptionButtonOff", kOptionButton, MorphContents(StoredString{u"0"}), u"0"},
        ValueCase{"LabelCaption", kLabel, LabelContents(StoredString{u"Name:"}), u"Name:"},
        ValueCase{"LabelUtf16Caption", kLabel, LabelContents(StoredString{u"\u59d3\u540d", false}),
                  u"\u59d3\u540d"},
        ValueCase{"LabelWithoutCaption", kLabel, LabelContents(std::nullopt), u""},
        ValueCase{"ImageHasNoValue", kImage, "anything", std::nullopt},
        ValueCase{"UnknownClassHasNoValue", "{00000000-0000-0000-0000-000000000001}", "",
                  std::nullopt}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

struct DamagedCase {
  const char* name;
  const char* class_id;
  std::string contents;
};

std::string WithByte(std::string bytes, std::size_t at, char value) {
  bytes[at] = value;
  return bytes;
}

std::string Cut(std::string bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// The text box stream with "hello": its declared size at 2, the Value's size at 4 + 8 + 8.
const std::string kHello = MorphContents(StoredString{u"hello"});

class FormsValueDamageTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(FormsValueDamageTest, Refused) {
  std::optional<std::u16string> value;
  std::string error;
  // A refusal must explain itself in error and leave value empty, not partly filled.
  EXPECT_FALSE(ReadFormsValue(GetParam().class_id, GetParam().contents, &value, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(value.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, FormsValueDamageTest,
    ::testing::Values(
        DamagedCase{"TooShort", kTextBox, "\0\2"},
        DamagedCase{"WrongMajorVersion", kTextBox, WithByte(kHello, 1, 3)},
        DamagedCase{"DeclaredSizeBeyondStream", kTextBox, Cut(kHello, kHello.size() - 4)},
        DamagedCase{"DeclaredSizeBelowMask", kTextBox, WithByte(WithByte(kHello, 2, 4), 3, 0)},
        DamagedCase{"StringBeyondDeclaredSize", kTextBox, WithByte(kHello, 4 + 8 + 8, 0x7F)},
        DamagedCase{"OddUtf16Size", kTextBox,
                    WithByte(MorphContents(StoredString{u"ab", false}), 4 + 8 + 8, 3)},
        DamagedCase{"LabelCaptionBeyondDeclaredSize", kLabel,
                    WithByte(LabelContents(StoredString{u"Name:"}), 4 + 4 + 4, 0x40)}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

// UTF-16LE with a terminating zero character; "TextBox1" gives 18 bytes.
std::string OcxName(const std::u16string& name) {
  std::string bytes;
  for (char16_t c : name + u'\0') {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

TEST(FormsStateTest, StorageHoldsNameAndContents) {
  const std::string part = WriteCompoundFile(
      {{u"\x03OCXNAME", OcxName(u"TextBox1")}, {u"Contents", MorphContents(StoredString{u"abc"})}});
  FormsState state;
  std::string error;
  // With storage persistence the part is a compound file. The name comes from the OCXNAME stream
  // and the value from Contents.
  ASSERT_TRUE(ReadFormsState(kTextBox, part, &state, &error)) << error;
  EXPECT_EQ(state.name, u"TextBox1");
  EXPECT_EQ(state.value, u"abc");
}

TEST(FormsStateTest, StreamPersistenceIsTheContentsItself) {
  FormsState state;
  std::string error;
  // A bare Contents stream, with no compound file around it, still gives the value but no name.
  ASSERT_TRUE(ReadFormsState(kCheckBox, MorphContents(StoredString{u"1"}), &state, &error))
      << error;
  EXPECT_FALSE(state.name.has_value());
  EXPECT_EQ(state.value, u"1");
}

TEST(FormsStateTest, StorageWithoutContentsHasNoValue) {
  FormsState state;
  std::string error;
  // A storage lacking Contents is not an error: the read succeeds with no value.
  ASSERT_TRUE(ReadFormsState(kTextBox, WriteCompoundFile({{u"Other", "x"}}), &state, &error))
      << error;
  EXPECT_FALSE(state.value.has_value());
}

TEST(FormsStateTest, DamagedStorageRefused) {
  std::string part = WriteCompoundFile({{u"Contents", MorphContents(StoredString{u"abc"})}});
  // Truncating the compound file must be refused with a message, not read as partial data.
  part.resize(700);
  FormsState state;
  std::string error;
  EXPECT_FALSE(ReadFormsState(kTextBox, part, &state, &error));
  EXPECT_FALSE(error.empty());
}

TEST(FormsStateTest, DocumentTextBoxShowsItsStoredValue) {
  testing::DocxSpec spec;
  // The w:name here, XmlName, differs on purpose from the name stored in the binary, so the test
  // shows which one the model reports.
  spec.body = "<w:p><w:r><w:object w:dxaOrig=\"1440\" w:dyaOrig=\"360\"><v:shape "
              "id=\"_x0000_i1025\" style=\"width:72pt;height:18pt\"/><w:control r:id=\"rX1\" "
              "w:name=\"XmlName\" w:shapeid=\"_x0000_i1025\"/></w:object></w:r></w:p>";
  spec.rels.push_back({"rX1", testing::RelType("control"), "activeX/activeX1.xml"});
  spec.parts["word/activeX/activeX1.xml"] =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<ax:ocx "
                  "xmlns:ax=\"http://schemas.microsoft.com/office/2006/activeX\" "
                  "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                  "relationships\" ax:classid=\"") +
      kTextBox + "\" ax:persistence=\"persistStorage\" r:id=\"rId1\"/>";
  spec.parts["word/activeX/_rels/activeX1.xml.rels"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.microsoft.com/office/2006/relationships/"
      "activeXControlBinary\" Target=\"activeX1.bin\"/></Relationships>";
  // This is the target of rId1 in the activeX part's relationships. Its Contents supplies the
  // value the shape shows.
  spec.parts["word/activeX/activeX1.bin"] =
      WriteCompoundFile({{u"\x03OCXNAME", OcxName(u"TextBox1")},
                         {u"Contents", MorphContents(StoredString{u"typed text"})}});
  testing::TempFolder folder;
  std::string error;
  auto file = DocxFile::Open(folder.Write("doc.docx", testing::BuildDocx(spec)), &error);
  ASSERT_NE(file, nullptr) << error;
  const auto& shapes = file->model().inline_shapes;
  ASSERT_EQ(shapes.size(), 1u);
  ASSERT_TRUE(shapes[0].ole.has_value());
  // The prog id is derived from the text box class id; the part itself names no prog id.
  EXPECT_EQ(shapes[0].ole->prog_id, u"Forms.TextBox.1");
  // The name comes from the binary's OCXNAME stream, not from w:name on the control element.
  EXPECT_EQ(shapes[0].ole->name, u"TextBox1");
  EXPECT_EQ(shapes[0].ole->value, u"typed text");
}

} // namespace
} // namespace veq::host::docx
