// VML shapes (w:pict, w:object): pictures, text boxes, word art, embedded objects and the
// ActiveX controls they draw. Read into the model, moved and resized; a control's run written
// and removed.
#pragma once

#include "host/docx/shape_sink.h"

#include <set>
#include <string>

namespace veq::host::docx {

// Reads the shapes of a w:pict (for a floating control, with its w:control) into `sink`.
void ReadPict(xmlNode* pict, ShapeSink& sink);
// Reads a w:object: an embedded object or an ActiveX control, drawn by its VML shape or, when
// it has none, standing in the text at its original size.
void ReadObject(xmlNode* object, ShapeSink& sink);

// Moves a floating VML shape to `left`, `top` points (its margins, unless it is placed by
// left/top alone).
void MoveVmlShape(xmlNode* shape, float left, float top);
// Sets a VML shape's drawn size in points.
void ResizeVmlShape(xmlNode* shape, float width, float height);

// A new control drawn by a VML shape that shows its fallback picture.
struct VmlControlRun {
  std::u16string name;         // w:name of the control
  std::string control_rel;     // the main part's relationship to the control part
  std::string image_rel;       // ... and to the fallback picture
  float width = 0, height = 0; // points
  bool floating = false;
  float left = 0, top = 0; // points, floating only
};
// Makes the w:r holding the control in `doc` (not linked into the tree yet).
xmlNode* NewVmlControlRun(xmlDoc* doc, const VmlControlRun& control);
// The same with what NewVmlControlRun reads from the part given: the new shape's id and
// whether the part defines the picture frame shape type "_x0000_t75" (else the run does).
xmlNode* NewVmlControlRun(xmlDoc* doc, const VmlControlRun& control, const std::string& shape_id,
                          bool has_frame_type);
// A shape id nobody else uses: "_x0000_i" for an inline shape, "_x0000_s" for a floating one,
// as the word processor numbers them, none of `taken` (the part's attribute values).
std::string FreeShapeId(const std::set<std::string>& taken, bool floating);
// Removes a control's holder (the w:object or w:pict around `control`) and `run`, the w:r
// that held it, when nothing but run properties is left in it.
void RemoveVmlControl(xmlNode* control, xmlNode* run);

} // namespace veq::host::docx
