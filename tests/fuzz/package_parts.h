// What the package fuzz targets share: their input is a .docx package as its parts (byte 0x01
// between them, each part's name on its first line), zipped as stored entries so the search
// changes the XML and not deflate streams; and their seeds, documents the host made.
#pragma once

#include "host/docx/docx_file.h"
#include "host/docx/package.h"
#include "host/docx/xml_tree.h"
#include "host/docx/zip_archive.h"
#include "host/hosting/new_document.h"
#include "tests/fuzz/fuzz_support.h"

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zlib.h>

namespace veq::fuzz {

inline constexpr char kPartSeparator = '\x01';

inline host::docx::ZipEntry StoredEntry(std::string name, std::string data) {
  host::docx::ZipEntry entry;
  entry.name = std::move(name);
  entry.method = 0;
  entry.crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  for (unsigned char c : entry.name) {
    if (c >= 0x80)
      entry.flags = 0x0800; // a UTF-8 name
  }
  entry.compressed = data;
  entry.size = data.size();
  entry.data = std::move(data);
  return entry;
}

// The zip of the parts in `input`; parts without a name are left out.
inline std::string ZipOfParts(std::string_view input) {
  std::vector<host::docx::ZipEntry> entries;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find(kPartSeparator, start);
    if (end == std::string_view::npos)
      end = input.size();
    const std::string_view part = input.substr(start, end - start);
    const std::size_t newline = part.find('\n');
    if (newline != std::string_view::npos && newline > 0)
      entries.push_back(
          StoredEntry(std::string(part.substr(0, newline)), std::string(part.substr(newline + 1))));
    start = end + 1;
  }
  return host::docx::WriteZip(entries);
}

// Named parts as one input.
inline std::string JoinParts(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string input;
  for (const auto& [name, content] : parts) {
    if (!input.empty())
      input += kPartSeparator;
    input += name + "\n" + content;
  }
  return input;
}

// A package's entries as an input.
inline std::string PartsOf(const std::string& zip) {
  std::string error;
  auto entries = host::docx::ReadZip(zip, host::docx::ZipLimits{}, &error);
  std::vector<std::pair<std::string, std::string>> parts;
  if (entries) {
    for (const host::docx::ZipEntry& entry : *entries)
      parts.emplace_back(entry.name, entry.data);
  }
  return JoinParts(parts);
}

// A new document with a seal placed inline and one floating, saved by the host.
inline std::string SealedDocument(const std::string& file_name) {
  const std::string path = SharedPlatform().path(file_name);
  std::ofstream(path, std::ios::binary)
      << host::hosting::NewDocumentBytes({"first paragraph", "second paragraph"});
  std::string error;
  {
    auto file = host::docx::DocxFile::Open(path, &error);
    if (!file)
      return {};
    host::docx::NewSeal seal;
    seal.cx = seal.cy = 4000;
    seal.entity = u"VEQSealEntity text";
    seal.fallback_png = "\x89PNG\r\n\x1a\n";
    file->InsertSeal(seal);
    seal.floating = true;
    seal.paragraph = 1;
    seal.left = 10;
    seal.top = 20;
    file->InsertSeal(seal);
    if (!file->Save(&error))
      return {};
  }
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The main part the package's relationships name (empty for none), unread.
inline std::string MainPartName(const host::docx::Package& package) {
  std::string main;
  for (const host::docx::Relationship& rel : package.RelationshipsOf("")) {
    if (rel.type == host::docx::rel::kOfficeDocument && !rel.external)
      main = rel.target;
  }
  return main;
}

// The main part as the host finds it, empty when the package has none it would open.
inline std::string MainPart(const host::docx::Package& package) {
  namespace docx = host::docx;
  const std::string main = MainPartName(package);
  xmlDoc* doc = main.empty() ? nullptr : package.Xml(main);
  if (!doc || !docx::IsElement(docx::RootElement(doc), docx::ns::kW, "document"))
    return {};
  return main;
}

} // namespace veq::fuzz
