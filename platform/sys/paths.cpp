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
  // The system writes its folders with '\\' between them ("\图片\IMAGE_ABOUTDLG.gif"). A GBK
  // character's second byte may be that byte too, so the separators are turned only after the
  // text is UTF-8, where no character holds it.
  std::string native = IsAscii(ansi_path) ? ansi_path : text::AnsiToUtf8(ansi_path);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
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

std::string PathInFolder(const std::string& native_folder, const std::string& native_name) {
  if (native_folder.empty() || native_folder.back() == '/')
    return native_folder + native_name;
  return native_folder + "/" + native_name;
}

} // namespace veq::platform
