// The pages behind the browser's view: inline seals found where LibreOffice laid them out (the
// marker words, their boxes, the rule that picks the seal's line) and the cache folder kept
// bounded.
#include "host/docx/docx_file.h"
#include "host/docx/package.h"
#include "host/hosting/new_document.h"
#include "host/webui/page_renderer.h"
#include "host/webui/seal_layout.h"
#include "platform/gdi/gdi.h"
#include "tests/support/command_runner.h"
#include "tests/support/test_platform.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>

// No included header declares environ, so it is declared here; RunProgram hands it to posix_spawnp
// so each child inherits this process's environment.
extern char** environ;

namespace veq::host::webui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Names the argument order of the WordBox aggregate (page, text, then the box's x_min, y_min,
// x_max, y_max) so the tables below read as boxes.
WordBox Word(int page, const std::string& text, double x_min, double y_min, double x_max,
             double y_max) {
  return WordBox{page, text, x_min, y_min, x_max, y_max};
}

// The second word of page two has only xMin and yMax, so it must be dropped rather than read with
// zero coordinates.
TEST(WordBoxes, AreReadFromPdftotextOutputPageByPage) {
  const std::string html = R"(<!DOCTYPE html><html><head><title></title></head><body>
<doc>
  <page width="595.304000" height="841.890000">
    <word xMin="72.000000" yMin="72.600000" xMax="92.100000" yMax="83.100000">Hello</word>
    <word xMin="387.900000" yMin="106.850764" xMax="391.334000" yMax="108.150764">vqmb0z</word>
  </page>
  <page width="595.304000" height="841.890000">
    <word xMin="354.2" yMin="583.55" xMax="357.634" yMax="584.85">vqma1z</word>
    <word xMin="1" yMax="2">broken</word>
  </page>
</doc></body></html>)";
  const std::vector<WordBox> words = ReadWordBoxes(html);
  // Three and not four: the word "broken" lacks yMin and xMax, so it is skipped.
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0].text, "Hello");
  // Pages count from 1, in the order their page elements appear.
  EXPECT_EQ(words[1].page, 1);
  EXPECT_DOUBLE_EQ(words[1].x_max, 391.334);
  EXPECT_EQ(words[2].page, 2);
  EXPECT_EQ(words[2].text, "vqma1z");
  EXPECT_DOUBLE_EQ(words[2].y_max, 584.85);
  EXPECT_TRUE(ReadWordBoxes("").empty());
}

// Every case asks for a 100 by 100 seal. When both markers share a baseline, the seal starts at
// the before marker's right edge (200 + 3.4 = 203.4) and stands on the baseline (300 - 100 = 200).
// When it sits on the after marker's line, it ends at that marker's left edge (354 - 100 = 254,
// 392.5 - 100 = 292.5).
TEST(SealPlaces, FollowTheMarkersLine) {
  // A 1-point marker's box is 1.3 points high; its baseline 0.975 below the top.
  auto marker = [](int page, double x, double baseline) {
    return Word(page, "m", x, baseline - 0.975, x + 3.4, baseline + 0.325);
  };
  // The markers found on either side of the seal, either of which may be missing, and the place
  // the seal is expected at.
  struct Case {
    const char* what;
    std::optional<WordBox> before, after;
    int page;
    double left, top;
  };
  // In the third case the after marker is only 16 points lower, and the seal stays on the before
  // marker's line (180 + 3.4 = 183.4, 400 - 100 = 300). In the fourth case the page comes from the
  // after marker, not from the before one.
  const std::vector<Case> cases = {
      {"both on the seal's line", marker(1, 200, 300), marker(1, 303.4, 300), 1, 203.4, 200},
      {"the text before ends a line, the seal and the word after start the next",
       marker(1, 388, 107.8), marker(1, 354, 392.5), 1, 254, 292.5},
      {"the word after alone went to the next line", marker(1, 180, 400), marker(1, 72, 416), 1,
       183.4, 300},
      {"the seal went to the next page with the word after", marker(1, 388, 780),
       marker(2, 354, 300), 2, 254, 200},
      {"only the word before", marker(3, 100, 500), std::nullopt, 3, 103.4, 400},
      {"only the word after", std::nullopt, marker(2, 300, 250), 2, 200, 150},
  };
  for (const Case& c : cases) {
    // The last two arguments are the seal's width and height in points; here they are 100 and 100.
    const std::optional<SealPlace> place = PlaceFromMarkers(c.before, c.after, 100, 100);
    ASSERT_TRUE(place) << c.what;
    EXPECT_EQ(place->page, c.page) << c.what;
    EXPECT_NEAR(place->left, c.left, 0.01) << c.what;
    EXPECT_NEAR(place->top, c.top, 0.01) << c.what;
    // The width is passed through unchanged, whichever line the seal is placed on.
    EXPECT_DOUBLE_EQ(place->width, 100) << c.what;
  }
  // With neither marker there is nothing to place the seal by, so no place is returned.
  EXPECT_FALSE(PlaceFromMarkers(std::nullopt, std::nullopt, 100, 100));
}

TEST(SealPlaces, AreFoundByTheirOwnMarkersEvenJoinedToText) {
  // A seal's position in this vector is its marker number: activeX1 goes with MarkerBefore(stem,
  // 0), and activeX2 with number 1.
  const std::vector<InlineSeal> seals = {{"word/activeX/activeX1.xml", 50, 50},
                                         {"word/activeX/activeX2.xml", 50, 50},
                                         {"word/activeX/activeX3.xml", 50, 50}};
  const std::string stem = "vqm0123abcd";
  // Seal 1's markers stand beside text; seal 10's would begin like seal 1's without the end
  // letter; seal 3 has none.
  const std::vector<WordBox> words = {
      Word(1, "甲方" + MarkerBefore(stem, 0), 72, 99, 120, 110),
      Word(1, MarkerAfter(stem, 0) + "乙方", 170, 99, 230, 110),
      Word(2, MarkerBefore(stem, 1), 72, 200, 75, 201.3),
      Word(2, MarkerAfter(stem, 10), 300, 500, 303, 501.3),
      Word(2, MarkerAfter(stem, 1), 125, 200, 128, 201.3),
  };
  // Places are keyed by the seal's part name; a seal with no marker found gets no entry.
  const std::map<std::string, SealPlace> places = FindSealPlaces(words, seals, stem);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places.at("word/activeX/activeX1.xml").page, 1);
  // 120 is the right edge of the whole word "甲方" plus marker, so text joined in front of the
  // marker does not move the seal.
  EXPECT_DOUBLE_EQ(places.at("word/activeX/activeX1.xml").left, 120);
  EXPECT_EQ(places.at("word/activeX/activeX2.xml").page, 2);
  // 75 is the right edge of seal 2's own before marker. Neither the marker numbered 10 nor its
  // list position misleads the search.
  EXPECT_DOUBLE_EQ(places.at("word/activeX/activeX2.xml").left, 75);
  EXPECT_FALSE(places.count("word/activeX/activeX3.xml"));
}

// A small seal picture for the document's fallback: a red square.
std::string RedSquarePng() {
  platform::Image image;
  image.width = image.height = 8;
  // All 64 pixels of the 8 by 8 picture take the same value.
  image.pixels.assign(64, 0xFFFF0000u);
  std::vector<std::uint8_t> png;
  // If encoding fails, the test fails but an empty string is still returned.
  EXPECT_TRUE(platform::EncodeImagePng(image, &png));
  return std::string(png.begin(), png.end());
}

// A document of `paragraphs` lines with an inline seal at the end of each paragraph of
// `sealed` (0-based) and a floating one; its bytes, and the model's seals.
struct SealedDocument {
  // The saved .docx as read back from disk after Save.
  std::string bytes;
  // The model's seals after every insertion, the floating one included, so there is always one
  // more seal than `sealed` has entries.
  std::vector<document::SealControl> seals;
};

// Paragraph texts number from 1 (第1段…), while `sealed` counts from 0.
SealedDocument MakeDocument(const std::string& path, int paragraphs, std::vector<int> sealed) {
  std::vector<std::string> texts;
  for (int i = 1; i <= paragraphs; ++i)
    texts.push_back("第" + std::to_string(i) + "段：本合同一式两份，甲乙双方各执一份。");
  std::string error;
  EXPECT_TRUE(hosting::CreateNewDocument(path, texts, &error)) << error;
  auto file = docx::DocxFile::Open(path, &error);
  EXPECT_TRUE(file) << error;
  // When the file cannot be opened, an empty document is returned; the callers' seal-count asserts
  // then fail.
  if (!file)
    return {};
  for (int paragraph : sealed) {
    docx::NewSeal seal;
    seal.cx = seal.cy = 2540; // an inch: 72 points
    seal.paragraph = paragraph;
    seal.fallback_png = RedSquarePng();
    // InsertSeal reports failure with a negative result.
    EXPECT_GE(file->InsertSeal(seal), 0);
  }
  docx::NewSeal floating;
  floating.cx = floating.cy = 2540;
  floating.floating = true;
  floating.left = 300;
  floating.top = 20;
  floating.fallback_png = RedSquarePng();
  // The floating seal is added after the inline ones.
  EXPECT_GE(file->InsertSeal(floating), 0);
  // Save must come before the bytes are read from `path`.
  EXPECT_TRUE(file->Save(&error)) << error;
  return SealedDocument{test::ReadFileBytes(path), file->model().seals};
}

// Runs a program and waits for it; true when it exits 0.
bool RunProgram(std::vector<std::string> arguments) {
  // `arguments` is taken by value so that data() gives the writable char* that argv needs; the
  // strings must outlive the spawn.
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  // posix_spawnp needs argv to end with a null pointer.
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp looks argv[0] up on PATH; a program that cannot be started gives false without
  // any wait.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return false;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal, or one that exits nonzero, gives false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Page numbers count from 1; the lengths are in points, as pdftohtml reports them at zoom 1.
struct PictureBox {
  int page = 0;
  double left = 0, top = 0, width = 0, height = 0;
};

// The pictures pdftohtml finds in a PDF, in points: where LibreOffice drew each seal's
// fallback picture.
std::vector<PictureBox> PicturesOf(const std::string& pdf, const std::string& folder) {
  fs::create_directories(folder);
  // -xml writes out.xml into the folder, and -zoom 1 keeps its numbers in PDF points so they
  // compare directly with SealPlace.
  EXPECT_TRUE(RunProgram({"pdftohtml", "-xml", "-zoom", "1", "-q", pdf, folder + "/out"}));
  std::ifstream in(folder + "/out.xml");
  std::vector<PictureBox> pictures;
  // Starts at 0 and is bumped at each page element, so pictures on the first page get page 1.
  int page = 0;
  std::string line;
  // Reads the number after ` name="`; the + 3 skips the leading space, the '=' and the '"'. For
  // `left="72.5"` this gives 72.5. A missing attribute gives -1.
  auto number = [](const std::string& tag, const std::string& name) {
    const std::size_t at = tag.find(" " + name + "=\"");
    return at == std::string::npos ? -1.0 : std::atof(tag.c_str() + at + name.size() + 3);
  };
  while (std::getline(in, line)) {
    // rfind(…, 0) == 0 is a prefix test; it relies on each page and image element starting its own
    // line.
    if (line.rfind("<page ", 0) == 0)
      ++page;
    else if (line.rfind("<image ", 0) == 0)
      pictures.push_back(PictureBox{page, number(line, "left"), number(line, "top"),
                                    number(line, "width"), number(line, "height")});
  }
  return pictures;
}

TEST(PageRendering, FindsInlineSealsWhereLibreOfficeLaidThemOut) {
  // `command -v` fails for a missing program, and the && chain fails if any of the three is
  // missing.
  if (!RunProgram(
          {"sh", "-c", "command -v soffice && command -v pdftotext && command -v pdftohtml"}))
    GTEST_SKIP() << "LibreOffice or poppler-utils is not installed";
  test::TestPlatform test;
  // Paragraph 3 is on the first page, paragraph 55 on the second.
  const SealedDocument document = MakeDocument(test.path("multi.docx"), 60, {2, 54});
  // Two inline seals plus the floating one.
  ASSERT_EQ(document.seals.size(), 3u);
  std::vector<InlineSeal> inline_seals;
  // Only the inline seals are sent to the renderer, in model order, which expected_pages relies
  // on.
  for (const document::SealControl& seal : document.seals)
    if (!seal.floating)
      inline_seals.push_back(InlineSeal{seal.part_name, seal.width, seal.height});
  ASSERT_EQ(inline_seals.size(), 2u);

  std::mutex mutex;
  std::condition_variable done;
  // The callback runs on the renderer's thread; setting the flag under the mutex and waiting on a
  // predicate still works if the callback comes before the wait starts.
  bool rendered = false;
  PageRenderer renderer(test.path("pages"), [&] {
    std::lock_guard<std::mutex> lock(mutex);
    rendered = true;
    done.notify_all();
  });
  // The key names the rendering's folder under pages/, which PicturesOf reads below.
  const std::string key = renderer.Request(document.bytes, inline_seals);
  {
    std::unique_lock<std::mutex> lock(mutex);
    // The long limit allows for LibreOffice starting and converting the document.
    ASSERT_TRUE(done.wait_for(lock, 300s, [&] { return rendered; })) << "no rendering came";
  }
  const std::optional<RenderedPages> result = renderer.Result(key);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->error, "");
  // At least two pages, since paragraph 55 is expected on the second. A4 is 8.27 × 11.69 inches,
  // which at 96 dots per inch rounds to 794 × 1123.
  ASSERT_GE(result->pages.size(), 2u);
  // A4 at 96 dots per inch.
  EXPECT_EQ(PngSize(result->pages[0]), std::make_pair(794, 1123));

  // The truth: where LibreOffice drew the seals' pictures. The floating seal's picture is on
  // page 1 too; each inline seal must match one picture of its page within a few points.
  const std::vector<PictureBox> pictures =
      PicturesOf(test.path("pages/" + key + "/document.pdf"), test.path("pictures"));
  // The floating seal is given no place.
  ASSERT_EQ(result->places.size(), 2u);
  const int expected_pages[] = {1, 2};
  for (std::size_t i = 0; i < inline_seals.size(); ++i) {
    const SealPlace& place = result->places.at(inline_seals[i].part);
    EXPECT_EQ(place.page, expected_pages[i]) << "seal " << i;
    // 72 points is the inch-wide seal that MakeDocument inserts.
    EXPECT_NEAR(place.width, 72, 0.1);
    // Left, top and width must each agree within 3 points; height is not compared.
    const auto near = std::find_if(pictures.begin(), pictures.end(), [&](const PictureBox& p) {
      return p.page == place.page && std::abs(p.left - place.left) <= 3 &&
             std::abs(p.top - place.top) <= 3 && std::abs(p.width - place.width) <= 3;
    });
    EXPECT_NE(near, pictures.end())
        << "seal " << i << " placed at page " << place.page << " (" << place.left << ", "
        << place.top << ") where LibreOffice drew no picture";
  }

  // A later session takes the rendering from the folder, places and all.
  bool again = false;
  // A new renderer over the same folder, with its own flag, stands in for a later session.
  PageRenderer later(test.path("pages"), [&] {
    std::lock_guard<std::mutex> lock(mutex);
    again = true;
    done.notify_all();
  });
  // The same bytes and seals give the same key, which is why Result(key) below finds the
  // rendering.
  later.Request(document.bytes, inline_seals);
  {
    std::unique_lock<std::mutex> lock(mutex);
    // A shorter wait than the first one, as the rendering should be read from the folder.
    ASSERT_TRUE(done.wait_for(lock, 60s, [&] { return again; }));
  }
  const std::optional<RenderedPages> cached = later.Result(key);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->pages.size(), result->pages.size());
  ASSERT_EQ(cached->places.size(), 2u);
  // The cached places keep the second seal on page 2.
  EXPECT_EQ(cached->places.at(inline_seals[1].part).page, 2);
}

TEST(MarkedCopy, HasTheMarkersAroundEachInlineSealsRunOnly) {
  test::TestPlatform test;
  const SealedDocument document = MakeDocument(test.path("marked.docx"), 3, {0, 2});
  ASSERT_EQ(document.seals.size(), 3u);
  // Only seals[1] is marked; the first inline seal and the floating one are left alone.
  const std::vector<InlineSeal> seals = {{document.seals[1].part_name, 72, 72}};
  // Markers are the stem, then 'b' or 'a' for before or after, the seal's number, and 'z'.
  const std::optional<std::string> marked = MarkInlineSeals(document.bytes, seals, "vqmtest");
  ASSERT_TRUE(marked);
  docx::Package package;
  std::string error;
  ASSERT_TRUE(package.Load(*marked, docx::ZipLimits{}, &error)) << error;
  const std::string xml = *package.PartBytes("word/document.xml");
  // The surrounding '>' and '<' require each marker to be a run's whole text.
  const std::size_t before = xml.find(">vqmtestb0z<");
  const std::size_t after = xml.find(">vqmtesta0z<");
  ASSERT_NE(before, std::string::npos);
  ASSERT_NE(after, std::string::npos);
  // The second seal's control, and it alone, lies between its two markers; nothing else was
  // marked.
  const std::size_t control = xml.find("<w:control ", before);
  // The first control after the before marker must lie before the after marker.
  EXPECT_LT(control, after);
  // The next control comes only after the after marker, so exactly one control is enclosed.
  EXPECT_GT(xml.find("<w:control ", control + 1), after);
  // A control exists before the before marker; this is the first seal's, which stays unmarked. If
  // there were none, rfind would give npos and this check would fail.
  EXPECT_LT(xml.rfind("<w:control ", before), before) << "the first seal is not marked";
  // No further marker text appears after the after marker.
  EXPECT_EQ(xml.find("vqmtest", after + std::string(">vqmtesta0z<").size()), std::string::npos);
  // Bytes that are not a zip give no copy.
  EXPECT_FALSE(MarkInlineSeals("not a zip", seals, "vqmtest"));
}

// PruneCache(folder, maximum age, how many to keep) returns how many folders it removed. Here it
// removes 300 as the third newest of the day and 400 as older than 24 hours, which makes 2.
TEST(PageCache, KeepsTheNewestDocumentsOfADayOnly) {
  test::TestPlatform test;
  const fs::path cache = test.path("cache");
  const auto now = fs::file_time_type::clock::now();
  struct Entry {
    std::string name;
    std::chrono::hours age;
    bool kept;
  };
  const std::vector<Entry> entries = {
      {"0123456789abcdef-100", 1h, true},   {"1123456789abcdef-200", 2h, true},
      {"2123456789abcdef-300", 3h, false},  // beyond the two newest
      {"3123456789abcdef-400", 30h, false}, // older than a day
      {"libreoffice-profile", 50h, true},   // not a document's folder
      {"4123456789ABCDEF-500", 50h, true},  // not a name the renderer makes
  };
  for (const Entry& entry : entries) {
    fs::create_directories(cache / entry.name);
    // Each folder holds a file, so removing one means removing its contents.
    std::ofstream(cache / entry.name / "page-1.png") << "png";
    // The time is set after the file is written, since writing the file would otherwise make the
    // folder look new.
    fs::last_write_time(cache / entry.name, now - entry.age);
  }
  // A link named like a document folder is neither followed nor removed.
  const fs::path elsewhere = test.path("elsewhere");
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "keep.txt") << "mine";
  // The link is the newest entry of all and has a document-like name, yet it must survive, and so
  // must its target's file.
  fs::create_directory_symlink(elsewhere, cache / "5123456789abcdef-600");

  EXPECT_EQ(PruneCache(cache.string(), 24h, 2), 2);
  for (const Entry& entry : entries)
    EXPECT_EQ(fs::exists(cache / entry.name), entry.kept) << entry.name;
  EXPECT_TRUE(fs::is_symlink(cache / "5123456789abcdef-600"));
  EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
  // A missing cache folder removes nothing and returns 0.
  EXPECT_EQ(PruneCache(test.path("missing"), 24h, 2), 0);
}

} // namespace
} // namespace veq::host::webui
