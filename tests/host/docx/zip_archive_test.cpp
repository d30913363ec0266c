// The zip reader trusts the central directory, tolerates what real writers vary (times,
// versions, trailing bytes) and refuses what disagrees; the writer keeps flags and grows Zip64.
#include "host/docx/zip_archive.h"

#include <gtest/gtest.h>
#include <random>

namespace veq::host::docx {
namespace {

// Tests the zip reader and writer by writing small archives with WriteZip, then editing header
// fields in place at their standard offsets, which assumes no archive comment so the 22-byte end
// record sits at the very end. The reader must accept changes that leave content alone (local
// times, versions, trailing bytes, an overlong comment length). It must refuse headers that
// disagree, checksums or sizes that do not fit the content, overlapping or duplicate entries, and
// trailing bytes beyond any comment's reach, each with a recognisable error. Further tests cover
// the ratio limit, inflating ahead on a thread, flag round trips and Zip64 records.
std::uint32_t Get32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
  return v;
}
// Writes the low 16 bits of v little-endian; any higher bits are dropped.
void Set16(std::string& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
// A little-endian 32-bit write as two 16-bit halves, low half first.
void Set32(std::string& b, std::size_t at, std::uint32_t v) {
  Set16(b, at, v & 0xFFFF);
  Set16(b, at + 2, v >> 16);
}
// Offset of the end record, valid only while the archive has no comment and no trailing bytes.
std::size_t EndRecord(const std::string& b) {
  return b.size() - 22;
}
std::size_t Directory(const std::string& b) {
  // The central directory's start offset, stored 16 bytes into the end record.
  return Get32(b, EndRecord(b) + 16);
}

// The first entry holds 2000 repeated bytes and is written first, so the local-header edits below
// at small offsets hit its header.
std::string TwoEntries() {
  return WriteZip({MakeZipEntry("word/document.xml", std::string(2000, 'd')),
                   MakeZipEntry("docProps/app.xml", "<a/>")});
}

std::optional<std::vector<ZipEntry>> Read(const std::string& bytes, std::string* error) {
  return ReadZip(bytes, ZipLimits{}, error);
}

TEST(ZipReadTest, DifferencesThatDoNotMatterAreAccepted) {
  struct Case {
    const char* name;
    void (*change)(std::string&);
  };
  const Case cases[] = {
      {"LocalTimeAndDate",
       [](std::string& b) {
         // Local header time (offset 10) and date (offset 12); the reader takes these from the
         // central directory, as the next test checks.
         Set16(b, 10, 0x5A3C);
         Set16(b, 12, 0x5321);
       }},
      {"LocalVersionNeeded", [](std::string& b) { Set16(b, 4, 10); }},
      {"CentralVersionMadeBy", [](std::string& b) { Set16(b, Directory(b) + 4, 0x031E); }},
      {"BytesAfterTheEndRecord", [](std::string& b) { b += std::string(300, 'x'); }},
      {"EndRecordCommentLongerThanItsBytes", [](std::string& b) { Set16(b, b.size() - 2, 40); }},
  };
  // Each change is made to a fresh archive, and the first entry's content must still read back
  // whole.
  for (const Case& c : cases) {
    std::string bytes = TwoEntries();
    c.change(bytes);
    std::string error;
    auto entries = Read(bytes, &error);
    ASSERT_TRUE(entries) << c.name << ": " << error;
    ASSERT_EQ(entries->size(), 2u) << c.name;
    EXPECT_EQ((*entries)[0].data, std::string(2000, 'd')) << c.name;
  }
}

TEST(ZipReadTest, EntryKeepsTheDirectoryTimeNotTheLocalOne) {
  ZipEntry entry = MakeZipEntry("a.xml", "<a/>");
  // Distinct directory values; the local time is then zeroed, so a reader taking the local header
  // would return 0.
  entry.dos_time = 0x1234;
  entry.dos_date = 0x5678;
  std::string bytes = WriteZip({entry});
  Set16(bytes, 10, 0);
  std::string error;
  auto entries = Read(bytes, &error);
  ASSERT_TRUE(entries) << error;
  EXPECT_EQ((*entries)[0].dos_time, 0x1234);
  EXPECT_EQ((*entries)[0].dos_date, 0x5678);
}

// Two entries where the second's local header lies inside the first one's stored bytes.
std::string OverlappingEntries() {
  // inner_local is the inner archive's local header and data, and inner_central its directory
  // record.
  const std::string inner = WriteZip({MakeZipEntry("b.xml", "<b/>")});
  const std::string inner_local = inner.substr(0, Directory(inner));
  std::string inner_central = inner.substr(Directory(inner), EndRecord(inner) - Directory(inner));
  ZipEntry outer = MakeZipEntry("a.bin", "");
  // Stored (method 0), so the outer entry's bytes in the file are exactly inner_local, header
  // included.
  outer.method = 0;
  outer.data = outer.compressed = inner_local;
  // The CRC of inner_local, taken from a throwaway entry built over the same bytes.
  outer.crc = MakeZipEntry("p", inner_local).crc;
  std::string bytes = WriteZip({outer});
  const std::size_t directory = Directory(bytes);
  // Local-header offset field (42) of the inner directory record: the 30-byte header plus the
  // 5-byte name "a.bin" points it at the first byte of the outer entry's data, where inner_local's
  // header begins.
  Set32(inner_central, 42, 30 + 5); // just past the outer entry's name
  // The inner record is appended after the outer directory, so the directory's start offset stays
  // as it was.
  std::string result = bytes.substr(0, EndRecord(bytes)) + inner_central;
  std::string end = bytes.substr(EndRecord(bytes));
  // The entry counts on this disk and in total become 2, and the directory size grows to cover
  // both records.
  Set16(end, 8, 2);
  Set16(end, 10, 2);
  Set32(end, 12, static_cast<std::uint32_t>(result.size() - directory));
  return result + end;
}

// Each case changes one thing, and the error must hold the given fragment, so a refusal for
// another reason fails the case.
TEST(ZipReadTest, RealInconsistenciesAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* error_part;
  };
  std::string local_name = TwoEntries();
  // Offset 30 is the first byte of the first entry's name in its local header.
  local_name[30] = 'W';
  std::string local_method = TwoEntries();
  // Method (8), CRC (14) and uncompressed size (22) are changed in the local header only, so it
  // disagrees with the directory.
  Set16(local_method, 8, 0);
  std::string local_crc = TwoEntries();
  Set32(local_crc, 14, 1);
  std::string local_size = TwoEntries();
  Set32(local_size, 22, 1999);
  std::string central_crc = TwoEntries();
  // CRC 7 goes in both the directory record (offset 16) and the local header, so the two agree and
  // only the content check can fail.
  Set32(central_crc, Directory(central_crc) + 16, 7);
  Set32(central_crc, 14, 7);
  // Both headers agree on a size the content does not have (larger, then smaller).
  std::string size_lies_larger = TwoEntries();
  // The size is 2000 in both headers; here both become 2005, and below both become 1995.
  Set32(size_lies_larger, 22, Get32(size_lies_larger, 22) + 5);
  Set32(size_lies_larger, Directory(size_lies_larger) + 24, Get32(size_lies_larger, 22));
  std::string size_lies_smaller = TwoEntries();
  Set32(size_lies_smaller, 22, Get32(size_lies_smaller, 22) - 5);
  Set32(size_lies_smaller, Directory(size_lies_smaller) + 24, Get32(size_lies_smaller, 22));
  // 0x10000 trailing bytes is more than the largest comment an end record can declare (65535), so
  // no end record lies within reach.
  std::string too_far = TwoEntries() + std::string(0x10000, 'x');
  const Case cases[] = {
      {"LocalNameDiffers", local_name, "disagrees"},
      {"LocalMethodDiffers", local_method, "disagrees"},
      {"LocalChecksumDiffers", local_crc, "disagrees"},
      {"LocalSizeDiffers", local_size, "disagrees"},
      {"ChecksumWrongForContent", central_crc, "damaged"},
      {"DeclaredSizeTooLarge", size_lies_larger, "damaged"},
      {"DeclaredSizeTooSmall", size_lies_smaller, "damaged"},
      {"OverlappingEntries", OverlappingEntries(), "overlap"},
      {"DuplicateName", WriteZip({MakeZipEntry("a.xml", "<a/>"), MakeZipEntry("a.xml", "<b/>")}),
       "holds the entry \"a.xml\" twice"},
      {"TrailingBytesBeyondAnyComment", too_far, "not a zip"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Read(c.bytes, &error)) << c.name;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.name << ": " << error;
  }
}

// The picture must pass although it compresses past 100:1; the assertion keeps that ratio true so
// the case still means something if compression changes.
TEST(ZipReadTest, RatioLimitLetsRealPicturesThroughAndStopsBombs) {
  // A picture of mostly blank rows, as an EMF is: well above 100:1, far below deflate's limit.
  std::string picture(1500000, '\0');
  // A fixed seed gives the same picture and the same compressed size on each run.
  std::mt19937 random(7);
  // Two random bytes every 1000 keep the data from being one long run of zeros.
  for (std::size_t i = 0; i + 1 < picture.size(); i += 1000) {
    picture[i] = static_cast<char>(random());
    picture[i + 1] = static_cast<char>(random());
  }
  ZipEntry emf = MakeZipEntry("word/media/image1.emf", picture);
  ASSERT_GT(picture.size(), 100 * emf.compressed.size());
  std::string error;
  EXPECT_TRUE(Read(WriteZip({emf}), &error)) << error;

  // 20 MiB of zeros must be refused with the size-limit message, unlike the 1.5 MB picture.
  EXPECT_FALSE(Read(WriteZip({MakeZipEntry("bomb.bin", std::string(20u << 20, '\0'))}), &error));
  EXPECT_NE(error.find("inflates past its size limit"), std::string::npos) << error;
}

// Small entries are inflated in line, large ones on a thread a few pieces ahead: the same pieces
// and the same refusals either way.
TEST(ZipInflateAheadTest, EntriesOfEverySizeArriveWholeOrAreRefused) {
  // Sizes from empty to 1 MB, so both the in-line and the ahead paths run; the content is random
  // letters from 'a' to 'p'.
  std::mt19937 random(11);
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{3000}, std::size_t{300000}, std::size_t{1000000}}) {
    SCOPED_TRACE(size);
    std::string content(size, ' ');
    for (char& c : content)
      c = static_cast<char>('a' + random() % 16);
    std::string zip = WriteZip({MakeZipEntry("word/document.xml", content)});
    std::string error;
    auto places = ReadZipDirectory(zip, &error);
    ASSERT_TRUE(places) << error;
    const ZipEntryPlace place = places->front();
    // The room for the entry under default limits, shared by the scenarios below; only its bytes
    // field is shrunk later.
    const ZipRoom room = RoomOfEntry(place, 0, ZipLimits{});

    std::string whole;
    std::size_t pieces = 0;
    // Appends each piece and counts calls; returning true asks for more.
    auto keep = [&](std::string_view piece) {
      whole.append(piece);
      ++pieces;
      return true;
    };
    EXPECT_TRUE(InflateZipEntryAhead(zip, place, room, keep, &error)) << error;
    EXPECT_EQ(whole, content);

    // Stopped by its reader after the first piece: false, and no error of the entry's.
    if (size > 0) {
      error.clear();
      pieces = 0;
      // The reader returns false on its first call, so the call returns false with exactly one
      // piece delivered and an empty error, which tells a reader's stop apart from a damaged
      // entry.
      EXPECT_FALSE(InflateZipEntryAhead(
          zip, place, room, [&](std::string_view) { return ++pieces < 1; }, &error));
      EXPECT_EQ(pieces, 1u);
      EXPECT_EQ(error, "");
    }

    // Less room than the content: refused.
    if (size > 0) {
      ZipRoom small = room;
      // Half the content size: a 3000-byte entry gets 1500 bytes of room, so inflating must stop
      // with an inflates-past error.
      small.bytes = size / 2;
      EXPECT_FALSE(InflateZipEntryAhead(zip, place, small, keep, &error));
      EXPECT_NE(error.find("inflates past"), std::string::npos) << error;
    }

    // A damaged byte: refused as damaged.
    if (size > 0) {
      std::string damaged = zip;
      // One byte in the middle of the compressed data is flipped, which must be reported as
      // damaged.
      damaged[static_cast<std::size_t>(place.data_start + place.compressed_size / 2)] ^= 0x55;
      error.clear();
      EXPECT_FALSE(InflateZipEntryAhead(
          damaged, place, room, [](std::string_view) { return true; }, &error));
      EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    }
  }
}

// Bit 0x0800 marks a UTF-8 name; MakeZipEntry sets it for a non-ASCII name and leaves flags at 0
// for an ASCII one.
TEST(ZipWriteTest, EntryFlagsSurviveAndUtf8NamesAreMarked) {
  ZipEntry utf8 = MakeZipEntry("word/media/\xE5\x9B\xBE\xE7\x89\x87.png", "png");
  EXPECT_EQ(utf8.flags & 0x0800, 0x0800);
  EXPECT_EQ(MakeZipEntry("word/document.xml", "<a/>").flags, 0);
  ZipEntry with_descriptor = MakeZipEntry("b.xml", "<b/>");
  // 0x0008 is the data-descriptor bit; 0x0002 must be kept alongside 0x0800.
  with_descriptor.flags = 0x0800 | 0x0008 | 0x0002;
  const std::string bytes = WriteZip({utf8, with_descriptor});
  std::string error;
  auto entries = Read(bytes, &error);
  ASSERT_TRUE(entries) << error;
  EXPECT_EQ((*entries)[0].flags, 0x0800);
  // Sizes are in the header now, so the data descriptor flag is dropped; the rest is kept.
  EXPECT_EQ((*entries)[1].flags, 0x0802);
  // Writing the read entries again gives the same bytes, so reading lost nothing that writing put
  // in.
  EXPECT_EQ(WriteZip(*entries), bytes);
}

TEST(ZipWriteTest, ManyEntriesAreWrittenWithZip64Records) {
  // 70000 names, more entries than the 65535 a plain end record can count.
  std::vector<ZipEntry> entries(70000);
  for (std::size_t i = 0; i < entries.size(); ++i)
    entries[i].name = "p/" + std::to_string(i);
  const std::string bytes = WriteZip(entries);
  // The low byte of the end record's total-entries field (offset 10) is 0xFF, part of the 0xFFFF
  // that sends readers to the Zip64 records.
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[EndRecord(bytes) + 10]), 0xFF);
  // The 20 bytes before the end record hold the Zip64 end-of-central-directory locator, checked by
  // its signature.
  EXPECT_EQ(Get32(bytes, EndRecord(bytes) - 20), 0x07064b50u);
  std::string error;
  ZipLimits limits;
  auto read = ReadZip(bytes, limits, &error);
  ASSERT_TRUE(read) << error;
  ASSERT_EQ(read->size(), 70000u);
  EXPECT_EQ(read->back().name, "p/69999");
}

} // namespace
} // namespace veq::host::docx
