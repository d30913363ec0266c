// Path forms: the system's ANSI paths and the file system's native ones.
#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"

#include <algorithm>

namespace veq::platform {

namespace {

// ASCII paths need no conversion, and so no Text facility.
bool IsAscii(const std::string& path) {
  return std::all_of(path.begin(), path.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::string NativePath(const std::string& ansi_path) {
  return IsAscii(ansi_path) ? ansi_path : text::AnsiToUtf8(ansi_path);
}

std::string AnsiPath(const std::string& native_path) {
  return IsAscii(native_path) ? native_path : text::Utf8ToAnsi(native_path);
}

std::string TempFilePath(const std::string& ansi_name) {
  // The temporary directory ends in its separator.
  return Current().files->TempDirectory() + NativePath(ansi_name);
}

std::string FolderOf(const std::string& native_path) {
  const std::size_t separator = native_path.rfind('/');
  return separator == std::string::npos ? std::string() : native_path.substr(0, separator);
}

} // namespace veq::platform
