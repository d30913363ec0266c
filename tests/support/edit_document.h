// Changing a saved document behind the system's back, as an editor elsewhere would.
#pragma once

#include "host/docx/zip_archive.h"
#include "tests/support/command_runner.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace veq::test {

// Replaces the first `from` in the document's main part (word/document.xml) with `to`.
inline void EditBody(const std::string& path, const std::string& from, const std::string& to) {
  std::string error;
  auto entries = host::docx::ReadZip(ReadFileBytes(path), {}, &error);
  ASSERT_TRUE(entries) << error;
  bool edited = false;
  for (host::docx::ZipEntry& entry : *entries) {
    if (entry.name != "word/document.xml")
      continue;
    std::string data = entry.data;
    const std::size_t at = data.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    entry = host::docx::MakeZipEntry(entry.name, data.replace(at, from.size(), to));
    edited = true;
  }
  ASSERT_TRUE(edited) << path << " has no main part";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << host::docx::WriteZip(*entries);
}

} // namespace veq::test
