// The zip container of a .docx: reading with limits against hostile files, and writing that
// copies untouched entries byte for byte (no inflating and deflating again).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veq::host::docx {

struct ZipEntry {
  std::string name;
  std::uint16_t flags = 0;  // general purpose flags; bit 11 marks a UTF-8 name
  std::uint16_t method = 0; // 0 stored, 8 deflated
  std::uint32_t crc = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0x21; // 1980-01-01: new entries carry a fixed time
  std::string compressed;        // the entry's bytes as stored in the archive
  std::string data;              // the inflated content (may be let go, see `size`)
  // The inflated size. A reader that keeps a part in another form (a parsed tree) may let
  // `data` go; `size` still says what the archive records. Empty `data`: `size` counts.
  std::uint64_t size = 0;
};

struct ZipLimits {
  std::uint64_t max_total = 512ull << 20; // all entries inflated together
  // Inflated size / compressed size of one entry: deflate cannot pass about 1030:1, and real
  // pictures stay far below (an EMF at 130:1), so only a bomb of one repeated byte reaches it.
  std::uint64_t max_ratio = 1000;
  // Small parts may legitimately shrink more than the ratio (a run of blanks), so the ratio
  // only applies to entries that inflate beyond this size.
  std::uint64_t ratio_floor = 1ull << 20;
};

// Takes the content of the entries it wants as ReadZip inflates them, in pieces, instead of
// the entries keeping it (their `data` stays empty).
class ZipContentSink {
public:
  virtual ~ZipContentSink() = default;
  // Called as each entry is reached; true to take its content.
  virtual bool Wants(const std::string& name) = 0;
  // Called first as each entry is reached; true to keep the entry as it is stored, not
  // inflated (its `data` empty, `size` as declared): its reader checks it when it inflates it.
  virtual bool Defers(const std::string&) { return false; }
  virtual void Write(const char* bytes, std::size_t size) = 0;
  // The content just written is whole and its size and checksum are right. (An entry that
  // turns out damaged fails ReadZip without this call.)
  virtual void End() = 0;
};

// Reads every entry of the archive in `bytes`. On failure returns nothing and sets `error`
// to one line saying why (not a zip, unsafe entry name, too large, encrypted entry...).
std::optional<std::vector<ZipEntry>> ReadZip(const std::string& bytes, const ZipLimits& limits,
                                             std::string* error, ZipContentSink* sink = nullptr);

// An entry as the directory places it, checked against its local header: what a reader needs
// to inflate it later, alone.
struct ZipEntryPlace {
  ZipEntry header; // name, flags, method, checksum and time; no bytes
  std::uint64_t data_start = 0, compressed_size = 0;
  std::uint64_t size = 0; // as declared: inflating checks it
};

// Reads the directory of the archive in `bytes` and checks every entry's name, method and
// local header, and that no two entries share bytes, without inflating anything. On failure
// returns nothing and sets `error` as ReadZip does.
std::optional<std::vector<ZipEntryPlace>> ReadZipDirectory(const std::string& bytes,
                                                           std::string* error);

// How far one entry may inflate: what the limits leave after `inflated_before` bytes of the
// entries before it, and its own ratio.
struct ZipRoom {
  std::uint64_t bytes = 0;
  bool ratio_bound = false; // the entry's ratio, not the total, sets `bytes`
};
ZipRoom RoomOfEntry(const ZipEntryPlace& place, std::uint64_t inflated_before,
                    const ZipLimits& limits);

// Inflates one entry of `bytes` (the archive ReadZipDirectory read) in pieces handed to `piece`
// as they come, stopping past `room`, and checks its size and checksum at the end. False with
// `error` set when the entry is damaged or too large; false with `error` untouched when
// `piece` returned false.
bool InflateZipEntry(const std::string& bytes, const ZipEntryPlace& place, const ZipRoom& room,
                     const std::function<bool(std::string_view)>& piece, std::string* error);

// As InflateZipEntry, with the inflating done on a thread of its own a few pieces ahead of
// `piece`, so a reader that parses the pieces works while the next ones are inflated.
bool InflateZipEntryAhead(const std::string& bytes, const ZipEntryPlace& place, const ZipRoom& room,
                          const std::function<bool(std::string_view)>& piece, std::string* error);

// An entry made from new content: deflated, with the fixed time (and the UTF-8 flag when the
// name needs it).
ZipEntry MakeZipEntry(std::string name, std::string data);

// A new entry written piece by piece: deflated as the pieces come, so a large part never
// stands whole in memory beside its compressed form. The content is kept only while it is
// small (what a stored entry needs when deflate cannot shrink it).
class ZipEntryWriter {
public:
  explicit ZipEntryWriter(std::string name);
  ~ZipEntryWriter();
  ZipEntryWriter(const ZipEntryWriter&) = delete;
  ZipEntryWriter& operator=(const ZipEntryWriter&) = delete;

  void Write(const char* bytes, std::size_t size);
  // The entry as MakeZipEntry makes it; `data` is empty when the content was large.
  ZipEntry Finish();

private:
  struct Deflater;
  std::unique_ptr<Deflater> deflater_;
  ZipEntry entry_;
  bool keep_data_ = true;
};

// The inflated content of an entry read by ReadZip, also when its `data` was let go; nothing
// when its bytes do not inflate to what it records.
std::optional<std::string> EntryContent(const ZipEntry& entry);

// The whole archive with the entries in the given order; each entry keeps its flags except
// the data descriptor (sizes are written in the header). Zip64 records are added when the
// count, a size or an offset does not fit the classic fields.
std::string WriteZip(const std::vector<ZipEntry>& entries);

// True when the name is safe to use as a part name: relative, no "..", no drive, no NUL.
bool IsSafeEntryName(const std::string& name);

} // namespace veq::host::docx
