// DrawingML shapes (w:drawing): inline pictures and charts, and floating anchors holding
// pictures, word-processing shapes, text boxes and groups. Read into the model and moved.
#pragma once

#include "host/docx/shape_sink.h"

namespace veq::host::docx {

// Reads the shapes of a w:drawing into `sink`.
void ReadDrawing(xmlNode* drawing, ShapeSink& sink);

// Moves a floating shape (wp:anchor) to `left`, `top` points from its reference: offsets
// replace alignments.
void MoveAnchor(xmlNode* anchor, float left, float top);

} // namespace veq::host::docx
