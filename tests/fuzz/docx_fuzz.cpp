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
#include "tests/fuzz/package_parts.h"

#include <cstdlib>

namespace {

namespace docx = veq::host::docx;
using veq::fuzz::MainPart;
using veq::fuzz::ZipOfParts;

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

std::vector<std::string> Seeds() {
  SharedPlatform();
  return {PartsOf(host::hosting::NewDocumentBytes({"one", "two"})),
          PartsOf(SealedDocument("fuzz-seed.docx"))};
}

} // namespace veq::fuzz
