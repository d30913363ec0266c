// What a path given as a document names, told before the word processor reads it, so that a
// person hears what the file is ("is a PDF, not a .docx") rather than why it failed to parse.
#pragma once

#include <string>

namespace veq::host::hosting {

// True when `path` names a regular file that may be a .docx; else false with a one-line
// `error` that names the path once and says what it is (missing, a folder, a PDF...).
bool CheckDocumentPath(const std::string& path, std::string* error);

// True when `path` is named as a .docx (the name ends in ".docx", in any case); else false with
// `error` set. For files the system is about to create.
bool CheckNewDocumentName(const std::string& path, std::string* error);

} // namespace veq::host::hosting
