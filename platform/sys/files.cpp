#include "platform/sys/sys.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace veq::platform {

namespace {

bool WriteEverything(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

// A folder we may keep private files in: a real directory (not a link), ours, closed to others.
bool IsPrivateFolder(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0)
    return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 0777) == 0700;
}

// The permission bits a new file would get, without changing the process's umask.
mode_t NewFileMode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 0644;
}

std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

class PosixFileSystem : public FileSystem {
public:
  explicit PosixFileSystem(std::string configured_temp)
      : configured_temp_(std::move(configured_temp)) {}

  std::string TempDirectory() override {
    if (temp_dir_.empty())
      temp_dir_ = MakeTempDirectory();
    return temp_dir_;
  }

  bool Exists(const std::string& path) override { return access(path.c_str(), F_OK) == 0; }

  std::optional<std::uint64_t> Size(const std::string& path) override {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
  }

  std::optional<std::string> ReadAll(const std::string& path) override {
    std::ifstream in(path, std::ios::binary);
    if (!in)
      return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
      return std::nullopt;
    return bytes;
  }

  bool WriteAll(const std::string& path, const std::string& bytes) override {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
      return false;
    bool ok = WriteEverything(fd, bytes);
    return close(fd) == 0 && ok;
  }

  bool WriteAtomically(const std::string& path, const std::string& bytes) override {
    std::string pattern = path + ".tmp-XXXXXX";
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    int fd = mkstemp(temp.data());
    if (fd < 0)
      return false;
    // The new file keeps the permissions the old one had, or those of any new file.
    struct stat old {};
    mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : NewFileMode();
    bool ok = fchmod(fd, mode) == 0 && WriteEverything(fd, bytes) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok)
      ok = rename(temp.data(), path.c_str()) == 0;
    if (!ok) {
      unlink(temp.data());
      return false;
    }
    // The rename itself lives in the folder; flush it so a crash keeps the new name.
    int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      fsync(folder);
      close(folder);
    }
    return true;
  }

  bool Append(const std::string& path, const std::string& bytes) override {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
      return false;
    bool ok = WriteEverything(fd, bytes);
    return close(fd) == 0 && ok;
  }

  bool Remove(const std::string& path) override { return unlink(path.c_str()) == 0; }

  bool Copy(const std::string& from, const std::string& to) override {
    auto bytes = ReadAll(from);
    return bytes && WriteAll(to, *bytes);
  }

  bool CreateDirectories(const std::string& path) override {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return !error && std::filesystem::is_directory(path, error);
  }

private:
  std::string MakeTempDirectory() {
    if (!configured_temp_.empty()) {
      std::string folder = configured_temp_;
      while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
      std::error_code error;
      if (std::filesystem::create_directories(folder, error))
        chmod(folder.c_str(), 0700);
      return folder + "/";
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/')
      base.pop_back();
    std::string folder = base + "/veqseal-" + std::to_string(geteuid());
    if (mkdir(folder.c_str(), 0700) == 0)
      chmod(folder.c_str(), 0700); // whatever the umask
    if (IsPrivateFolder(folder))
      return folder + "/";
    // Someone else holds the usual name, or it is open to others: never use it, make our own.
    std::string pattern = folder + "-XXXXXX";
    std::vector<char> fresh(pattern.begin(), pattern.end());
    fresh.push_back('\0');
    if (mkdtemp(fresh.data()))
      return std::string(fresh.data()) + "/";
    // No private folder can be had; an empty answer keeps temporary files out of shared places.
    return {};
  }

  std::string configured_temp_;
  std::string temp_dir_;
};

} // namespace

std::unique_ptr<FileSystem> MakeDefaultFileSystem(const std::string& temp_dir) {
  return std::make_unique<PosixFileSystem>(temp_dir);
}

} // namespace veq::platform
