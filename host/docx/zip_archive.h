// The zip container of a .docx: reading with limits against hostile files, and writing that
// copies untouched entries byte for byte (no inflating and deflating again).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veq::host::docx {

struct ZipEntry {
  std::string name;
  std::uint16_t method = 0; // 0 stored, 8 deflated
  std::uint32_t crc = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0x21; // 1980-01-01: new entries carry a fixed time
  std::string compressed;        // the entry's bytes as stored in the archive
  std::string data;              // the inflated content
};

struct ZipLimits {
  std::uint64_t max_total = 512ull << 20; // all entries inflated together
  std::uint64_t max_ratio = 100;          // inflated size / compressed size of one entry
  // Small parts may legitimately shrink more than the ratio (a run of blanks), so the ratio
  // only applies to entries that inflate beyond this size.
  std::uint64_t ratio_floor = 1ull << 20;
};

// Reads every entry of the archive in `bytes`. On failure returns nothing and sets `error`
// to one line saying why (not a zip, unsafe entry name, too large, encrypted entry...).
std::optional<std::vector<ZipEntry>> ReadZip(const std::string& bytes, const ZipLimits& limits,
                                             std::string* error);

// An entry made from new content: deflated, with the fixed time.
ZipEntry MakeZipEntry(std::string name, std::string data);

// The whole archive with the entries in the given order.
std::string WriteZip(const std::vector<ZipEntry>& entries);

// True when the name is safe to use as a part name: relative, no "..", no drive, no NUL.
bool IsSafeEntryName(const std::string& name);

} // namespace veq::host::docx
