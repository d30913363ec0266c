// Files of the data folder: whole reads, folders, and writes that are either complete or absent.
#pragma once

#include <string>

namespace veqserver {

bool ReadWholeFile(const std::string& path, std::string& bytes);
// A password or secret file: its content without one trailing line break.
bool ReadSecretFile(const std::string& path, std::string& secret, std::string& error);
// Creates the folder and its parents (mode 0700 for new ones).
bool MakeFolders(const std::string& path, std::string& error);
// Writes to a temporary file beside `path`, syncs it, renames it over `path` and syncs the
// folder, so a crash leaves either nothing or the whole file. Mode 0600.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error);

} // namespace veqserver
