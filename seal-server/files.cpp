/*
 * Wraps POSIX calls for the data folder: reads of whole files, secret files trimmed of one line
 * ending, creation of nested folders, and writes that go through a temporary file and a rename.
 * Failures come back as false with a message. Where a system call failed, SystemError adds
 * strerror(errno) to that message, so errno must still hold that call's value when SystemError
 * runs.
 */
#include "seal-server/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace veqserver {
namespace {

std::string SystemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// write may take fewer bytes than asked, so the loop resumes at `done`. A result of 0 counts as
// failure so the loop cannot spin without progress.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// "data/a.db" gives "data", "/a.db" gives "/", and "a.db" gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bytes.clear();
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR)
      continue;
    // A read error ends the loop through the check below but makes the result false. A result of 0
    // is the end of the file.
    if (n < 0)
      ok = false;
    if (n <= 0)
      break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

bool ReadSecretFile(const std::string& path, std::string& secret, std::string& error) {
  if (!ReadWholeFile(path, secret)) {
    error = SystemError("cannot read " + path);
    return false;
  }
  // The newline is stripped before the carriage return, so "pw\r\n" and "pw\n" both become "pw".
  // Only one line break is removed.
  if (!secret.empty() && secret.back() == '\n')
    secret.pop_back();
  if (!secret.empty() && secret.back() == '\r')
    secret.pop_back();
  if (secret.empty()) {
    error = path + " is empty";
    return false;
  }
  return true;
}

bool MakeFolders(const std::string& path, std::string& error) {
  // `at` stops at each '/' and at the end, so "a/b" creates "a" and then "a/b". Starting at 1
  // avoids an empty prefix when the path begins with '/'.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/')
      continue;
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      error = SystemError("cannot create " + part);
      return false;
    }
  }
  return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error) {
  const std::string folder = FolderOf(path);
  // The temporary file sits in the same folder as the target so the rename stays within one
  // filesystem. mkostemp rewrites the XXXXXX in place, which is why the name is copied into a
  // writable array.
  std::string temp = folder + "/.incoming-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    error = SystemError("cannot create a file in " + folder);
    return false;
  }
  temp = name.data();
  const bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
  // close may change errno, so the write or fsync error is saved first.
  const int write_errno = errno;
  if (close(fd) != 0 || !written) {
    errno = written ? errno : write_errno;
    error = SystemError("cannot write " + temp);
    unlink(temp.c_str());
    return false;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    error = SystemError("cannot rename to " + path);
    unlink(temp.c_str());
    return false;
  }
  // Syncing the folder makes the rename itself durable. A failure here is ignored because the file
  // is already in place.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

} // namespace veqserver
