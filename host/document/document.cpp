/*
 * Finds which model objects lie in a section: each method scans one list and returns, in list
 * order, the 0-based indices whose place names that section.
 */
#include "host/document/document.h"

namespace veq::host::document {
namespace {

// A section that no object names gives an empty list, and -1 picks the objects outside every
// section. For example, places {0, 1, 0} asked for section 0 give {0, 2}.
template <typename T> std::vector<int> IndicesIn(const std::vector<T>& items, int section) {
  std::vector<int> found;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].place.section == section)
      found.push_back(static_cast<int>(i));
  }
  return found;
}

} // namespace

std::vector<int> Document::FieldsIn(int section) const {
  return IndicesIn(fields, section);
}
std::vector<int> Document::FormFieldsIn(int section) const {
  return IndicesIn(form_fields, section);
}
std::vector<int> Document::ShapesIn(int section) const {
  return IndicesIn(shapes, section);
}
std::vector<int> Document::InlineShapesIn(int section) const {
  return IndicesIn(inline_shapes, section);
}
std::vector<int> Document::CommentsIn(int section) const {
  return IndicesIn(comments, section);
}
std::vector<int> Document::FootnotesIn(int section) const {
  return IndicesIn(footnotes, section);
}
std::vector<int> Document::EndnotesIn(int section) const {
  return IndicesIn(endnotes, section);
}

} // namespace veq::host::document
