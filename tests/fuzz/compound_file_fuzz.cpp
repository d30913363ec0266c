// A control's binary part: the compound file reader (every root stream listed and read) and
// the forms state read from the part as the host reads it for each control class it knows.
// The first input byte picks the class, the rest is the part.
#include "host/docx/compound_file.h"
#include "host/docx/forms_state.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/host/docx/compound_file_writer.h"

#include <cstdlib>

namespace {

namespace docx = veq::host::docx;

constexpr const char* kClasses[] = {
    "{8BD21D10-EC42-11CE-9E0D-00AA006002F3}", // text box
    "{8BD21D40-EC42-11CE-9E0D-00AA006002F3}", // check box
    "{978C9E23-D4B0-11CE-BF2D-00AA003F40D0}", // label
    "{4C599241-6926-101B-9992-00000B65C6F9}", // image: no value
};
constexpr std::size_t kClassCount = sizeof kClasses / sizeof kClasses[0];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const char* class_id = kClasses[data[0] % kClassCount];
  const std::string_view part(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string error;
  if (auto file = docx::CompoundFile::Open(part, &error)) {
    for (const std::u16string& name : file->RootStreamNames())
      file->ReadRootStream(name, &error);
  } else if (error.empty()) { // a refusal always says why
    std::abort();
  }
  docx::FormsState state;
  docx::ReadFormsState(class_id, part, &state, &error);
  return 0;
}

namespace veq::fuzz {

namespace {

void Put(std::string& bytes, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i)
    bytes.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

// A text box's "Contents" stream holding `text` (one byte per character).
std::string TextBoxContents(const std::string& text) {
  std::string body;
  Put(body, 1u << 22 | 1u << 8, 8); // Value and Size
  Put(body, text.size() | 0x80000000u, 4);
  Put(body, 2540, 4);
  Put(body, 635, 4);
  body += text;
  while (body.size() % 4 != 0)
    body.push_back('\0');
  std::string contents = {'\0', '\2'};
  Put(contents, body.size(), 2);
  return contents + body;
}

} // namespace

std::vector<std::string> Seeds() {
  using host::docx::testing::WriteCompoundFile;
  const std::string contents = TextBoxContents("hello");
  return {std::string(1, '\0') +
              WriteCompoundFile(
                  {{u"Contents", contents}, {u"\x03OCXNAME", std::string("T\0e\0x\0t\0\0\0", 10)}}),
          std::string(1, '\0') +
              WriteCompoundFile({{u"Contents", contents + std::string(5000, 'x')}}, 4),
          std::string(1, '\0') + contents, std::string(1, '\2') + WriteCompoundFile({})};
}

} // namespace veq::fuzz
