// A small compound file writer for tests only: streams in the root storage, small ones in the
// mini stream, every structure at a fixed place so a test can damage it on purpose.
// Layout by sector: 0 the FAT, then the directory, the mini FAT, the mini stream, then each
// large stream in turn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veq::host::docx::testing {

// One stream of the root storage: its name goes into its directory entry as UTF-16, and its data
// decides where it lives. Empty data gets no sectors, data under 4096 bytes goes in the mini
// stream, and anything larger gets sectors of its own.
struct CfbStream {
  std::u16string name;
  std::string data;
};

// Writes the low `size` bytes of `value` at `at`, lowest byte first, over bytes that must already
// exist; 0x3E with size 2 gives 3E 00.
inline void PutLe(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// Ends every sector chain and mini chain, and is the start written for a stream that has no
// sectors.
inline constexpr std::uint32_t kCfbEnd = 0xFFFFFFFE;

inline std::string WriteCompoundFile(const std::vector<CfbStream>& streams, int version = 3) {
  // Version 4 uses 4096-byte sectors and any other value uses 512.
  const std::size_t ss = version == 4 ? 4096 : 512;
  auto sectors_for = [ss](std::size_t size) { return (size + ss - 1) / ss; };
  // A single FAT sector holds ss / 4 entries, so every sector of the file together must stay below
  // ss / 4 (128 for version 3).
  std::vector<std::uint32_t> fat(ss / 4, 0xFFFFFFFF);
  fat[0] = 0xFFFFFFFD;
  std::uint32_t next = 1;
  // Hands out `count` sectors right after the last ones given and links them in the FAT, so the
  // order of the calls below fixes the layout. From next = 1, chain(3) sets 1→2, 2→3 and 3→end,
  // returns 1 and leaves next at 4.
  auto chain = [&](std::size_t count) -> std::uint32_t {
    if (count == 0)
      return kCfbEnd;
    const std::uint32_t start = next;
    for (std::size_t i = 0; i < count; ++i, ++next)
      fat[next] = i + 1 == count ? kCfbEnd : next + 1;
    return start;
  };

  std::string mini_stream;
  std::vector<std::uint32_t> mini_fat;
  std::vector<std::uint32_t> starts;
  std::vector<const CfbStream*> large;
  for (const CfbStream& stream : streams) {
    // Streams of 4096 bytes or more (the cutoff written at header offset 56) get their sectors
    // after the mini stream; empty streams get none and start at kCfbEnd.
    if (stream.data.size() >= 4096 || stream.data.empty()) {
      starts.push_back(kCfbEnd);
      if (!stream.data.empty())
        large.push_back(&stream);
      continue;
    }
    // The mini stream is always padded to a multiple of 64 bytes, so this is the index of its next
    // free 64-byte mini sector.
    const std::uint32_t first = static_cast<std::uint32_t>(mini_stream.size() / 64);
    const std::size_t count = (stream.data.size() + 63) / 64;
    for (std::size_t i = 0; i < count; ++i)
      mini_fat.push_back(i + 1 == count ? kCfbEnd : first + static_cast<std::uint32_t>(i) + 1);
    mini_stream += stream.data;
    // Pads to the next 64 bytes: a 100-byte stream takes mini sectors first and first+1 and leaves
    // the mini stream at 128 bytes.
    mini_stream.resize(mini_stream.size() + (64 - mini_stream.size() % 64) % 64, '\0');
    starts.push_back(first);
  }

  // The root plus one 128-byte entry per stream; three streams need 512 bytes, which is one sector
  // in version 3.
  const std::uint32_t directory = chain(sectors_for((streams.size() + 1) * 128));
  const std::size_t mini_fat_sectors = sectors_for(mini_fat.size() * 4);
  const std::uint32_t mini_fat_start = chain(mini_fat_sectors);
  const std::uint32_t mini_stream_start = chain(sectors_for(mini_stream.size()));
  // `l` walks `large` in the order it was filled, which is the order of `streams`, so each large
  // stream gets its own chain.
  for (std::size_t i = 0, l = 0; i < streams.size(); ++i) {
    if (streams[i].data.size() >= 4096)
      starts[i] = chain(sectors_for(large[l++]->data.size()));
  }

  // One sector's worth of header comes before sector 0, then `next` sectors follow. One 100-byte
  // stream in version 3 gives 512 × 5 = 2560 bytes, and every byte not written below stays zero.
  std::string file(ss * (next + 1), '\0');
  const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  for (int i = 0; i < 8; ++i)
    file[static_cast<std::size_t>(i)] = static_cast<char>(signature[i]);
  PutLe(file, 24, 0x3E, 2);
  PutLe(file, 26, static_cast<std::uint64_t>(version), 2);
  PutLe(file, 28, 0xFFFE, 2);
  // The sector size as a power of two: 2^9 = 512 and 2^12 = 4096.
  PutLe(file, 30, version == 4 ? 12 : 9, 2);
  // 2^6 = 64, the mini sector size used above.
  PutLe(file, 32, 6, 2);
  PutLe(file, 44, 1, 4);
  PutLe(file, 48, directory, 4);
  PutLe(file, 56, 4096, 4);
  PutLe(file, 60, mini_fat_start, 4);
  PutLe(file, 64, mini_fat_sectors, 4);
  PutLe(file, 68, kCfbEnd, 4);
  // The header's FAT sector slots: the first names sector 0, and the rest take the same value that
  // unused FAT entries start with.
  for (std::size_t i = 0; i < 109; ++i)
    PutLe(file, 76 + 4 * i, i == 0 ? 0 : 0xFFFFFFFF, 4);
  // Sector n starts after the header block, so sector 0 of version 3 is at byte 512.
  auto sector_at = [ss](std::uint32_t index) { return (index + 1) * ss; };
  for (std::size_t i = 0; i < fat.size(); ++i)
    PutLe(file, sector_at(0) + 4 * i, fat[i], 4);
  for (std::size_t i = 0; i < mini_fat.size(); ++i)
    PutLe(file, sector_at(mini_fat_start) + 4 * i, mini_fat[i], 4);
  for (std::size_t i = mini_fat.size(); i < mini_fat_sectors * ss / 4; ++i)
    PutLe(file, sector_at(mini_fat_start) + 4 * i, 0xFFFFFFFF, 4);
  // With no small stream the start is kCfbEnd, which names no sector, so nothing is copied.
  if (!mini_stream.empty())
    file.replace(sector_at(mini_stream_start), mini_stream.size(), mini_stream);

  // Directory: the root, then the streams linked one to the next through their right links.
  auto entry = [&](std::size_t index, const std::u16string& name, int type, std::uint32_t child,
                   std::uint32_t right, std::uint32_t start, std::uint64_t size) {
    const std::size_t at = sector_at(directory) + 128 * index;
    for (std::size_t c = 0; c < name.size(); ++c)
      PutLe(file, at + 2 * c, name[c], 2);
    // The name's length in bytes, with its terminating zero: "Root Entry" gives 22.
    PutLe(file, at + 64, (name.size() + 1) * 2, 2);
    file[at + 66] = static_cast<char>(type);
    file[at + 67] = 1;
    PutLe(file, at + 68, 0xFFFFFFFF, 4);
    PutLe(file, at + 72, right, 4);
    PutLe(file, at + 76, child, 4);
    PutLe(file, at + 116, start, 4);
    PutLe(file, at + 120, size, 8);
  };
  // The root's child is entry 1 whenever any stream exists; its start and size are those of the
  // padded mini stream.
  entry(0, u"Root Entry", 5, streams.empty() ? 0xFFFFFFFF : 1, 0xFFFFFFFF,
        mini_stream.empty() ? kCfbEnd : mini_stream_start, mini_stream.size());
  for (std::size_t i = 0; i < streams.size(); ++i) {
    entry(i + 1, streams[i].name, 2, 0xFFFFFFFF,
          i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : 0xFFFFFFFF, starts[i],
          streams[i].data.size());
  }
  // Finds the large stream's position in `streams` by address, to look up the start that chain()
  // gave it.
  for (std::size_t i = 0; i < large.size(); ++i) {
    std::size_t index = 0;
    while (&streams[index] != large[i])
      ++index;
    file.replace(sector_at(starts[index]), large[i]->data.size(), large[i]->data);
  }
  return file;
}

} // namespace veq::host::docx::testing
