#include "host/webui/seal_layout.h"

#include "host/docx/package.h"
#include "host/docx/xml_tree.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace veq::host::webui {

namespace {

using docx::X;

// How far below the top of a 1-point word's box its baseline lies, as a share of the box: the
// descent of the usual faces is about a quarter of their whole height.
constexpr double kBaselineShare = 0.75;

xmlNode* AncestorRun(xmlNode* node) {
  for (xmlNode* up = node; up; up = up->parent) {
    if (docx::IsElement(up, docx::ns::kW, "r"))
      return up;
  }
  return nullptr;
}

void AddValue(xmlNode* parent, xmlNs* w, const char* name, const char* value) {
  xmlNode* node = xmlNewChild(parent, w, X(name), nullptr);
  xmlNewNsProp(node, w, X("val"), X(value));
}

// A run of one white 1-point word: it takes a sliver of the line and shows nothing.
xmlNode* MarkerRun(xmlDoc* doc, const std::string& word) {
  xmlNs* w = docx::EnsureNs(doc, docx::ns::kW, "w");
  xmlNode* run = xmlNewDocNode(doc, w, X("r"), nullptr);
  xmlNode* properties = xmlNewChild(run, w, X("rPr"), nullptr);
  xmlNewChild(properties, w, X("noProof"), nullptr);
  AddValue(properties, w, "color", "FFFFFF");
  AddValue(properties, w, "sz", "2");
  AddValue(properties, w, "szCs", "2");
  xmlNewTextChild(run, w, X("t"), X(word.c_str()));
  return run;
}

void CollectControls(xmlNode* node, std::vector<xmlNode*>* out) {
  for (xmlNode* child = node->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE)
      continue;
    if (docx::IsElement(child, docx::ns::kW, "control"))
      out->push_back(child);
    else
      CollectControls(child, out);
  }
}

// The value of attribute `name` in a tag's text (`name="value"`), as a number.
std::optional<double> NumberAttribute(const std::string& tag, const char* name) {
  const std::string key = std::string(" ") + name + "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string::npos)
    return std::nullopt;
  const char* start = tag.c_str() + at + key.size();
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  if (end == start)
    return std::nullopt;
  return value;
}

double Baseline(const WordBox& word) {
  return word.y_min + (word.y_max - word.y_min) * kBaselineShare;
}

SealPlace PlaceAt(int page, double left, double baseline, double width, double height) {
  return SealPlace{page, left, baseline - height, width, height};
}

} // namespace

std::string MarkerBefore(const std::string& stem, std::size_t index) {
  return stem + "b" + std::to_string(index) + "z";
}

std::string MarkerAfter(const std::string& stem, std::size_t index) {
  return stem + "a" + std::to_string(index) + "z";
}

std::optional<std::string> MarkInlineSeals(const std::string& docx_bytes,
                                           const std::vector<InlineSeal>& seals,
                                           const std::string& stem) {
  docx::Package package;
  std::string error;
  if (!package.Load(docx_bytes, docx::ZipLimits{}, &error))
    return std::nullopt;
  std::string main_part;
  for (const docx::Relationship& relationship : package.RelationshipsOf(""))
    if (!relationship.external && relationship.type == docx::rel::kOfficeDocument)
      main_part = relationship.target;
  xmlDoc* tree = main_part.empty() ? nullptr : package.Xml(main_part);
  if (!tree)
    return std::nullopt;
  std::vector<xmlNode*> controls;
  CollectControls(docx::RootElement(tree), &controls);
  bool marked = false;
  for (xmlNode* control : controls) {
    const std::string part = package.TargetOf(main_part, docx::AttrOr(control, docx::ns::kR, "id"));
    xmlNode* run = AncestorRun(control);
    for (std::size_t i = 0; run && !part.empty() && i < seals.size(); ++i) {
      if (seals[i].part != part)
        continue;
      xmlAddPrevSibling(run, MarkerRun(tree, MarkerBefore(stem, i)));
      xmlAddNextSibling(run, MarkerRun(tree, MarkerAfter(stem, i)));
      marked = true;
      break;
    }
  }
  if (marked)
    package.MarkChanged(main_part);
  return docx::WriteZip(package.EntriesToSave());
}

std::vector<WordBox> ReadWordBoxes(const std::string& bbox_html) {
  std::vector<WordBox> words;
  int page = 0;
  std::size_t at = 0;
  while ((at = bbox_html.find('<', at)) != std::string::npos) {
    const std::size_t tag_end = bbox_html.find('>', at);
    if (tag_end == std::string::npos)
      break;
    const std::string tag = bbox_html.substr(at, tag_end - at + 1);
    at = tag_end + 1;
    if (tag.rfind("<page ", 0) == 0 || tag == "<page>") {
      ++page;
      continue;
    }
    if (tag.rfind("<word ", 0) != 0)
      continue;
    const std::size_t text_end = bbox_html.find('<', at);
    if (text_end == std::string::npos)
      break;
    WordBox word;
    word.page = page;
    word.text = bbox_html.substr(at, text_end - at);
    auto x_min = NumberAttribute(tag, "xMin");
    auto y_min = NumberAttribute(tag, "yMin");
    auto x_max = NumberAttribute(tag, "xMax");
    auto y_max = NumberAttribute(tag, "yMax");
    if (page < 1 || !x_min || !y_min || !x_max || !y_max)
      continue;
    word.x_min = *x_min;
    word.y_min = *y_min;
    word.x_max = *x_max;
    word.y_max = *y_max;
    words.push_back(std::move(word));
  }
  return words;
}

std::optional<SealPlace> PlaceFromMarkers(const std::optional<WordBox>& before,
                                          const std::optional<WordBox>& after, double width,
                                          double height) {
  if (after) {
    // The seal stands on the line of the word after it, unless that word alone was pushed to
    // the next line: then the line it left is a text line apart, not the seal's height.
    if (before && before->page == after->page) {
      const double rise = Baseline(*after) - Baseline(*before);
      if (std::abs(rise) < 0.5)
        return PlaceAt(after->page, before->x_max, Baseline(*after), width, height);
      if (rise < height / 2)
        return PlaceAt(before->page, before->x_max, Baseline(*before), width, height);
    }
    return PlaceAt(after->page, after->x_min - width, Baseline(*after), width, height);
  }
  if (before)
    return PlaceAt(before->page, before->x_max, Baseline(*before), width, height);
  return std::nullopt;
}

std::map<std::string, SealPlace> FindSealPlaces(const std::vector<WordBox>& words,
                                                const std::vector<InlineSeal>& seals,
                                                const std::string& stem) {
  std::map<std::string, SealPlace> places;
  for (std::size_t i = 0; i < seals.size(); ++i) {
    std::optional<WordBox> before, after;
    const std::string before_text = MarkerBefore(stem, i);
    const std::string after_text = MarkerAfter(stem, i);
    // pdftotext may join a marker to the text beside it: the one before the seal to the
    // text in front, the one after to the text behind; the seal's side of the box holds.
    for (const WordBox& word : words) {
      if (!before && word.text.ends_with(before_text))
        before = word;
      if (!after && word.text.starts_with(after_text))
        after = word;
    }
    if (auto place = PlaceFromMarkers(before, after, seals[i].width, seals[i].height))
      places[seals[i].part] = *place;
  }
  return places;
}

} // namespace veq::host::webui
