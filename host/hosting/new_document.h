// A new document to try the system on: one section with one paragraph per text given.
#pragma once

#include <string>
#include <vector>

namespace veq::host::hosting {

// The .docx bytes of a document with the paragraphs (UTF-8); no texts give one empty
// paragraph, as a new document in the word processor has.
std::string NewDocumentBytes(const std::vector<std::string>& paragraphs);

// Writes such a document to `path` (atomically). Refuses to replace an existing file. False
// with `error` set when it fails.
bool CreateNewDocument(const std::string& path, const std::vector<std::string>& paragraphs,
                       std::string* error);

} // namespace veq::host::hosting
