/*
 * Reads streams out of a compound file held in memory. Open runs four steps in a fixed order, and
 * each step relies on the fields the one before it set. The header gives the sector sizes and
 * where the tables start. The FAT, built from the header's list and the DIFAT chain, maps each
 * sector to the next. The directory is read by walking that FAT, and the root entry's chain
 * becomes the mini stream with its mini FAT. ReadRootStream then finds a child of the root by name
 * and follows either the FAT or the mini FAT, chosen by the stream's size against the cutoff.
 */
#include "host/docx/compound_file.h"

#include <cstring>

namespace veq::host::docx {
namespace {

constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Sector numbers above this are markers, not places in the file; Chain refuses any of them other
// than kEndOfChain.
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
// Link value meaning no entry: ReadDirectory lets it pass its range check and ChildrenOf skips it.
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
// The header itself holds this many FAT sector indices; any further ones come from DIFAT sectors.
constexpr std::size_t kHeaderDifatCount = 109;
constexpr std::size_t kEntrySize = 128;
constexpr std::uint8_t kTypeStream = 2;
constexpr std::uint8_t kTypeRoot = 5;

// Little-endian readers with no bounds checks, so callers keep `at` inside `bytes`; Le32 and Le64
// join two halves, e.g. bytes 01 02 03 04 read as 0x04030201.
std::uint16_t Le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t Le32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(Le16(bytes, at)) |
         static_cast<std::uint32_t>(Le16(bytes, at + 2)) << 16;
}

std::uint64_t Le64(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint64_t>(Le32(bytes, at)) |
         static_cast<std::uint64_t>(Le32(bytes, at + 4)) << 32;
}

// Only a to z are folded, so names that differ in the case of other letters do not match.
char16_t UpperAscii(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Lengths must be equal first; then each unit is compared after folding, so "abc" matches "ABC".
bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i]))
      return false;
  }
  return true;
}

// Returns false always, so callers can write `return Fail(...)`; the error line is only written
// when `error` is non-null.
bool Fail(std::string* error, const char* why) {
  if (error)
    *error = std::string("damaged compound file: ") + why;
  return false;
}

} // namespace

bool CompoundFile::HasSignature(std::string_view bytes) {
  return bytes.size() >= sizeof kSignature &&
         std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

// The steps short-circuit, so the error left behind is the first failing step's.
std::optional<CompoundFile> CompoundFile::Open(std::string_view bytes, std::string* error) {
  CompoundFile file(bytes);
  if (!file.ReadHeader(error) || !file.ReadFat(error) || !file.ReadDirectory(error) ||
      !file.ReadMiniStream(error)) {
    return std::nullopt;
  }
  return file;
}

// A full 512-byte header is needed, because the header's FAT list ends at 76 + 4 * 109 = 512.
bool CompoundFile::ReadHeader(std::string* error) {
  if (bytes_.size() < 512)
    return Fail(error, "shorter than its header");
  if (!HasSignature(bytes_))
    return Fail(error, "no compound file signature");
  if (Le16(bytes_, 28) != 0xFFFE)
    return Fail(error, "unknown byte order");
  major_version_ = Le16(bytes_, 26);
  const std::uint16_t sector_shift = Le16(bytes_, 30);
  // Only two pairs are accepted: version 3 with shift 9 gives 512-byte sectors, and version 4 with
  // shift 12 gives 4096-byte sectors.
  if (!(major_version_ == 3 && sector_shift == 9) && !(major_version_ == 4 && sector_shift == 12))
    return Fail(error, "unsupported version or sector size");
  sector_size_ = 1u << sector_shift;
  // With 4096-byte sectors the header occupies a whole sector, so the file must hold at least one;
  // SectorCount relies on this.
  if (bytes_.size() < sector_size_)
    return Fail(error, "shorter than its header");
  // Only a mini sector shift of 6 is taken, which matches the fixed 64 set next.
  if (Le16(bytes_, 32) != 6)
    return Fail(error, "unsupported mini sector size");
  mini_sector_size_ = 64;
  fat_sector_count_ = Le32(bytes_, 44);
  first_directory_ = Le32(bytes_, 48);
  mini_cutoff_ = Le32(bytes_, 56);
  // ReadRootStream chooses between the FAT and the mini FAT by this value, so any other cutoff is
  // refused.
  if (mini_cutoff_ != 4096)
    return Fail(error, "unsupported mini stream cutoff");
  first_mini_fat_ = Le32(bytes_, 60);
  mini_fat_sector_count_ = Le32(bytes_, 64);
  first_difat_ = Le32(bytes_, 68);
  difat_sector_count_ = Le32(bytes_, 72);
  return true;
}

// Sectors start after the header sector, so its bytes are taken off and the rest rounded up:
// 512-byte sectors and a 1300-byte file give (788 + 511) / 512 = 2.
std::size_t CompoundFile::SectorCount() const {
  // The last sector may be cut short by some writers; its bytes still count.
  return (bytes_.size() - sector_size_ + sector_size_ - 1) / sector_size_;
}

// Sector n starts at (n + 1) * sector_size_, e.g. 1536 for sector 2 at 512 bytes. The 64-bit
// offset cannot wrap, a start past the end gives an empty view, and the last sector may come back
// short.
std::string_view CompoundFile::Sector(std::uint32_t index) const {
  const std::uint64_t offset = (static_cast<std::uint64_t>(index) + 1) * sector_size_;
  if (offset >= bytes_.size())
    return {};
  return bytes_.substr(static_cast<std::size_t>(offset), sector_size_);
}

bool CompoundFile::ReadFat(std::string* error) {
  const std::size_t sectors = SectorCount();
  // At least one FAT sector is required, and no more than the file holds, which also bounds the
  // reserve below.
  if (fat_sector_count_ == 0 || fat_sector_count_ > sectors)
    return Fail(error, "FAT sector count out of range");
  if (difat_sector_count_ > sectors)
    return Fail(error, "DIFAT sector count out of range");

  // Where the FAT's sectors are: the first ones listed in the header, the rest in the DIFAT
  // chain, whose sectors each end with the index of the next.
  std::vector<std::uint32_t> fat_sectors;
  // The header's slots are read only as far as the count needs.
  for (std::size_t i = 0; i < kHeaderDifatCount && fat_sectors.size() < fat_sector_count_; ++i)
    fat_sectors.push_back(Le32(bytes_, 76 + 4 * i));
  std::uint32_t next = first_difat_;
  // A DIFAT sector holds sector_size_ / 4 indices, and its last one names the next DIFAT sector;
  // that leaves 127 FAT indices per 512-byte sector.
  const std::size_t per_difat = sector_size_ / 4 - 1;
  for (std::uint32_t walked = 0; fat_sectors.size() < fat_sector_count_; ++walked) {
    // Stopping after the header's count of DIFAT sectors ends a looping chain, and `next` must
    // name a sector in the file.
    if (walked >= difat_sector_count_ || next >= sectors)
      return Fail(error, "DIFAT chain broken");
    std::string_view sector = Sector(next);
    if (sector.size() < sector_size_)
      return Fail(error, "DIFAT sector truncated");
    for (std::size_t i = 0; i < per_difat && fat_sectors.size() < fat_sector_count_; ++i)
      fat_sectors.push_back(Le32(sector, 4 * i));
    next = Le32(sector, 4 * per_difat);
  }

  // Each FAT sector gives sector_size_ / 4 entries, for example 128 at 512 bytes.
  fat_.reserve(static_cast<std::size_t>(fat_sector_count_) * (sector_size_ / 4));
  for (std::uint32_t index : fat_sectors) {
    if (index >= sectors)
      return Fail(error, "FAT sector out of range");
    std::string_view sector = Sector(index);
    // A short last sector contributes only its whole four-byte entries.
    for (std::size_t at = 0; at + 4 <= sector.size(); at += 4)
      fat_.push_back(Le32(sector, at));
  }
  return true;
}

bool CompoundFile::Chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                         std::size_t limit, std::vector<std::uint32_t>* sectors,
                         std::string* error) const {
  // The walk stops once it holds `limit` sectors (all a stream of its size can need), and a
  // sector met twice is a loop.
  std::vector<bool> seen(table.size(), false);
  std::uint32_t current = start;
  while (current != kEndOfChain && sectors->size() < limit) {
    // Free and other marker values, and indices past the table, fail here before `seen` is
    // indexed.
    if (current > kMaxRegularSector || current >= table.size())
      return Fail(error, "sector index out of range");
    if (seen[current])
      return Fail(error, "sector chain loops");
    seen[current] = true;
    sectors->push_back(current);
    current = table[current];
  }
  return true;
}

bool CompoundFile::ReadChain(std::uint32_t start, std::uint64_t size, std::string* out,
                             std::string* error) const {
  // Refusing a size larger than the whole file also keeps the reserve below bounded.
  if (size > bytes_.size())
    return Fail(error, "stream larger than the file");
  std::vector<std::uint32_t> sectors;
  // The count is rounded up: 1000 bytes in 512-byte sectors need 2. For size 0 with a real start,
  // the limit is 0 and Chain takes no sectors.
  const std::size_t needed = static_cast<std::size_t>((size + sector_size_ - 1) / sector_size_);
  if (size == 0 && start == kEndOfChain)
    return true;
  if (!Chain(fat_, start, needed, &sectors, error))
    return false;
  out->reserve(static_cast<std::size_t>(size));
  for (std::uint32_t index : sectors) {
    // The FAT can name sectors past the file's end, so each one is checked against the file here.
    if (index >= SectorCount())
      return Fail(error, "sector beyond the end of the file");
    out->append(Sector(index));
  }
  // A short last sector can leave fewer bytes than `size`; otherwise the resize cuts off the
  // padding of the last sector.
  if (out->size() < size)
    return Fail(error, "stream shorter than its size");
  out->resize(static_cast<std::size_t>(size));
  return true;
}

bool CompoundFile::ReadDirectory(std::string* error) {
  std::vector<std::uint32_t> sectors;
  // The directory has no stored size, so its chain is bounded only by the FAT's length.
  if (!Chain(fat_, first_directory_, fat_.size(), &sectors, error))
    return false;
  for (std::uint32_t index : sectors) {
    std::string_view sector = Sector(index);
    // Entries come only from full sectors: 4 per 512-byte sector, 32 per 4096-byte sector.
    if (sector.size() < sector_size_)
      return Fail(error, "directory sector truncated");
    for (std::size_t at = 0; at + kEntrySize <= sector.size(); at += kEntrySize) {
      std::string_view raw = sector.substr(at, kEntrySize);
      Entry entry;
      // Type 0 entries keep an empty name but still take a slot, so that vector indices match the
      // link values.
      entry.type = static_cast<std::uint8_t>(raw[66]);
      const std::uint16_t name_bytes = Le16(raw, 64);
      if (entry.type != 0) {
        // The byte length is at most 64, i.e. 32 UTF-16 units, and must be even.
        if (name_bytes > 64 || name_bytes % 2 != 0)
          return Fail(error, "directory entry name too long");
        // The stored length counts the terminating NUL.
        for (std::size_t i = 0; i + 2 < name_bytes; i += 2)
          entry.name.push_back(static_cast<char16_t>(Le16(raw, i)));
      }
      entry.left = Le32(raw, 68);
      entry.right = Le32(raw, 72);
      entry.child = Le32(raw, 76);
      entry.start = Le32(raw, 116);
      // Version 3 files may leave garbage in the size's high half.
      entry.size = major_version_ == 3 ? Le32(raw, 120) : Le64(raw, 120);
      entries_.push_back(std::move(entry));
    }
  }
  // Entry 0 must be the root, because ReadMiniStream and ChildrenOf(0) index it without checking.
  if (entries_.empty() || entries_[0].type != kTypeRoot)
    return Fail(error, "no root entry");
  // Checking every link once here lets ChildrenOf index entries_ by link without further checks.
  for (const Entry& entry : entries_) {
    for (std::uint32_t link : {entry.left, entry.right, entry.child}) {
      if (link != kNoStream && link >= entries_.size())
        return Fail(error, "directory link out of range");
    }
  }
  return true;
}

// The root entry's start and size describe the mini stream, which is read through the regular FAT;
// a size of 0 leaves both the mini stream and the mini FAT empty.
bool CompoundFile::ReadMiniStream(std::string* error) {
  const Entry& root = entries_[0];
  if (root.size == 0)
    return true;
  if (!ReadChain(root.start, root.size, &mini_stream_, error))
    return false;
  std::vector<std::uint32_t> sectors;
  // This count limits the mini FAT chain walk, so it may not exceed the file's sectors.
  if (mini_fat_sector_count_ > SectorCount())
    return Fail(error, "mini FAT sector count out of range");
  if (!Chain(fat_, first_mini_fat_, mini_fat_sector_count_, &sectors, error))
    return false;
  for (std::uint32_t index : sectors) {
    std::string_view sector = Sector(index);
    for (std::size_t at = 0; at + 4 <= sector.size(); at += 4)
      mini_fat_.push_back(Le32(sector, at));
  }
  return true;
}

// Depth-first with a stack. Marking the storage itself as seen stops a link back to it from
// listing it as its own child. The order returned is the walk's order, not sorted.
std::vector<std::uint32_t> CompoundFile::ChildrenOf(std::uint32_t storage) const {
  // The children form a tree through their left and right links; every entry is visited at
  // most once so a damaged tree cannot make the walk endless.
  std::vector<std::uint32_t> children;
  std::vector<bool> seen(entries_.size(), false);
  std::vector<std::uint32_t> pending = {entries_[storage].child};
  seen[storage] = true;
  while (!pending.empty()) {
    const std::uint32_t index = pending.back();
    pending.pop_back();
    if (index == kNoStream || seen[index])
      continue;
    seen[index] = true;
    children.push_back(index);
    pending.push_back(entries_[index].left);
    pending.push_back(entries_[index].right);
  }
  return children;
}

// Only stream entries are listed; storages among the children are skipped.
std::vector<std::u16string> CompoundFile::RootStreamNames() const {
  std::vector<std::u16string> names;
  for (std::uint32_t index : ChildrenOf(0)) {
    if (entries_[index].type == kTypeStream)
      names.push_back(entries_[index].name);
  }
  return names;
}

std::optional<std::string> CompoundFile::ReadRootStream(std::u16string_view name,
                                                        std::string* error) const {
  // The first stream whose name matches, ignoring case, wins.
  for (std::uint32_t index : ChildrenOf(0)) {
    const Entry& entry = entries_[index];
    if (entry.type != kTypeStream || !SameName(entry.name, name))
      continue;
    std::string content;
    // A stream of exactly 4096 bytes goes through the FAT, while one of 4095 goes through the mini
    // FAT.
    if (entry.size >= mini_cutoff_) {
      if (!ReadChain(entry.start, entry.size, &content, error))
        return std::nullopt;
      return content;
    }
    // Small streams live in the mini stream, in 64-byte sectors chained by the mini FAT.
    std::vector<std::uint32_t> sectors;
    // Rounded up: 100 bytes need 2 mini sectors.
    const std::size_t needed =
        static_cast<std::size_t>((entry.size + mini_sector_size_ - 1) / mini_sector_size_);
    if (entry.size == 0)
      return content;
    if (!Chain(mini_fat_, entry.start, needed, &sectors, error))
      return std::nullopt;
    for (std::uint32_t sector : sectors) {
      const std::size_t offset = static_cast<std::size_t>(sector) * mini_sector_size_;
      // Mini sector n sits at n * 64. One that starts past the mini stream fails, and one cut
      // short by its end appends what remains.
      if (offset >= mini_stream_.size()) {
        Fail(error, "mini sector beyond the mini stream");
        return std::nullopt;
      }
      content.append(mini_stream_, offset, mini_sector_size_);
    }
    if (content.size() < entry.size) {
      Fail(error, "stream shorter than its size");
      return std::nullopt;
    }
    content.resize(static_cast<std::size_t>(entry.size));
    return content;
  }
  // A missing stream gets its own message, without the damaged-file prefix.
  if (error)
    *error = "compound file has no stream of that name";
  return std::nullopt;
}

} // namespace veq::host::docx
