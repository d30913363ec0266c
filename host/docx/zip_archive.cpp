#include "host/docx/zip_archive.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <set>
#include <zip.h>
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

std::uint32_t Crc(const std::string& data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  std::size_t done = 0;
  while (done < data.size()) {
    uInt chunk = static_cast<uInt>(std::min<std::size_t>(data.size() - done, 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + done), chunk);
    done += chunk;
  }
  return static_cast<std::uint32_t>(crc);
}

std::string Deflate(const std::string& data) {
  z_stream stream{};
  // Raw deflate (no zlib header), as zip entries hold it.
  if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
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

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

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

std::optional<std::vector<ZipEntry>> ReadZip(const std::string& bytes, const ZipLimits& limits,
                                             std::string* error) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
  if (!source) {
    *error = "cannot read the file as a zip package";
    zip_error_fini(&zerr);
    return std::nullopt;
  }
  std::unique_ptr<zip_t, ZipCloser> archive(
      zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
  if (!archive) {
    zip_source_free(source);
    zip_error_fini(&zerr);
    *error = "not a zip package";
    return std::nullopt;
  }
  zip_error_fini(&zerr);

  std::vector<ZipEntry> entries;
  std::set<std::string> seen;
  std::uint64_t total = 0;
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive.get(), i, ZIP_FL_ENC_RAW, &st) != 0) {
      *error = "a zip entry cannot be read";
      return std::nullopt;
    }
    ZipEntry entry;
    entry.name = st.name ? st.name : "";
    if (!IsSafeEntryName(entry.name)) {
      *error = "unsafe entry name in the package: \"" + entry.name + "\"";
      return std::nullopt;
    }
    if (!seen.insert(entry.name).second) {
      *error = "the package holds the entry \"" + entry.name + "\" twice";
      return std::nullopt;
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      *error = "the package entry \"" + entry.name + "\" is encrypted";
      return std::nullopt;
    }
    if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) {
      *error = "the package entry \"" + entry.name + "\" uses an unsupported compression";
      return std::nullopt;
    }
    entry.method = static_cast<std::uint16_t>(st.comp_method);
    entry.crc = st.crc;
    if (st.valid & ZIP_STAT_MTIME) {
      // Keep the entry's own time so an untouched entry is written back as it was.
      std::time_t t = st.mtime;
      std::tm tm{};
      localtime_r(&t, &tm);
      if (tm.tm_year >= 80) {
        entry.dos_time =
            static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
        entry.dos_date = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) |
                                                    ((tm.tm_mon + 1) << 5) | tm.tm_mday);
      }
    }

    // The stored bytes, copied as they are when the entry is written back.
    {
      std::unique_ptr<zip_file_t, ZipFileCloser> file(
          zip_fopen_index(archive.get(), i, ZIP_FL_COMPRESSED));
      if (!file) {
        *error = "the package entry \"" + entry.name + "\" cannot be read";
        return std::nullopt;
      }
      entry.compressed.resize(st.comp_size);
      zip_int64_t got = zip_fread(file.get(), entry.compressed.data(), st.comp_size);
      if (got < 0 || static_cast<zip_uint64_t>(got) != st.comp_size) {
        *error = "the package entry \"" + entry.name + "\" is truncated";
        return std::nullopt;
      }
    }

    // The content, inflated in chunks and stopped as soon as a limit is passed: the declared
    // size is not trusted.
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), i, 0));
    if (!file) {
      *error = "the package entry \"" + entry.name + "\" cannot be read";
      return std::nullopt;
    }
    char buffer[65536];
    for (;;) {
      zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
      if (got < 0) {
        *error = "the package entry \"" + entry.name + "\" is damaged";
        return std::nullopt;
      }
      if (got == 0)
        break;
      entry.data.append(buffer, static_cast<std::size_t>(got));
      total += static_cast<std::uint64_t>(got);
      if (total > limits.max_total) {
        *error = "the package inflates past the size limit";
        return std::nullopt;
      }
      if (entry.data.size() > limits.ratio_floor &&
          entry.data.size() > limits.max_ratio * std::max<std::uint64_t>(st.comp_size, 1)) {
        *error = "the package entry \"" + entry.name + "\" inflates past its size limit";
        return std::nullopt;
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

ZipEntry MakeZipEntry(std::string name, std::string data) {
  ZipEntry entry;
  entry.name = std::move(name);
  entry.crc = Crc(data);
  std::string deflated = Deflate(data);
  if (!deflated.empty() && deflated.size() < data.size()) {
    entry.method = 8;
    entry.compressed = std::move(deflated);
  } else {
    entry.method = 0;
    entry.compressed = data;
  }
  entry.data = std::move(data);
  return entry;
}

std::string WriteZip(const std::vector<ZipEntry>& entries) {
  std::string out;
  std::string central;
  for (const ZipEntry& e : entries) {
    std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, 0);
    Put16(out, e.method);
    Put16(out, e.dos_time);
    Put16(out, e.dos_date);
    Put32(out, e.crc);
    Put32(out, static_cast<std::uint32_t>(e.compressed.size()));
    Put32(out, static_cast<std::uint32_t>(e.data.size()));
    Put16(out, static_cast<std::uint32_t>(e.name.size()));
    Put16(out, 0);
    out += e.name;
    out += e.compressed;

    Put32(central, 0x02014b50);
    Put16(central, 20);
    Put16(central, 20);
    Put16(central, 0);
    Put16(central, e.method);
    Put16(central, e.dos_time);
    Put16(central, e.dos_date);
    Put32(central, e.crc);
    Put32(central, static_cast<std::uint32_t>(e.compressed.size()));
    Put32(central, static_cast<std::uint32_t>(e.data.size()));
    Put16(central, static_cast<std::uint32_t>(e.name.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0);
    Put32(central, offset);
    central += e.name;
  }
  std::uint32_t central_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put32(out, static_cast<std::uint32_t>(central.size()));
  Put32(out, central_offset);
  Put16(out, 0);
  return out;
}

} // namespace veq::host::docx
