// The document digest of a large document (2,000 pages of text in 20 sections, 500 form
// fields, 200 floating shapes) through the word processor's automation members, beside the
// floor for the same work: reading the main document part out of the .docx package and
// hashing it. The digest text goes to its file piece by piece and is never held whole.
#include "bench/bench_platform.h"
#include "host/docx/zip_archive.h"
#include "host/hosting/new_document.h"
#include "platform/com/com.h"
#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"
#include "src/word/binding_scope.h"
#include "src/word/word_connection.h"
#include "tests/word/fake_word.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace veq {
namespace {

// With these sizes there are 2,000 × 40 = 80,000 lines, so each of the 20 sections gets 4,000
// lines, 25 form fields and 10 shapes.
constexpr int kSections = 20;
constexpr int kPages = 2000;
constexpr int kLinesPerPage = 40;
constexpr int kFormFields = 500;
constexpr int kShapes = 200;

// The result is always 72 characters while the prefix stays under 72. For n = 0 the prefix is 45
// characters, three "clause text " pieces take it to 81, and the cut leaves 72. Larger n lengthen
// the prefix, so the filler is cut at a different place.
std::string Line(int n) {
  std::string line = "Line " + std::to_string(n) + " of the agreement between the parties, ";
  while (line.size() < 72)
    line += "clause text ";
  return line.substr(0, 72);
}

class Fixture {
public:
  Fixture() {
    // The component runtime is started before the fake word processor. The destructor stops them
    // in the reverse order.
    com_ = std::make_unique<com::ScopedComInit>();

    // The same lines twice: as the word processor's sections, and as a .docx package.
    auto model = std::make_shared<test::FakeDocumentModel>();
    model->sections.assign(kSections, test::FakeSection{});
    std::vector<std::string> paragraphs;
    const int lines = kPages * kLinesPerPage;
    for (int i = 0; i < lines; ++i) {
      paragraphs.push_back(Line(i));
      model->sections[static_cast<std::size_t>(i * kSections / lines)].text +=
          text::Utf8ToWide(paragraphs.back() + "\r");
    }
    // Fields and shapes are dealt out in turn, so item i goes to section i % 20.
    for (int i = 0; i < kFormFields; ++i) {
      test::FakeFormField field;
      field.name = u"Field" + text::Utf8ToWide(std::to_string(i));
      field.text = u"value " + text::Utf8ToWide(std::to_string(i));
      model->sections[static_cast<std::size_t>(i % kSections)].form_fields.push_back(field);
    }
    for (int i = 0; i < kShapes; ++i) {
      test::FakeShape shape;
      shape.type = 17;
      shape.has_text = true;
      shape.text = u"Box " + text::Utf8ToWide(std::to_string(i)) + u"\r";
      model->sections[static_cast<std::size_t>(i % kSections)].shapes.push_back(shape);
    }
    // The fake is started only after the model is complete; it shares the model rather than
    // copying it.
    word_ = std::make_unique<test::RunningFakeWord>(model);

    // The package lives under the bench home, so it is removed with that folder.
    package_path_ = bench_.home() + "/large.docx";
    // platform::Current() is the platform that bench_ installed, because bench_ is declared first
    // and so is built before this body runs.
    if (!platform::Current().files->WriteAll(package_path_,
                                             host::hosting::NewDocumentBytes(paragraphs)))
      throw std::runtime_error("cannot write the package");
    seal_.entity.UserName = "Li";
    seal_.entity.SealImageName = "1173103689.DAT";
    seal_.entity.SealImage = std::string(2000, 'I');
    seal_.entity.SealTime = 1173103689;
  }

  // word_ goes before com_, so the fake stops while the component runtime is still up; bench_ is
  // destroyed after both.
  ~Fixture() {
    word_.reset();
    com_.reset();
  }

  // Each call makes a new connection found by window title, so connecting and enumerating are part
  // of every timed iteration. A missing window throws rather than returning an empty digest.
  std::string Digest() {
    word::WordConnection connection("large.docx - Microsoft Word");
    if (!connection.Connect())
      throw std::runtime_error("no document");
    connection.Enumerate();
    connection.SetProgressWeights(1);
    return connection.ComputeDigest(seal_, word::ReadBindingScope("All|"));
  }

  // The whole package is read into memory and every entry is unzipped. Only the main part is
  // written to a temporary file, which is hashed from disk and then removed.
  std::string Floor() {
    platform::FileSystem& files = *platform::Current().files;
    const auto bytes = files.ReadAll(package_path_);
    std::string error;
    const auto entries = host::docx::ReadZip(*bytes, {}, &error);
    if (!entries)
      throw std::runtime_error(error);
    const std::string part_path = files.TempDirectory() + "part.xml";
    for (const auto& entry : *entries) {
      if (entry.name == "word/document.xml")
        files.WriteAll(part_path, entry.data);
    }
    crypto::CryptoLibrary library;
    std::string digest = library.HashFile(crypto::HashKey(), part_path);
    files.Remove(part_path);
    return digest;
  }

private:
  // First, so it goes last: everything else runs on it.
  bench::BenchPlatform bench_;
  std::unique_ptr<com::ScopedComInit> com_;
  std::unique_ptr<test::RunningFakeWord> word_;
  std::string package_path_;
  word::SealDataCopy seal_;
};

// As a function-local static, the fixture is built once on first use, outside both timed loops.
// Both benchmarks then measure the same document, and it is destroyed at program exit.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// DoNotOptimize keeps the returned digest live, so the call is not dropped.
void BM_DocumentDigest(benchmark::State& state) {
  Fixture& fixture = Shared();
  for (auto _ : state)
    benchmark::DoNotOptimize(fixture.Digest());
}
BENCHMARK(BM_DocumentDigest)->Unit(benchmark::kMillisecond);

void BM_FloorReadPartAndHash(benchmark::State& state) {
  Fixture& fixture = Shared();
  for (auto _ : state)
    benchmark::DoNotOptimize(fixture.Floor());
}
BENCHMARK(BM_FloorReadPartAndHash)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace veq

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
