// Key and value names are GBK text compared without regard to the case of ASCII letters. The
// second byte of a GBK character may look like an ASCII letter or a backslash, so both the
// comparison and the splitting of paths step over whole characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veq::platform::registry_detail {

inline bool IsGbkLeadByte(unsigned char byte) {
  return byte >= 0x81 && byte <= 0xFE;
}

// The name with single-byte ASCII letters lowered; double-byte characters untouched.
inline std::string FoldName(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    auto byte = static_cast<unsigned char>(name[i]);
    if (IsGbkLeadByte(byte) && i + 1 < name.size()) {
      folded.push_back(name[i]);
      folded.push_back(name[++i]);
    } else if (byte >= 'A' && byte <= 'Z') {
      folded.push_back(static_cast<char>(byte - 'A' + 'a'));
    } else {
      folded.push_back(name[i]);
    }
  }
  return folded;
}

inline bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && FoldName(a) == FoldName(b);
}

// "A\B\C" -> {"A", "B", "C"}; empty parts (doubled or outer backslashes) are dropped.
inline std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  for (size_t i = 0; i < path.size(); ++i) {
    auto byte = static_cast<unsigned char>(path[i]);
    if (IsGbkLeadByte(byte) && i + 1 < path.size()) {
      current.push_back(path[i]);
      current.push_back(path[++i]);
    } else if (byte == '\\') {
      if (!current.empty())
        parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(path[i]);
    }
  }
  if (!current.empty())
    parts.push_back(std::move(current));
  return parts;
}

} // namespace veq::platform::registry_detail
