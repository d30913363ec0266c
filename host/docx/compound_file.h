// A read-only reader of compound files ([MS-CFB]): the storage format of an ActiveX control's
// .bin part. Built for untrusted input: every offset is checked against the file, every
// sector chain is bounded and loops are refused, so a hostile file gives an error, never a
// crash or an endless walk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veq::host::docx {

class CompoundFile {
public:
  // True when `bytes` starts with the compound file signature.
  static bool HasSignature(std::string_view bytes);

  // Parses the header, the FAT, the directory and the mini FAT of `bytes` (which must outlive
  // the reader). On failure returns nothing and sets `error` to one line saying why.
  static std::optional<CompoundFile> Open(std::string_view bytes, std::string* error);

  // The names of the streams directly inside the root storage.
  std::vector<std::u16string> RootStreamNames() const;

  // The content of the stream `name` directly inside the root storage; names compare without
  // regard to case, as the format does. Nothing, with `error` set, when the stream is missing
  // or its sectors are damaged.
  std::optional<std::string> ReadRootStream(std::u16string_view name, std::string* error) const;

private:
  struct Entry {
    std::u16string name;
    std::uint8_t type = 0; // 1 storage, 2 stream, 5 root
    std::uint32_t left = 0, right = 0, child = 0;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
  };

  explicit CompoundFile(std::string_view bytes) : bytes_(bytes) {}

  bool ReadHeader(std::string* error);
  bool ReadFat(std::string* error);
  bool ReadDirectory(std::string* error);
  bool ReadMiniStream(std::string* error);
  // The sectors of the chain starting at `start` in `table`, at most `limit` of them.
  bool Chain(const std::vector<std::uint32_t>& table, std::uint32_t start, std::size_t limit,
             std::vector<std::uint32_t>* sectors, std::string* error) const;
  // The bytes of the regular sectors of a chain, cut to `size`.
  bool ReadChain(std::uint32_t start, std::uint64_t size, std::string* out,
                 std::string* error) const;
  std::string_view Sector(std::uint32_t index) const;
  std::size_t SectorCount() const;
  std::vector<std::uint32_t> ChildrenOf(std::uint32_t storage) const;

  std::string_view bytes_;
  std::uint32_t sector_size_ = 512;
  std::uint32_t mini_sector_size_ = 64;
  std::uint32_t mini_cutoff_ = 4096;
  std::uint32_t major_version_ = 3;
  std::uint32_t fat_sector_count_ = 0;
  std::uint32_t first_directory_ = 0;
  std::uint32_t first_mini_fat_ = 0;
  std::uint32_t mini_fat_sector_count_ = 0;
  std::uint32_t first_difat_ = 0;
  std::uint32_t difat_sector_count_ = 0;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> mini_fat_;
  std::vector<Entry> entries_;
  std::string mini_stream_;
};

} // namespace veq::host::docx
