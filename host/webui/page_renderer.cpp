/*
 * Turns a .docx document into PNG page pictures on one worker thread, and caches each rendering in
 * a folder named by the content key of its bytes. Request keeps only one waiting job and returns
 * the key at once. The worker lays the document out with soffice, pdftoppm and pdftotext, stores
 * the result under the mutex and calls the changed callback, after which Result and Page find it.
 * A folder from an earlier session is reused when it has both pages and a places file, and old
 * folders are pruned when the worker starts.
 */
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
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace veq::host::webui {

namespace {

namespace fs = std::filesystem;

// A stuck conversion fails instead of holding the pages back for ever.
constexpr const char* kConversionSeconds = "120";
// What a session keeps of the renderings earlier sessions left.
constexpr std::chrono::hours kCacheAge(24);
constexpr std::size_t kCacheDocuments = 32;
// The inline seals' places on the pages of a rendering, beside its pages.
constexpr const char* kPlacesFile = "places.txt";

// A folder name ContentKey makes: 16 hex digits, '-', the size.
bool IsContentKey(const std::string& name) {
  // E.g. "0123456789abcdef-4096" passes: exactly 16 lower-case hex digits, '-' at index 16, then
  // at least one decimal digit. Upper-case hex fails.
  if (name.size() < 18 || name[16] != '-')
    return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (i < 16 ? !hex : (i > 16 && !(c >= '0' && c <= '9')))
      return false;
  }
  return true;
}

} // namespace

// Runs the command found on PATH with stdout and stderr sent to /dev/null, and waits for it. The
// result is true only when the command exited with status 0. The pid is kept under the mutex so
// the destructor can end the child. A child spawned after stopping began is ended at once, which
// covers the gap between spawning it and recording the pid.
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
  // The wait is retried only when a signal interrupts it.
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
  // Files that cannot be read are dropped, so there can be fewer pages than files found.
  for (const fs::path& file : files)
    if (auto bytes = ReadBytes(file))
      pages.push_back(std::move(*bytes));
  return pages;
}

// Lines "PAGE LEFT TOP WIDTH HEIGHT PART"; nothing when the file is missing.
std::optional<std::map<std::string, SealPlace>> ReadPlaces(const fs::path& file) {
  auto bytes = ReadBytes(file);
  if (!bytes)
    return std::nullopt;
  std::map<std::string, SealPlace> places;
  std::istringstream lines(*bytes);
  std::string line;
  // Lines without five numbers and a part name are skipped, and a part seen twice keeps its last
  // place.
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    SealPlace place;
    std::string part;
    // The part name is the rest of the line, blanks and all.
    if (fields >> place.page >> place.left >> place.top >> place.width >> place.height &&
        std::getline(fields >> std::ws, part) && !part.empty())
      places[part] = place;
  }
  return places;
}

// Writes one line per part, in map order, in the form ReadPlaces reads back. The result is false
// when the stream failed.
bool WritePlaces(const fs::path& file, const std::map<std::string, SealPlace>& places) {
  std::ofstream out(file, std::ios::trunc);
  for (const auto& [part, place] : places)
    out << place.page << ' ' << place.left << ' ' << place.top << ' ' << place.width << ' '
        << place.height << ' ' << part << '\n';
  return static_cast<bool>(out.flush());
}

} // namespace

// Reads the width and height as big-endian 4-byte numbers at bytes 16 and 20. The data must start
// with the 8-byte signature and have "IHDR" at byte 12, otherwise the result is {0, 0}. E.g. the
// bytes 00 00 03 20 give 3*256+32 = 800.
std::pair<int, int> PngSize(const std::string& png) {
  static const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
  if (png.size() < 24 || png.compare(0, 8, kSignature) != 0 || png.compare(12, 4, "IHDR") != 0)
    return {0, 0};
  auto number = [&](std::size_t at) {
    int value = 0;
    for (std::size_t i = at; i < at + 4; ++i)
      value = value * 256 + static_cast<unsigned char>(png[i]);
    return value;
  };
  return {number(16), number(20)};
}

// Only real folders with a content-key name that belong to this user count, so the LibreOffice
// profile and anything else in the cache are never touched. A folder is removed when it is past
// the newest max_documents or older than max_age. The count of removed folders is returned.
int PruneCache(const std::string& cache_folder, std::chrono::seconds max_age,
               std::size_t max_documents) {
  struct Entry {
    fs::path path;
    fs::file_time_type time;
  };
  std::vector<Entry> entries;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(cache_folder, error)) {
    // lstat: a link is never one of ours, and never followed.
    struct stat info;
    if (!IsContentKey(entry.path().filename().string()) ||
        lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid())
      continue;
    std::error_code time_error;
    const fs::file_time_type time = fs::last_write_time(entry.path(), time_error);
    if (!time_error)
      entries.push_back(Entry{entry.path(), time});
  }
  // The sort puts the newest first, so index i is how many renderings are newer; e.g. with 32
  // kept, the 33rd newest is removed even when it is recent.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.time > b.time; });
  const fs::file_time_type oldest = fs::file_time_type::clock::now() - max_age;
  int removed = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i < max_documents && entries[i].time >= oldest)
      continue;
    std::error_code remove_error;
    if (fs::remove_all(entries[i].path, remove_error) > 0 && !remove_error)
      ++removed;
  }
  return removed;
}

// Hashes the bytes in the FNV-1a way: each byte is xored in, then the hash is multiplied. The
// length is appended, e.g. 4096 bytes give 16 hex digits then "-4096". Equal bytes always give the
// same key, so a document seen before finds its folder.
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

// stopping_ is set under the mutex before the worker is woken, so the worker leaves its wait or
// drops a result it has just made. A running conversion gets SIGTERM so the join does not sit out
// its timeout.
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

// A key already rendered returns at once. Otherwise the job replaces any job still waiting, so
// only the newest request is rendered next and a job it replaced is never rendered.
std::string PageRenderer::Request(const std::string& docx_bytes, std::vector<InlineSeal> seals) {
  const std::string key = ContentKey(docx_bytes);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (done_.count(key))
      return key;
    waiting_ = Job{key, docx_bytes, std::move(seals)};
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

// Pages are numbered from 1. Zero, negative numbers and numbers past the last page give nothing.
std::optional<std::string> PageRenderer::Page(const std::string& key, int page) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = done_.find(key);
  if (it == done_.end() || page < 1 || page > static_cast<int>(it->second.pages.size()))
    return std::nullopt;
  return it->second.pages[static_cast<std::size_t>(page - 1)];
}

// The cache is pruned once, before the first job. Each turn takes the waiting job and renders it
// outside the lock, so Request and Result are not held up.
void PageRenderer::Work() {
  PruneCache(cache_folder_, kCacheAge, kCacheDocuments);
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || waiting_.has_value(); });
      if (stopping_)
        return;
      job = std::move(*waiting_);
      waiting_.reset();
    }
    RenderedPages result = Render(job);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_)
        return;
      done_[job.key] = std::move(result);
    }
    if (changed_)
      changed_();
  }
}

// No step throws. Every failure returns with error set and no pages.
RenderedPages PageRenderer::Render(const Job& job) {
  RenderedPages result;
  result.key = job.key;
  const fs::path folder = fs::path(cache_folder_) / job.key;
  std::error_code error;
  // A folder with pages and places is a rendering a session made before; its time says it
  // was used, for the pruning.
  result.pages = ReadPages(folder);
  auto places = ReadPlaces(folder / kPlacesFile);
  if (!result.pages.empty() && places) {
    result.places = std::move(*places);
    fs::last_write_time(folder, fs::file_time_type::clock::now(), error);
    return result;
  }
  result.pages.clear();
  fs::create_directories(folder, error);
  // The markers are the key's own, so no text of the document is taken for one. The pages
  // show the marked copy: its markers are white and a point high.
  const std::string stem = "vqm" + job.key.substr(0, 8);
  const std::optional<std::string> marked =
      job.seals.empty() ? std::nullopt : MarkInlineSeals(job.bytes, job.seals, stem);
  const fs::path document = folder / "document.docx";
  {
    std::ofstream out(document, std::ios::binary | std::ios::trunc);
    out << (marked ? *marked : job.bytes);
    if (!out.flush()) {
      result.error = "cannot write " + document.string();
      return result;
    }
  }
  // soffice uses its own profile folder inside the cache. Each tool runs under timeout, so a stuck
  // tool exits non-zero and counts as a failure.
  const fs::path profile = fs::path(cache_folder_) / "libreoffice-profile";
  if (!RunQuietly({"timeout", kConversionSeconds, "soffice",
                   "-env:UserInstallation=file://" + profile.string(), "--headless", "--norestore",
                   "--convert-to", "pdf", "--outdir", folder.string(), document.string()}) ||
      !fs::exists(folder / "document.pdf")) {
    result.error = "LibreOffice could not lay out the document";
    return result;
  }
  // At 96 dpi pdftoppm writes page-N.png files beside the PDF, which are the names ReadPages looks
  // for.
  if (!RunQuietly({"timeout", kConversionSeconds, "pdftoppm", "-r", "96", "-png",
                   (folder / "document.pdf").string(), (folder / "page").string()})) {
    result.error = "pdftoppm could not draw the pages";
    return result;
  }
  fs::remove(document, error);
  result.pages = ReadPages(folder);
  if (result.pages.empty()) {
    result.error = "the document has no page to show";
    return result;
  }
  // Without the words' boxes the seals stand where the host puts them: not an error.
  const fs::path words = folder / "words.html";
  if (marked && RunQuietly({"timeout", kConversionSeconds, "pdftotext", "-bbox",
                            (folder / "document.pdf").string(), words.string()})) {
    if (auto text = ReadBytes(words))
      result.places = FindSealPlaces(ReadWordBoxes(*text), job.seals, stem);
  }
  fs::remove(words, error);
  // The places file is written even when it is empty, so the next session reuses this folder
  // instead of rendering again.
  WritePlaces(folder / kPlacesFile, result.places);
  return result;
}

} // namespace veq::host::webui
