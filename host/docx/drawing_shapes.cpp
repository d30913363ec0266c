/*
 * Turns the wp:inline and wp:anchor children of a w:drawing into model shapes for a ShapeSink, and
 * rewrites an anchor's position in place. Inline graphics get a size and a chart-or-picture type.
 * Anchored ones get size, name and a type from AnchoredShape, then left/top offsets.
 * FillWordprocessingShape holds the rules for a word-processing shape, shared by a lone shape and
 * each group member. Sizes and offsets are stored in points, divided from EMU by kEmuPerPoint.
 */
#include "host/docx/drawing_shapes.h"

#include "host/docx/vml_style.h"

#include <cmath>
#include <cstdlib>

namespace veq::host::docx {

using document::InlineShape;
using document::Shape;

namespace {

// A missing attribute reads as "0", and text that atof cannot parse gives 0 too, so both yield 0
// points.
float EmuAttr(const xmlNode* node, const char* name) {
  return static_cast<float>(std::atof(AttrOr(node, nullptr, name, "0").c_str()) / kEmuPerPoint);
}

// A shape stays kShapeAuto unless it has a wps:txbx child or a txBox="1" flag. A warp counts as a
// text effect unless its preset is "textNoShape", and it matters only when a txbx is present.
void FillWordprocessingShape(Shape& shape, xmlNode* wsp, ShapeSink& sink) {
  shape.type = document::kShapeAuto;
  xmlNode* body = FirstChild(wsp, ns::kWps, "bodyPr");
  xmlNode* warp = FirstChild(body, ns::kA, "prstTxWarp");
  bool text_effect = warp && AttrOr(warp, nullptr, "prst") != "textNoShape";
  if (xmlNode* box = FirstChild(wsp, ns::kWps, "txbx")) {
    std::u16string text;
    if (xmlNode* content = FirstChild(box, ns::kW, "txbxContent")) {
      text = sink.TextBoxText(content);
    }
    shape.has_text_frame = true;
    shape.text_frame_text = text;
    if (text_effect) {
      shape.type = document::kShapeTextEffect;
      shape.text_effect_text = text;
    } else {
      shape.type = document::kShapeTextBox;
    }
  } else if (AttrOr(FirstChild(wsp, ns::kWps, "cNvSpPr"), nullptr, "txBox") == "1") {
    shape.type = document::kShapeTextBox;
  }
}

Shape AnchoredShape(xmlNode* anchor, ShapeSink& sink) {
  Shape shape;
  xmlNode* extent = FirstChild(anchor, ns::kWp, "extent");
  shape.width = EmuAttr(extent, "cx");
  shape.height = EmuAttr(extent, "cy");
  shape.name = Utf8ToU16(AttrOr(FirstChild(anchor, ns::kWp, "docPr"), nullptr, "name"));
  xmlNode* data = FindDescendant(anchor, ns::kA, "graphicData");
  if (!data)
    return shape;
  // The checks run in this order: a group wins over a lone shape, a shape over a picture, and a
  // chart is known only by the graphicData uri. Anything else keeps the default type.
  if (xmlNode* group = FirstChild(data, ns::kWpg, "wgp")) {
    shape.type = document::kShapeGroup;
    // Only wps:wsp and pic:pic children become members, and group pictures get no size or name.
    // Other children are skipped.
    for (xmlNode* item = group->children; item; item = item->next) {
      if (IsElement(item, ns::kWps, "wsp")) {
        Shape member;
        FillWordprocessingShape(member, item, sink);
        shape.group_items.push_back(std::move(member));
      } else if (IsElement(item, ns::kPic, "pic")) {
        Shape member;
        member.type = document::kShapePicture;
        shape.group_items.push_back(std::move(member));
      }
    }
  } else if (xmlNode* wsp = FirstChild(data, ns::kWps, "wsp")) {
    FillWordprocessingShape(shape, wsp, sink);
  } else if (FirstChild(data, ns::kPic, "pic")) {
    shape.type = document::kShapePicture;
  } else if (SameNamespace(AttrOr(data, nullptr, "uri"), ns::kChart)) {
    shape.type = document::kShapeChart;
  }
  return shape;
}

} // namespace

void ReadDrawing(xmlNode* drawing, ShapeSink& sink) {
  for (xmlNode* node = drawing->children; node; node = node->next) {
    if (IsElement(node, ns::kWp, "inline")) {
      InlineShape shape;
      xmlNode* extent = FirstChild(node, ns::kWp, "extent");
      shape.width = EmuAttr(extent, "cx");
      shape.height = EmuAttr(extent, "cy");
      xmlNode* data = FindDescendant(node, ns::kA, "graphicData");
      std::string uri = AttrOr(data, nullptr, "uri");
      // Any inline graphic whose uri is not the chart namespace counts as a picture.
      shape.type =
          SameNamespace(uri, ns::kChart) ? document::kInlineChart : document::kInlinePicture;
      sink.AddInlineShape(std::move(shape));
    } else if (IsElement(node, ns::kWp, "anchor")) {
      Shape shape = AnchoredShape(node, sink);
      // Only a posOffset sets the position. An anchor placed by wp:align leaves left (or top) at
      // the Shape default.
      if (xmlNode* h = FirstChild(node, ns::kWp, "positionH")) {
        if (xmlNode* offset = FirstChild(h, ns::kWp, "posOffset")) {
          shape.left = static_cast<float>(std::atof(NodeText(offset).c_str()) / kEmuPerPoint);
        }
      }
      if (xmlNode* v = FirstChild(node, ns::kWp, "positionV")) {
        if (xmlNode* offset = FirstChild(v, ns::kWp, "posOffset")) {
          shape.top = static_cast<float>(std::atof(NodeText(offset).c_str()) / kEmuPerPoint);
        }
      }
      sink.AddShape(std::move(shape), node);
    }
  }
}

void MoveAnchor(xmlNode* anchor, float left, float top) {
  // An anchor missing positionH or positionV keeps that axis unchanged.
  for (auto [axis, value] : {std::pair{"positionH", left}, std::pair{"positionV", top}}) {
    xmlNode* position = FirstChild(anchor, ns::kWp, axis);
    if (!position)
      continue;
    // The alignment goes so that the offset written below is what places the shape.
    RemoveNode(FirstChild(position, ns::kWp, "align"));
    xmlNode* offset = FirstChild(position, ns::kWp, "posOffset");
    if (!offset) {
      // The new posOffset takes its parent's namespace.
      offset = xmlNewDocNode(anchor->doc, position->ns, X("posOffset"), nullptr);
      xmlAddChild(position, offset);
    }
    // The value is rounded to the nearest whole unit: 1.5 gives llround(19050.0), written as
    // "19050".
    std::string emu = std::to_string(static_cast<long long>(std::llround(value * 12700.0)));
    xmlNodeSetContent(offset, X(emu.c_str()));
  }
}

} // namespace veq::host::docx
