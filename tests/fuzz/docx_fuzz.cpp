// A .docx package as its parts: the input is a list of parts (byte 0x01 between them, each
// part's name on its first line), zipped as stored entries so the search changes the XML and
// not deflate streams. The package is loaded as the host loads a document (relationships,
// content types, every XML part), the main part read into the document model, every control
// part's property bag and binary part read; then one property is written into every seal's
// control part and the saved package must load again.
#include "host/document/document.h"
#include "host/docx/docx_file.h"
#include "host/docx/model_reader.h"
#include "host/docx/package.h"
#include "host/docx/seal_parts.h"
#include "host/hosting/new_document.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <zlib.h>

namespace {

namespace docx = veq::host::docx;

constexpr char kPartSeparator = '\x01';

docx::ZipEntry StoredEntry(std::string name, std::string data) {
  docx::ZipEntry entry;
  entry.name = std::move(name);
  entry.method = 0;
  entry.crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  for (unsigned char c : entry.name) {
    if (c >= 0x80)
      entry.flags = 0x0800; // a UTF-8 name
  }
  entry.compressed = data;
  entry.data = std::move(data);
  return entry;
}

// The zip of the parts in `input`; parts without a name are left out.
std::string ZipOfParts(std::string_view input) {
  std::vector<docx::ZipEntry> entries;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find(kPartSeparator, start);
    if (end == std::string_view::npos)
      end = input.size();
    const std::string_view part = input.substr(start, end - start);
    const std::size_t newline = part.find('\n');
    if (newline != std::string_view::npos && newline > 0)
      entries.push_back(
          StoredEntry(std::string(part.substr(0, newline)), std::string(part.substr(newline + 1))));
    start = end + 1;
  }
  return docx::WriteZip(entries);
}

// The main part as the host finds it, empty when the package has none it would open.
std::string MainPart(const docx::Package& package) {
  std::string main;
  for (const docx::Relationship& rel : package.RelationshipsOf("")) {
    if (rel.type == docx::rel::kOfficeDocument && !rel.external)
      main = rel.target;
  }
  xmlDoc* doc = main.empty() ? nullptr : package.Xml(main);
  if (!doc || !docx::IsElement(xmlDocGetRootElement(doc), docx::ns::kW, "document"))
    return {};
  return main;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veq::fuzz::SharedPlatform();
  const std::string bytes = ZipOfParts(std::string_view(reinterpret_cast<const char*>(data), size));
  docx::Package package;
  std::string error;
  if (!package.Load(bytes, docx::ZipLimits{}, &error)) {
    if (error.empty()) // a refusal always says why
      std::abort();
    return 0;
  }
  for (const std::string& name : package.PartNames()) {
    for (const docx::Relationship& rel : package.RelationshipsOf(name)) {
      if (rel.type == docx::rel::kControl && !rel.external)
        docx::ReadControlPart(package, rel.target);
    }
  }
  const std::string main = MainPart(package);
  if (main.empty())
    return 0;
  veq::host::document::Document model;
  docx::ModelNodes nodes;
  docx::ReadModel(package, main, "fuzz.docx", &model, &nodes);
  if (nodes.seals.empty())
    return 0;
  for (const docx::SealNodes& seal : nodes.seals) {
    docx::ReadControlPart(package, seal.part);
    docx::SetControlProperties(package, seal.part, {{"VEQSealEntity", "changed"}});
  }
  // What the host saves it must be able to open again.
  docx::Package saved;
  if (!saved.Load(docx::WriteZip(package.EntriesToSave()), docx::ZipLimits{}, &error))
    std::abort();
  return 0;
}

namespace veq::fuzz {

namespace {

// A package's entries as the target's input.
std::string PartsOf(const std::string& zip) {
  std::string error;
  auto entries = host::docx::ReadZip(zip, host::docx::ZipLimits{}, &error);
  std::string input;
  if (!entries)
    return input;
  for (const host::docx::ZipEntry& entry : *entries) {
    if (!input.empty())
      input += kPartSeparator;
    input += entry.name + "\n" + entry.data;
  }
  return input;
}

// A new document with a seal placed inline and one floating, saved by the host.
std::string SealedDocument() {
  const std::string path = SharedPlatform().path("fuzz-seed.docx");
  std::ofstream(path, std::ios::binary)
      << host::hosting::NewDocumentBytes({"first paragraph", "second paragraph"});
  std::string error;
  {
    auto file = host::docx::DocxFile::Open(path, &error);
    if (!file)
      return {};
    host::docx::NewSeal seal;
    seal.cx = seal.cy = 4000;
    seal.entity = u"VEQSealEntity text";
    seal.fallback_png = "\x89PNG\r\n\x1a\n";
    file->InsertSeal(seal);
    seal.floating = true;
    seal.paragraph = 1;
    seal.left = 10;
    seal.top = 20;
    file->InsertSeal(seal);
    if (!file->Save(&error))
      return {};
  }
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

std::vector<std::string> Seeds() {
  SharedPlatform();
  return {PartsOf(host::hosting::NewDocumentBytes({"one", "two"})), PartsOf(SealedDocument())};
}

} // namespace veq::fuzz
