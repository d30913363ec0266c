// The document's pages as the word processor lays them out: LibreOffice (headless) turns the
// document into a PDF and pdftoppm turns that into one PNG per page, at the screen's 96 dots
// per inch so a page pixel is a window pixel. The copy it lays out marks the inline seals, so
// their places on the pages are known too (seal_layout.h). Work runs on a thread of its own,
// newest document first; pages are cached by the document's content, in memory and in a
// folder that a later session reuses; a session starts by pruning the folder (PruneCache).
#pragma once

#include "host/webui/seal_layout.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace veq::host::webui {

// The cache key of a document's bytes: 16 hex digits of a 64-bit FNV-1a and the size.
std::string ContentKey(const std::string& bytes);

struct RenderedPages {
  std::string key;
  std::vector<std::string> pages;          // PNG bytes, one per page
  std::string error;                       // one line when the document could not be laid out
  std::map<std::string, SealPlace> places; // the inline seals found, by their control's part
};

// The size of a PNG in pixels (from its header); 0 x 0 for anything else.
std::pair<int, int> PngSize(const std::string& png);

// Keeps a cache folder bounded: the document folders (named by ContentKey) of this user older
// than `max_age`, and beyond the `max_documents` newest, are removed. Nothing else in the
// folder is touched and no link is followed. Returns how many went.
int PruneCache(const std::string& cache_folder, std::chrono::seconds max_age,
               std::size_t max_documents);

class PageRenderer {
public:
  // `cache_folder` holds one folder per document key and LibreOffice's profile; `changed`
  // runs on the renderer's thread each time a rendering ends.
  PageRenderer(std::string cache_folder, std::function<void()> changed);
  ~PageRenderer();
  PageRenderer(const PageRenderer&) = delete;
  PageRenderer& operator=(const PageRenderer&) = delete;

  // Asks for the pages of `docx_bytes` and the places of its inline `seals`; a request
  // waiting for its turn is replaced. Returns the document's key.
  std::string Request(const std::string& docx_bytes, std::vector<InlineSeal> seals = {});
  // The rendering of `key`, once it is done.
  std::optional<RenderedPages> Result(const std::string& key) const;
  // The page (1-based) of `key` as PNG.
  std::optional<std::string> Page(const std::string& key, int page) const;

private:
  void Work();
  struct Job {
    std::string key, bytes;
    std::vector<InlineSeal> seals;
  };
  RenderedPages Render(const Job& job);
  // Runs a program with its output thrown away; true when it exits 0. Stopping the renderer
  // ends the program.
  bool RunQuietly(std::vector<std::string> arguments);

  std::string cache_folder_;
  std::function<void()> changed_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Job> waiting_;
  std::map<std::string, RenderedPages> done_;
  bool stopping_ = false;
  int running_pid_ = 0; // the program RunQuietly waits for, 0 when none
  std::thread worker_;
};

} // namespace veq::host::webui
