// Document protection and forms design as the settings part keeps them
// (w:documentProtection, w:formsDesign), written so the word processor honours them and read
// into the document model.
#pragma once

#include "host/document/document.h"
#include "host/docx/xml_tree.h"

#include <string>

namespace veq::host::docx {

// Protects: `type` is a ProtectionType 0..3; a non-empty password is stored as a salted
// legacy hash, an empty one protects without a password. Earlier hashes are dropped.
void WriteProtection(xmlDoc* settings, int type, const std::u16string& password);
// The w:documentProtection element; null when there is none.
xmlNode* ProtectionNode(xmlDoc* settings);
// True when `password` lifts the protection, or nothing (or no password) protects.
bool ProtectionPasswordMatches(xmlDoc* settings, const std::u16string& password);

void WriteFormsDesign(xmlDoc* settings, bool on);

// The protection and forms design `settings` (null: no settings part) give the model.
void ReadProtection(xmlDoc* settings, document::Document* model);

} // namespace veq::host::docx
