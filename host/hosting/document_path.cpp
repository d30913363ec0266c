/*
 * Screens a path before the word processor parses it, so a person hears what the file is.
 * CheckDocumentPath stats the path, then matches the file's first bytes against formats often
 * mistaken for a .docx. CheckNewDocumentName only checks the extension of a file about to be
 * created.
 */
#include "host/hosting/document_path.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace veq::host::hosting {

namespace {

// Formats people mistake for a .docx, by their first bytes.
struct Signature {
  std::string_view head;
  const char* name;
};
constexpr std::array<Signature, 6> kOtherFormats = {{
    {"%PDF-", "a PDF"},
    {"{\\rtf", "an RTF document"},
    {"\x89PNG", "a PNG picture"},
    {"\xFF\xD8\xFF", "a JPEG picture"},
    {"GIF8", "a GIF picture"},
    {"\x1F\x8B", "a gzip file"},
}};

} // namespace

bool CheckDocumentPath(const std::string& path, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The error_code form never throws; a failed stat leaves a status that the next test reports as
  // a missing file.
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) {
    *error = path + ": no such file";
    return false;
  }
  if (fs::is_directory(status)) {
    *error = path + " is a folder, not a .docx document";
    return false;
  }
  if (!fs::is_regular_file(status)) {
    *error = path + " is not a regular file, not a .docx document";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  char head[8] = {};
  in.read(head, sizeof head);
  // Only the bytes actually read count: a short file is matched on what it has, and one that
  // cannot be opened matches nothing and passes.
  const std::string_view read(head, static_cast<std::size_t>(in.gcount()));
  for (const Signature& format : kOtherFormats) {
    if (read.substr(0, format.head.size()) == format.head) {
      *error = path + " is " + format.name + ", not a .docx";
      return false;
    }
  }
  return true;
}

bool CheckNewDocumentName(const std::string& path, std::string* error) {
  std::string extension = std::filesystem::path(path).extension().string();
  // Lowercasing through unsigned char lets .DOCX and .Docx pass; a bare name such as .docx has no
  // extension and fails.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".docx")
    return true;
  *error = path + ": a new document is a .docx; name it so";
  return false;
}

} // namespace veq::host::hosting
