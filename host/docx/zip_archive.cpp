#include "host/docx/zip_archive.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <libdeflate.h>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <zlib.h>

namespace veq::host::docx {
namespace {

void Put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

std::uint32_t Crc(std::string_view data) {
  return libdeflate_crc32(0, data.data(), data.size());
}

// An entry up to this size is inflated in one call into a buffer of its declared size, on the
// caller's thread: the whole-buffer inflater takes about half the time of the streaming one and
// its checksum a fraction. A larger entry is inflated in chunks, so reading it takes the memory
// of a chunk.
constexpr std::uint64_t kWholeInflateMax = std::uint64_t{4} << 16;

// The raw deflate stream `data` inflated into `out` (room for `size` bytes), when it inflates to
// exactly `size` bytes (at most kWholeInflateMax). False for anything else: a stream that is
// damaged, ends short or runs long is left to the streaming inflater, which says what is wrong.
bool InflateExactly(std::string_view data, std::uint64_t size, char* out) {
  if (size > kWholeInflateMax)
    return false;
  struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  const std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
      libdeflate_alloc_decompressor());
  // No room for the actual size: the stream must fill the buffer exactly.
  return decompressor && libdeflate_deflate_decompress(decompressor.get(), data.data(), data.size(),
                                                       out, static_cast<std::size_t>(size),
                                                       nullptr) == LIBDEFLATE_SUCCESS;
}

// Parts written piece by piece are the large ones, serialised again on every save: fast
// deflate, whose output is a few percent larger than the default level's for a part that is
// mostly text. Whole new entries (pictures, small parts) keep the default level.
constexpr int kStreamedDeflateLevel = Z_BEST_SPEED;
constexpr int kDeflateLevel = 6;

std::string Deflate(const std::string& data) {
  z_stream stream{};
  // Raw deflate (no zlib header), as zip entries hold it.
  if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return {};
  std::string out;
  out.resize(deflateBound(&stream, data.size()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Content kept beside the deflated bytes of a written entry: enough for any part that might
// not shrink (small ones), far below the parts worth streaming.
constexpr std::size_t kKeptContentLimit = 64 * 1024;

} // namespace

bool IsSafeEntryName(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos)
    return false;
  if (name[0] == '/' || name[0] == '\\')
    return false;
  if (name.size() > 1 && name[1] == ':')
    return false; // a drive letter
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos)
      end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2)
      return false;
    start = end + 1;
  }
  return true;
}

// The central directory is the truth: a local header may differ in what does not matter to the
// content (times, version, extra fields), never in name, method, sizes or checksum.
namespace {

std::uint32_t Get16(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8);
}
std::uint32_t Get32(const std::string& b, std::size_t at) {
  return Get16(b, at) | (Get16(b, at + 2) << 16);
}
std::uint64_t Get64(const std::string& b, std::size_t at) {
  return Get32(b, at) | (static_cast<std::uint64_t>(Get32(b, at + 4)) << 32);
}

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
constexpr std::uint16_t kFlagUtf8Name = 0x0800;

struct Directory {
  std::uint64_t count = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t end = 0; // where the directory must stop: the first end record
};

// The end record nearest the end whose directory fits before it. Bytes after it are tolerated
// up to the longest comment a zip may carry, as unzip does.
bool FindDirectory(const std::string& bytes, Directory* dir) {
  if (bytes.size() < 22)
    return false;
  const std::size_t lowest = bytes.size() > 22 + 0xFFFF ? bytes.size() - 22 - 0xFFFF : 0;
  for (std::size_t at = bytes.size() - 22 + 1; at-- > lowest;) {
    if (Get32(bytes, at) != kEndSignature)
      continue;
    Directory found;
    found.count = Get16(bytes, at + 10);
    found.size = Get32(bytes, at + 12);
    found.offset = Get32(bytes, at + 16);
    found.end = at;
    if (at >= 20 && Get32(bytes, at - 20) == kZip64LocatorSignature) {
      const std::uint64_t record = Get64(bytes, at - 20 + 8);
      if (record > at - 20 || at - 20 - record < 56 || Get32(bytes, record) != kZip64EndSignature)
        continue;
      found.count = Get64(bytes, record + 32);
      found.size = Get64(bytes, record + 40);
      found.offset = Get64(bytes, record + 48);
      found.end = record;
    }
    if (found.offset > found.end || found.size > found.end - found.offset)
      continue;
    *dir = found;
    return true;
  }
  return false;
}

// Inflates raw deflate data in chunks, stopping as soon as `room` bytes are passed.
enum class InflateResult { kOk, kDamaged, kTooLarge, kStopped };
template <class Take>
InflateResult InflateLimited(const char* data, std::size_t size, std::uint64_t room, Take&& take) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK)
    return InflateResult::kDamaged;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  stream.avail_in = static_cast<uInt>(size);
  char buffer[65536];
  std::uint64_t total = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    rc = inflate(&stream, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END)
      break;
    const std::size_t got = sizeof buffer - stream.avail_out;
    if (total + got > room) {
      inflateEnd(&stream);
      return InflateResult::kTooLarge;
    }
    total += got;
    if (got > 0 && !take(buffer, got)) {
      inflateEnd(&stream);
      return InflateResult::kStopped;
    }
    if (rc == Z_OK && got == 0 && stream.avail_in == 0)
      break; // input ended before the stream did
  }
  inflateEnd(&stream);
  return rc == Z_STREAM_END ? InflateResult::kOk : InflateResult::kDamaged;
}

} // namespace

std::optional<std::vector<ZipEntryPlace>> ReadZipDirectory(const std::string& bytes,
                                                           std::string* error) {
  Directory dir;
  if (!FindDirectory(bytes, &dir)) {
    *error = "not a zip package";
    return std::nullopt;
  }
  // Each central record takes at least 46 bytes: a count beyond that is a lie.
  if (dir.count > dir.size / 46) {
    *error = "not a zip package (its directory is damaged)";
    return std::nullopt;
  }
  std::vector<ZipEntryPlace> places;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans; // where each entry's bytes lie
  std::set<std::string> seen;
  std::size_t at = static_cast<std::size_t>(dir.offset);
  const std::size_t directory_end = static_cast<std::size_t>(dir.offset + dir.size);
  for (std::uint64_t i = 0; i < dir.count; ++i) {
    if (directory_end - at < 46 || Get32(bytes, at) != kCentralSignature) {
      *error = "not a zip package (its directory is damaged)";
      return std::nullopt;
    }
    const std::size_t name_length = Get16(bytes, at + 28);
    const std::size_t extra_length = Get16(bytes, at + 30);
    const std::size_t comment_length = Get16(bytes, at + 32);
    if (directory_end - at - 46 < name_length + extra_length + comment_length) {
      *error = "not a zip package (its directory is damaged)";
      return std::nullopt;
    }
    ZipEntryPlace place;
    ZipEntry& entry = place.header;
    entry.flags = static_cast<std::uint16_t>(Get16(bytes, at + 8));
    entry.method = static_cast<std::uint16_t>(Get16(bytes, at + 10));
    entry.dos_time = static_cast<std::uint16_t>(Get16(bytes, at + 12));
    entry.dos_date = static_cast<std::uint16_t>(Get16(bytes, at + 14));
    entry.crc = Get32(bytes, at + 16);
    std::uint64_t compressed_size = Get32(bytes, at + 20);
    std::uint64_t size = Get32(bytes, at + 24);
    std::uint64_t local = Get32(bytes, at + 42);
    entry.name = bytes.substr(at + 46, name_length);
    // Zip64 sizes and offset replace, in this order, the fields that are all ones.
    for (std::size_t x = at + 46 + name_length, x_end = x + extra_length; x + 4 <= x_end;) {
      const std::uint32_t id = Get16(bytes, x);
      const std::size_t length = Get16(bytes, x + 2);
      if (x_end - x - 4 < length)
        break;
      if (id == 0x0001) {
        std::size_t field = x + 4;
        const std::size_t field_end = field + length;
        for (std::uint64_t* value : {&size, &compressed_size, &local}) {
          if (*value == 0xFFFFFFFF && field_end - field >= 8) {
            *value = Get64(bytes, field);
            field += 8;
          }
        }
      }
      x += 4 + length;
    }
    at += 46 + name_length + extra_length + comment_length;

    const std::string quoted = "\"" + entry.name + "\"";
    if (!IsSafeEntryName(entry.name)) {
      *error = "unsafe entry name in the package: " + quoted;
      return std::nullopt;
    }
    if (!seen.insert(entry.name).second) {
      *error = "the package holds the entry " + quoted + " twice";
      return std::nullopt;
    }
    if (entry.flags & kFlagEncrypted) {
      *error = "the package entry " + quoted + " is encrypted";
      return std::nullopt;
    }
    if (entry.method != 0 && entry.method != 8) {
      *error = "the package entry " + quoted + " uses an unsupported compression";
      return std::nullopt;
    }

    // The local header must name the same entry with the same method; its sizes and checksum
    // must agree unless they follow the data.
    const std::string disagrees =
        "the package entry " + quoted + " has a local header that disagrees with the directory";
    if (local > dir.offset || dir.offset - local < 30 || Get32(bytes, local) != kLocalSignature) {
      *error = disagrees;
      return std::nullopt;
    }
    const std::uint32_t local_flags = Get16(bytes, local + 6);
    const std::size_t local_name_length = Get16(bytes, local + 26);
    const std::uint64_t data_start = local + 30 + local_name_length + Get16(bytes, local + 28);
    if (data_start > dir.offset || bytes.compare(local + 30, local_name_length, entry.name) != 0 ||
        local_name_length != entry.name.size() || Get16(bytes, local + 8) != entry.method) {
      *error = disagrees;
      return std::nullopt;
    }
    if (!(local_flags & kFlagDataDescriptor)) {
      const std::uint32_t local_compressed = Get32(bytes, local + 18);
      const std::uint32_t local_size = Get32(bytes, local + 22);
      if (Get32(bytes, local + 14) != entry.crc ||
          (local_compressed != 0xFFFFFFFF && local_compressed != compressed_size) ||
          (local_size != 0xFFFFFFFF && local_size != size)) {
        *error = disagrees;
        return std::nullopt;
      }
    }
    if (compressed_size > dir.offset - data_start) {
      *error = "the package entry " + quoted + " is truncated";
      return std::nullopt;
    }
    spans.emplace_back(local, data_start + compressed_size);
    place.data_start = data_start;
    place.compressed_size = compressed_size;
    place.size = size;
    places.push_back(std::move(place));
  }
  // Entries that share bytes are a trick, never a real package.
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) {
      *error = "not a zip package (its entries overlap)";
      return std::nullopt;
    }
  }
  return places;
}

ZipRoom RoomOfEntry(const ZipEntryPlace& place, std::uint64_t inflated_before,
                    const ZipLimits& limits) {
  ZipRoom room;
  room.bytes = limits.max_total - std::min(inflated_before, limits.max_total);
  const std::uint64_t ratio_room = std::max(
      limits.ratio_floor, limits.max_ratio * std::max<std::uint64_t>(place.compressed_size, 1));
  room.ratio_bound = ratio_room < room.bytes;
  room.bytes = std::min(room.bytes, ratio_room);
  return room;
}

bool InflateZipEntry(const std::string& bytes, const ZipEntryPlace& place, const ZipRoom& room,
                     const std::function<bool(std::string_view)>& piece, std::string* error) {
  const std::string quoted = "\"" + place.header.name + "\"";
  const char* data = bytes.data() + place.data_start;
  std::uint64_t got = 0;
  std::uint32_t crc = 0;
  auto take = [&](const char* chunk, std::size_t size) {
    got += size;
    crc = libdeflate_crc32(crc, chunk, size);
    return piece(std::string_view(chunk, size));
  };
  // The content, inflated in chunks and stopped as soon as a limit is passed: the declared
  // size is not trusted.
  if (place.header.method == 0) {
    if (place.compressed_size > room.bytes) {
      *error = "the package inflates past the size limit";
      return false;
    }
    for (std::uint64_t done = 0; done < place.compressed_size;) {
      const std::size_t chunk =
          static_cast<std::size_t>(std::min<std::uint64_t>(place.compressed_size - done, 1 << 16));
      if (!take(data + done, chunk))
        return false;
      done += chunk;
    }
  } else {
    const std::string_view compressed(data, static_cast<std::size_t>(place.compressed_size));
    if (place.size <= std::min(room.bytes, kWholeInflateMax)) {
      // Not cleared first: every byte is written or the buffer is not used.
      const std::unique_ptr<char[]> whole(new char[static_cast<std::size_t>(place.size)]);
      const std::string_view inflated(whole.get(), static_cast<std::size_t>(place.size));
      if (InflateExactly(compressed, place.size, whole.get()) && Crc(inflated) == place.header.crc)
        return piece(inflated);
    }
    switch (InflateLimited(compressed.data(), compressed.size(), room.bytes, take)) {
    case InflateResult::kOk:
      break;
    case InflateResult::kStopped:
      return false;
    case InflateResult::kDamaged:
      *error = "the package entry " + quoted + " is damaged";
      return false;
    case InflateResult::kTooLarge:
      *error = room.ratio_bound ? "the package entry " + quoted + " inflates past its size limit"
                                : std::string("the package inflates past the size limit");
      return false;
    }
  }
  if (got != place.size || crc != place.header.crc) {
    *error = "the package entry " + quoted + " is damaged (its size or checksum is wrong)";
    return false;
  }
  return true;
}

bool InflateZipEntryAhead(const std::string& bytes, const ZipEntryPlace& place, const ZipRoom& room,
                          const std::function<bool(std::string_view)>& piece, std::string* error) {
  // A small entry is inflated in line: a thread started and waited for costs more than it
  // saves, and on a busy machine each wait for it can cost a time slice.
  if (place.size <= kWholeInflateMax)
    return InflateZipEntry(bytes, place, room, piece, error);
  constexpr std::size_t kAhead = 8; // pieces inflated and not taken yet, at most
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> pieces;
  bool done = false, inflated = false, cancelled = false;
  std::string why;
  std::thread inflater([&] {
    std::string failure;
    const bool ok = InflateZipEntry(
        bytes, place, room,
        [&](std::string_view chunk) {
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait(lock, [&] { return pieces.size() < kAhead || cancelled; });
          if (cancelled)
            return false;
          pieces.emplace_back(chunk);
          changed.notify_all();
          return true;
        },
        &failure);
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    inflated = ok;
    why = std::move(failure);
    changed.notify_all();
  });
  // The inflater is stopped and waited for however this ends, a throwing `piece` included.
  struct Join {
    std::thread& thread;
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& cancelled;
    ~Join() {
      {
        std::lock_guard<std::mutex> lock(mutex);
        cancelled = true;
      }
      changed.notify_all();
      thread.join();
    }
  };
  bool taken = true;
  {
    Join join{inflater, mutex, changed, cancelled};
    for (;;) {
      std::string chunk;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !pieces.empty() || done; });
        if (pieces.empty())
          break;
        chunk = std::move(pieces.front());
        pieces.pop_front();
        changed.notify_all();
      }
      if (!piece(chunk)) {
        taken = false;
        break;
      }
    }
  }
  if (!taken)
    return false;
  if (!inflated)
    *error = why;
  return inflated;
}

std::optional<std::vector<ZipEntry>> ReadZip(const std::string& bytes, const ZipLimits& limits,
                                             std::string* error, ZipContentSink* sink) {
  auto places = ReadZipDirectory(bytes, error);
  if (!places)
    return std::nullopt;
  std::vector<ZipEntry> entries;
  std::uint64_t total = 0;
  for (ZipEntryPlace& place : *places) {
    ZipEntry entry = place.header;
    entry.compressed = bytes.substr(static_cast<std::size_t>(place.data_start),
                                    static_cast<std::size_t>(place.compressed_size));
    const ZipRoom room = RoomOfEntry(place, total, limits);
    if (sink && sink->Defers(entry.name)) {
      // Only what it declares is judged now, as for a package read later.
      if (place.size > room.bytes) {
        *error = room.ratio_bound
                     ? "the package entry \"" + entry.name + "\" inflates past its size limit"
                     : std::string("the package inflates past the size limit");
        return std::nullopt;
      }
      entry.size = place.size;
      total += entry.size;
      entries.push_back(std::move(entry));
      continue;
    }
    // A content the sink takes goes there piece by piece, checked all the same.
    const bool streamed = sink && sink->Wants(entry.name);
    if (!streamed) // the declared size, within the room, spares the copies of a growing string
      entry.data.reserve(static_cast<std::size_t>(std::min(place.size, room.bytes)));
    auto take = [&](std::string_view chunk) {
      if (streamed)
        sink->Write(chunk.data(), chunk.size());
      else
        entry.data.append(chunk);
      return true;
    };
    if (!InflateZipEntry(bytes, place, room, take, error))
      return std::nullopt;
    entry.size = place.size; // what inflating found, checked against the declared size
    total += entry.size;
    if (streamed)
      sink->End();
    entries.push_back(std::move(entry));
  }
  return entries;
}

ZipEntry MakeZipEntry(std::string name, std::string data) {
  ZipEntry entry;
  entry.name = std::move(name);
  if (std::any_of(entry.name.begin(), entry.name.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    entry.flags = kFlagUtf8Name;
  entry.crc = Crc(data);
  std::string deflated = Deflate(data);
  if (!deflated.empty() && deflated.size() < data.size()) {
    entry.method = 8;
    entry.compressed = std::move(deflated);
  } else {
    entry.method = 0;
    entry.compressed = data;
  }
  entry.size = data.size();
  entry.data = std::move(data);
  return entry;
}

struct ZipEntryWriter::Deflater {
  z_stream stream{};
  std::uint32_t crc = 0;
};

ZipEntryWriter::ZipEntryWriter(std::string name) : deflater_(std::make_unique<Deflater>()) {
  entry_.name = std::move(name);
  if (std::any_of(entry_.name.begin(), entry_.name.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    entry_.flags = kFlagUtf8Name;
  // Only memory can be lacking here, as for any other allocation.
  if (deflateInit2(&deflater_->stream, kStreamedDeflateLevel, Z_DEFLATED, -15, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
}

ZipEntryWriter::~ZipEntryWriter() {
  deflateEnd(&deflater_->stream);
}

void ZipEntryWriter::Write(const char* bytes, std::size_t size) {
  while (size > 0) {
    const uInt chunk = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    deflater_->crc = libdeflate_crc32(deflater_->crc, bytes, chunk);
    entry_.size += chunk;
    if (keep_data_) {
      entry_.data.append(bytes, chunk);
      if (entry_.data.size() > kKeptContentLimit) {
        keep_data_ = false;
        std::string().swap(entry_.data);
      }
    }
    z_stream& stream = deflater_->stream;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
    stream.avail_in = chunk;
    while (stream.avail_in > 0) {
      char out[65536];
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = sizeof out;
      deflate(&stream, Z_NO_FLUSH);
      entry_.compressed.append(out, sizeof out - stream.avail_out);
    }
    bytes += chunk;
    size -= chunk;
  }
}

ZipEntry ZipEntryWriter::Finish() {
  z_stream& stream = deflater_->stream;
  // A valid stream only ever answers Z_OK (more to come) or Z_STREAM_END here.
  for (int rc = Z_OK; rc == Z_OK;) {
    char out[65536];
    stream.next_in = nullptr;
    stream.avail_in = 0;
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = sizeof out;
    rc = deflate(&stream, Z_FINISH);
    entry_.compressed.append(out, sizeof out - stream.avail_out);
  }
  entry_.crc = static_cast<std::uint32_t>(deflater_->crc);
  // As MakeZipEntry: stored when deflate does not shrink what is still at hand.
  if (keep_data_ && entry_.compressed.size() >= entry_.data.size()) {
    entry_.method = 0;
    entry_.compressed = entry_.data;
  } else {
    entry_.method = 8;
  }
  return std::move(entry_);
}

std::optional<std::string> EntryContent(const ZipEntry& entry) {
  if (!entry.data.empty() || entry.size == 0)
    return entry.data;
  std::string data;
  auto append = [&data](const char* bytes, std::size_t size) {
    data.append(bytes, size);
    return true;
  };
  if (entry.method == 0) {
    data = entry.compressed;
  } else if (entry.size <= kWholeInflateMax) {
    data.resize(static_cast<std::size_t>(entry.size));
    if (!InflateExactly(entry.compressed, entry.size, data.data()))
      return std::nullopt;
  } else {
    data.reserve(static_cast<std::size_t>(entry.size));
    if (InflateLimited(entry.compressed.data(), entry.compressed.size(), entry.size, append) !=
        InflateResult::kOk)
      return std::nullopt;
  }
  if (data.size() != entry.size || Crc(data) != entry.crc)
    return std::nullopt;
  return data;
}

std::string WriteZip(const std::vector<ZipEntry>& entries) {
  constexpr std::uint64_t kMax32 = 0xFFFFFFFF;
  auto put64 = [](std::string& out, std::uint64_t v) {
    Put32(out, static_cast<std::uint32_t>(v));
    Put32(out, static_cast<std::uint32_t>(v >> 32));
  };
  auto field32 = [](std::uint64_t v) {
    return v >= kMax32 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
  };
  std::string out;
  std::string central;
  bool any_zip64 = entries.size() >= 0xFFFF;
  for (const ZipEntry& e : entries) {
    const std::uint64_t offset = out.size();
    const std::uint64_t csize = e.compressed.size();
    const std::uint64_t size = e.data.empty() ? e.size : e.data.size();
    const auto flags =
        static_cast<std::uint16_t>(e.flags & ~(kFlagEncrypted | kFlagDataDescriptor));
    const bool sizes64 = csize >= kMax32 || size >= kMax32;
    std::string local_extra;
    if (sizes64) {
      Put16(local_extra, 0x0001);
      Put16(local_extra, 16);
      put64(local_extra, size);
      put64(local_extra, csize);
    }
    const std::uint16_t version = sizes64 || offset >= kMax32 ? 45 : 20;
    Put32(out, kLocalSignature);
    Put16(out, version);
    Put16(out, flags);
    Put16(out, e.method);
    Put16(out, e.dos_time);
    Put16(out, e.dos_date);
    Put32(out, e.crc);
    Put32(out, field32(sizes64 ? kMax32 : csize));
    Put32(out, field32(sizes64 ? kMax32 : size));
    Put16(out, static_cast<std::uint32_t>(e.name.size()));
    Put16(out, static_cast<std::uint32_t>(local_extra.size()));
    out += e.name;
    out += local_extra;
    out += e.compressed;

    std::string central_extra;
    if (sizes64 || offset >= kMax32) {
      any_zip64 = true;
      std::string values;
      if (size >= kMax32)
        put64(values, size);
      if (csize >= kMax32)
        put64(values, csize);
      if (offset >= kMax32)
        put64(values, offset);
      Put16(central_extra, 0x0001);
      Put16(central_extra, static_cast<std::uint32_t>(values.size()));
      central_extra += values;
    }
    Put32(central, kCentralSignature);
    Put16(central, version);
    Put16(central, version);
    Put16(central, flags);
    Put16(central, e.method);
    Put16(central, e.dos_time);
    Put16(central, e.dos_date);
    Put32(central, e.crc);
    Put32(central, field32(csize));
    Put32(central, field32(size));
    Put16(central, static_cast<std::uint32_t>(e.name.size()));
    Put16(central, static_cast<std::uint32_t>(central_extra.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0);
    Put32(central, field32(offset));
    central += e.name;
    central += central_extra;
  }
  const std::uint64_t central_offset = out.size();
  out += central;
  if (any_zip64 || central_offset >= kMax32 || central.size() >= kMax32) {
    const std::uint64_t record = out.size();
    Put32(out, kZip64EndSignature);
    put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    put64(out, entries.size());
    put64(out, entries.size());
    put64(out, central.size());
    put64(out, central_offset);
    Put32(out, kZip64LocatorSignature);
    Put32(out, 0);
    put64(out, record);
    Put32(out, 1);
  }
  const std::uint32_t count16 =
      entries.size() >= 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(entries.size());
  Put32(out, kEndSignature);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, count16);
  Put16(out, count16);
  Put32(out, field32(central.size()));
  Put32(out, field32(central_offset));
  Put16(out, 0);
  return out;
}

} // namespace veq::host::docx
