// What the shape readers (VML, DrawingML) hand their shapes to: the story they stand in, which
// places them in its text and in the document's collections.
#pragma once

#include "host/document/document.h"
#include "host/docx/xml_tree.h"

#include <string>

namespace veq::host::docx {

class ShapeSink {
public:
  // A shape in the line of text: one object character at the reading point.
  virtual void AddInlineShape(document::InlineShape shape) = 0;
  // A floating shape anchored at the reading point; `node` is the element a move edits
  // (wp:anchor or the VML shape).
  virtual void AddShape(document::Shape shape, xmlNode* node) = 0;
  // The ActiveX control a w:control names; `shape` is the VML shape that draws it, or null.
  virtual document::OleObject Control(xmlNode* control, xmlNode* shape) = 0;
  // The drawn size of the seal (an index in the model's seals) a shape shows.
  virtual void SizeSeal(int seal, float width, float height) = 0;
  // The text of a text box's w:txbxContent, read as a story of the shape's part.
  virtual std::u16string TextBoxText(xmlNode* content) = 0;

protected:
  ~ShapeSink() = default;
};

} // namespace veq::host::docx
