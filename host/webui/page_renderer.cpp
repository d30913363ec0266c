#include "host/webui/page_renderer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace veq::host::webui {

namespace {

namespace fs = std::filesystem;

// A stuck conversion fails instead of holding the pages back for ever.
constexpr const char* kConversionSeconds = "120";

} // namespace

bool PageRenderer::RunQuietly(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_pid_ = pid;
    if (stopping_)
      kill(pid, SIGTERM);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_pid_ = 0;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

std::optional<std::string> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The page pictures of a folder, in page order (pdftoppm pads the numbers to one width).
std::vector<std::string> ReadPages(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("page-", 0) == 0 && entry.path().extension() == ".png")
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> pages;
  for (const fs::path& file : files)
    if (auto bytes = ReadBytes(file))
      pages.push_back(std::move(*bytes));
  return pages;
}

} // namespace

std::string ContentKey(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%016llx-%zu", static_cast<unsigned long long>(hash),
                bytes.size());
  return text;
}

PageRenderer::PageRenderer(std::string cache_folder, std::function<void()> changed)
    : cache_folder_(std::move(cache_folder)), changed_(std::move(changed)),
      worker_([this] { Work(); }) {}

PageRenderer::~PageRenderer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    if (running_pid_ > 0)
      kill(running_pid_, SIGTERM);
  }
  wake_.notify_all();
  worker_.join();
}

std::string PageRenderer::Request(const std::string& docx_bytes) {
  const std::string key = ContentKey(docx_bytes);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (done_.count(key))
      return key;
    waiting_ = std::make_pair(key, docx_bytes);
  }
  wake_.notify_all();
  return key;
}

std::optional<RenderedPages> PageRenderer::Result(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = done_.find(key);
  if (it == done_.end())
    return std::nullopt;
  return it->second;
}

std::optional<std::string> PageRenderer::Page(const std::string& key, int page) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = done_.find(key);
  if (it == done_.end() || page < 1 || page > static_cast<int>(it->second.pages.size()))
    return std::nullopt;
  return it->second.pages[static_cast<std::size_t>(page - 1)];
}

void PageRenderer::Work() {
  for (;;) {
    std::pair<std::string, std::string> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || waiting_.has_value(); });
      if (stopping_)
        return;
      job = std::move(*waiting_);
      waiting_.reset();
    }
    RenderedPages result = Render(job.first, job.second);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_)
        return;
      done_[job.first] = std::move(result);
    }
    if (changed_)
      changed_();
  }
}

RenderedPages PageRenderer::Render(const std::string& key, const std::string& bytes) {
  RenderedPages result;
  result.key = key;
  const fs::path folder = fs::path(cache_folder_) / key;
  // A folder with pages is a rendering a session made before.
  result.pages = ReadPages(folder);
  if (!result.pages.empty())
    return result;
  std::error_code error;
  fs::create_directories(folder, error);
  const fs::path document = folder / "document.docx";
  {
    std::ofstream out(document, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) {
      result.error = "cannot write " + document.string();
      return result;
    }
  }
  const fs::path profile = fs::path(cache_folder_) / "libreoffice-profile";
  if (!RunQuietly({"timeout", kConversionSeconds, "soffice",
                   "-env:UserInstallation=file://" + profile.string(), "--headless", "--norestore",
                   "--convert-to", "pdf", "--outdir", folder.string(), document.string()}) ||
      !fs::exists(folder / "document.pdf")) {
    result.error = "LibreOffice could not lay out the document";
    return result;
  }
  if (!RunQuietly({"timeout", kConversionSeconds, "pdftoppm", "-r", "96", "-png",
                   (folder / "document.pdf").string(), (folder / "page").string()})) {
    result.error = "pdftoppm could not draw the pages";
    return result;
  }
  fs::remove(document, error);
  result.pages = ReadPages(folder);
  if (result.pages.empty())
    result.error = "the document has no page to show";
  return result;
}

} // namespace veq::host::webui
