// The binding scope of a seal as the digest reads it: which kind of part of the document the
// seal covers, and the chosen items.
#pragma once

#include <string>
#include <vector>

namespace veq::word {

enum class ScopeKind {
  kWholeDocument = 0, // "All|"
  kSections = 1,      // chosen sections, and the first section's headers and footers
  kTextControls = 2,  // chosen form text controls and form fields
};

struct BindingScope {
  ScopeKind kind = ScopeKind::kTextControls;
  std::vector<std::string> items; // ANSI, in the order of the scope text
};

// Reads a scope text (ANSI). Texts starting with "All" are the whole document; texts starting
// with a section, header or footer item choose sections; anything else (an empty text too)
// names text controls. Items are split at "|" with empty ones dropped.
BindingScope ReadBindingScope(const std::string& scope_text);

// The ANSI prefixes of the section, header and footer items.
const std::string& SectionItemPrefix(); // "文件节 " (7 bytes)
const std::string& HeaderItem();        // "页眉 " (5 bytes)
const std::string& FooterItem();        // "页脚 " (5 bytes)

} // namespace veq::word
