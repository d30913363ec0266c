// Reading compound files: streams back as written in both sector sizes, and damaged files
// refused with an error instead of a crash or an endless walk.
#include "host/docx/compound_file.h"
#include "tests/host/docx/compound_file_writer.h"

#include <functional>
#include <gtest/gtest.h>

namespace veq::host::docx {
namespace {

using testing::CfbStream;
using testing::PutLe;
using testing::WriteCompoundFile;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(i * 7 + i / 256);
  return bytes;
}

class CompoundFileVersionTest : public ::testing::TestWithParam<int> {};

TEST_P(CompoundFileVersionTest, StreamsReadBackAsWritten) {
  const std::vector<CfbStream> streams = {
      {u"Contents", Pattern(100)},    // mini stream, two mini sectors
      {u"\x03OCXNAME", "T\0B\0\0\0"}, // mini stream, one mini sector
      {u"Large", Pattern(9000)},      // regular sectors
      {u"Empty", ""},
      {u"Edge", Pattern(4095)}, // just below the mini stream cutoff
  };
  const std::string bytes = WriteCompoundFile(streams, GetParam());
  std::string error;
  auto file = CompoundFile::Open(bytes, &error);
  ASSERT_TRUE(file.has_value()) << error;
  EXPECT_EQ(file->RootStreamNames().size(), streams.size());
  for (const CfbStream& stream : streams) {
    auto content = file->ReadRootStream(stream.name, &error);
    ASSERT_TRUE(content.has_value()) << error;
    EXPECT_EQ(*content, stream.data);
  }
  // Names compare without regard to case, as the format does.
  EXPECT_EQ(file->ReadRootStream(u"CONTENTS", &error), streams[0].data);
  EXPECT_FALSE(file->ReadRootStream(u"Missing", &error).has_value());
  EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, CompoundFileVersionTest, ::testing::Values(3, 4));

// Offsets in a version 3 file from the test writer: sector n starts at (n + 1) * 512; the FAT
// is sector 0 and the directory sector 1.
constexpr std::size_t kFat = 512;
constexpr std::size_t kDirectory = 1024;

struct DamageCase {
  const char* name;
  std::function<void(std::string&)> damage;
  bool refused_at_open; // otherwise refused when the stream is read
};

class CompoundFileDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(CompoundFileDamageTest, Refused) {
  // Sectors: 0 the FAT, 1 the directory, 2 the mini FAT, 3 the mini stream, 4..13 "Large".
  std::string bytes = WriteCompoundFile({{u"Large", Pattern(5000)}, {u"Small", Pattern(70)}});
  GetParam().damage(bytes);
  std::string error;
  auto file = CompoundFile::Open(bytes, &error);
  if (GetParam().refused_at_open) {
    EXPECT_FALSE(file.has_value());
    EXPECT_FALSE(error.empty());
    return;
  }
  ASSERT_TRUE(file.has_value()) << error;
  std::string read_error;
  const bool large = file->ReadRootStream(u"Large", &read_error).has_value();
  const bool small = file->ReadRootStream(u"Small", &read_error).has_value();
  EXPECT_FALSE(large && small);
  EXPECT_FALSE(read_error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, CompoundFileDamageTest,
    ::testing::Values(
        DamageCase{"Truncated", [](std::string& b) { b.resize(300); }, true},
        DamageCase{"NoSignature", [](std::string& b) { b[0] = 'P'; }, true},
        DamageCase{"UnknownVersion", [](std::string& b) { PutLe(b, 26, 5, 2); }, true},
        DamageCase{"HugeFatCount", [](std::string& b) { PutLe(b, 44, 0xFFFFFFFF, 4); }, true},
        DamageCase{"FatSectorOutOfRange", [](std::string& b) { PutLe(b, 76, 4000, 4); }, true},
        DamageCase{"DirectoryLoop", [](std::string& b) { PutLe(b, kFat + 4, 1, 4); }, true},
        DamageCase{"DirectoryStartOutOfRange", [](std::string& b) { PutLe(b, 48, 0x00FFFFFF, 4); },
                   true},
        DamageCase{"DirectoryLinkOutOfRange",
                   [](std::string& b) { PutLe(b, kDirectory + 128 + 72, 500, 4); }, true},
        DamageCase{"NoRootEntry", [](std::string& b) { b[kDirectory + 66] = 2; }, true},
        DamageCase{"MiniStreamSizeHuge",
                   [](std::string& b) { PutLe(b, kDirectory + 120, 0xFFFFFF00, 4); }, true},
        DamageCase{"StreamChainLoops", [](std::string& b) { PutLe(b, kFat + 4 * 5, 4, 4); }, false},
        DamageCase{"StreamSectorOutOfRange",
                   [](std::string& b) { PutLe(b, kFat + 4 * 4, 0x00FFFFFF, 4); }, false},
        DamageCase{"StreamChainEndsEarly",
                   [](std::string& b) { PutLe(b, kFat + 4 * 6, 0xFFFFFFFE, 4); }, false},
        DamageCase{"StreamSizeHuge",
                   [](std::string& b) { PutLe(b, kDirectory + 128 + 120, 0xFFFFFFF0, 4); }, false},
        DamageCase{"MiniSectorBeyondMiniStream",
                   [](std::string& b) { PutLe(b, kDirectory + 256 + 116, 40, 4); }, false},
        DamageCase{"MiniChainLoops", [](std::string& b) { PutLe(b, 3 * 512, 0, 4); }, false},
        DamageCase{"FileCutInsideAStream", [](std::string& b) { b.resize(512 * 8); }, false}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

TEST(CompoundFileTest, SignatureCheck) {
  EXPECT_TRUE(CompoundFile::HasSignature(WriteCompoundFile({})));
  EXPECT_FALSE(CompoundFile::HasSignature("PK\x03\x04"));
  EXPECT_FALSE(CompoundFile::HasSignature(""));
}

} // namespace
} // namespace veq::host::docx
