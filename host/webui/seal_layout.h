// Where LibreOffice laid out the inline seals. The copy of the document it lays out carries a
// tiny marker word right before and right after each inline seal's run (1 point, white: laid
// out and found by pdftotext, invisible on the page images); the words' boxes on the pages
// then give the seal's page and box. An inline picture stands on its line's baseline.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veq::host::webui {

// An inline seal to look for: its control's part and its size in points.
struct InlineSeal {
  std::string part;
  double width = 0, height = 0;
};

// A seal's box on a page: the page (1-based) and the box in points from the page's top-left.
struct SealPlace {
  int page = 0;
  double left = 0, top = 0, width = 0, height = 0;
};

// A word pdftotext found: its page (1-based), text and box in points.
struct WordBox {
  int page = 0;
  std::string text;
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// The marker words of the seal `index` (0-based in the list given to MarkInlineSeals): plain
// letters and digits, unique to `stem`, ending in a letter so that no marker begins another.
std::string MarkerBefore(const std::string& stem, std::size_t index);
std::string MarkerAfter(const std::string& stem, std::size_t index);

// The document with the markers of `stem` around the run of each seal of `seals` found in the
// main part; nothing when the package or its main part cannot be read.
std::optional<std::string> MarkInlineSeals(const std::string& docx_bytes,
                                           const std::vector<InlineSeal>& seals,
                                           const std::string& stem);

// The words of `pdftotext -bbox` output, in their order.
std::vector<WordBox> ReadWordBoxes(const std::string& bbox_html);

// The seal's place from its markers (either may be missing); nothing when both are.
std::optional<SealPlace> PlaceFromMarkers(const std::optional<WordBox>& before,
                                          const std::optional<WordBox>& after, double width,
                                          double height);

// Every seal of `seals` whose markers were found, by its part.
std::map<std::string, SealPlace> FindSealPlaces(const std::vector<WordBox>& words,
                                                const std::vector<InlineSeal>& seals,
                                                const std::string& stem);

} // namespace veq::host::webui
