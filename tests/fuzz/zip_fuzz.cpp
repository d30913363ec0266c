// The .docx container: the zip reader over any bytes, then the writer over what it read, whose
// archive must read back to the same entries (names, flags and contents).
#include "host/docx/zip_archive.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"

#include <cstdlib>

namespace {

using veq::host::docx::ZipEntry;

bool SameEntries(const std::vector<ZipEntry>& a, const std::vector<ZipEntry>& b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The writer drops only the data descriptor flag: sizes are in the header it writes.
    if (a[i].name != b[i].name || a[i].data != b[i].data ||
        (a[i].flags & ~0x0008u) != (b[i].flags & ~0x0008u) || a[i].method != b[i].method)
      return false;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto entries = veq::host::docx::ReadZip(bytes, veq::host::docx::ZipLimits{}, &error);
  if (!entries) {
    if (error.empty()) // a refusal always says why
      std::abort();
    return 0;
  }
  const std::string written = veq::host::docx::WriteZip(*entries);
  std::string again_error;
  const auto again = veq::host::docx::ReadZip(written, veq::host::docx::ZipLimits{}, &again_error);
  if (!again || !SameEntries(*entries, *again))
    std::abort();
  return 0;
}

namespace veq::fuzz {

std::vector<std::string> Seeds() {
  using host::docx::MakeZipEntry;
  using host::docx::WriteZip;
  ZipEntry stored;
  stored.name = "stored.txt";
  stored.data = stored.compressed = "kept as it is";
  stored.crc = 0x26a2360f; // CRC-32 of the data
  return {WriteZip({MakeZipEntry("[Content_Types].xml", "<Types/>"),
                    MakeZipEntry("word/document.xml", std::string(3000, 'd') + "<w:document/>")}),
          WriteZip({MakeZipEntry("word/media/\xe5\x9b\xbe\xe7\x89\x87.png", "\x89PNG\r\n")}),
          WriteZip({stored}), WriteZip({})};
}

} // namespace veq::fuzz
