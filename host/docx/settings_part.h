// The main part's settings part (word/settings.xml): document-wide switches such as
// protection, forms design and document variables.
#pragma once

#include "host/docx/package.h"

#include <string>

namespace veq::host::docx {

// The settings part of `main_part`; null when there is none. `name` (when given) receives its
// part name.
xmlDoc* FindSettingsDoc(const Package& package, const std::string& main_part,
                        std::string* name = nullptr);
// The settings part of `main_part`, made with its relationship and content type when missing
// and `create`; null when missing and not `create`. `name` (when given) receives its part name.
xmlDoc* SettingsDoc(Package& package, const std::string& main_part, bool create,
                    std::string* name = nullptr);

// The child `local` of the settings root, added where the word processor's fixed order of
// settings wants it when missing.
xmlNode* EnsureSetting(xmlNode* root, const char* local);

} // namespace veq::host::docx
