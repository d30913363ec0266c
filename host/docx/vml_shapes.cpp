/*
 * Reads VML shapes from w:pict and w:object into a ShapeSink, moves and resizes them by rewriting
 * their style attribute, and writes and removes the run that holds an ActiveX control. ReadPict
 * and ReadObject pick out the VML shape children and hand each one to ReadVmlShape. That function
 * parses the style with VmlStyle, treats position:absolute as floating, and reports an
 * InlineShape, or a Shape together with its node, with any control or OLE data and seal size
 * attached. NewVmlControlRun scans the part's attribute values to choose an unused shape id and to
 * learn whether the picture frame shape type already exists. It then builds w:r, holding w:pict or
 * w:object, holding an optional v:shapetype, a v:shape and a w:control. RemoveVmlControl takes
 * that structure out again, first moving a shared v:shapetype to another shape that still refers
 * to it.
 */
#include "host/docx/vml_shapes.h"

#include "host/docx/vml_style.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>

namespace veq::host::docx {

using document::InlineShape;
using document::OleObject;
using document::Shape;

namespace {

// Only VML-namespace elements with one of these ten names count as shapes, so v:shapetype,
// v:textbox, v:imagedata and all other children are skipped by the readers and by ShapeOfType.
bool IsVmlShapeElement(const xmlNode* node) {
  if (!IsElementNs(node, ns::kV))
    return false;
  const char* name = reinterpret_cast<const char*>(node->name);
  for (const char* known : {"shape", "rect", "roundrect", "oval", "line", "polyline", "arc",
                            "curve", "image", "group"}) {
    if (std::strcmp(name, known) == 0)
      return true;
  }
  return false;
}

// Calls `visit` with every attribute of every element in the tree and its value.
template <class Visit> void ForEachAttribute(xmlDoc* doc, Visit visit) {
  ForEachElement(doc, [&](xmlNode* node) {
    for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
      const xmlNode* text = attribute->children;
      // A value held in one text node is viewed in place with no copy. Anything else (several
      // nodes, or none) is joined by xmlNodeListGetString into a buffer that is freed right after
      // `visit`, so `visit` must copy any value it keeps.
      if (text && text->type == XML_TEXT_NODE && !text->next && text->content) {
        visit(attribute, std::string_view(reinterpret_cast<const char*>(text->content)));
      } else {
        xmlChar* value = xmlNodeListGetString(doc, attribute->children, 1);
        visit(attribute, std::string_view(value ? reinterpret_cast<const char*>(value) : ""));
        xmlFree(value);
      }
    }
  });
}

// w:`name` is read as twentieths of a point; a missing or non-numeric attribute gives 0. Example:
// dxaOrig="2880" gives 144 points.
float Twips(const xmlNode* object, const char* name) {
  return static_cast<float>(std::atof(AttrOr(object, ns::kW, name, "0").c_str()) / 20);
}

void ReadVmlShape(xmlNode* node, xmlNode* control, xmlNode* ole, ShapeSink& sink,
                  xmlNode* object = nullptr) {
  const VmlStyle style(AttrOr(node, nullptr, "style"));
  const bool floating = style.Find("position") == "absolute";
  float width = style.Length("width");
  float height = style.Length("height");
  // The w:object's original size is used only when the style gives neither width nor height; if
  // just one of them is 0, both style values stand.
  if (object && width == 0 && height == 0) {
    width = Twips(object, "dxaOrig");
    height = Twips(object, "dyaOrig");
  }
  std::optional<OleObject> object_info;
  // A control takes precedence over an OLE object: the sink builds the control's data, while an
  // embedded object records only its ProgID.
  if (control) {
    object_info = sink.Control(control, node);
  } else if (ole) {
    OleObject embedded;
    embedded.prog_id = Utf8ToU16(AttrOr(ole, nullptr, "ProgID"));
    object_info = embedded;
  }

  if (!floating) {
    InlineShape shape;
    shape.width = width;
    shape.height = height;
    if (control)
      shape.type = document::kInlineOleControl;
    else if (ole)
      shape.type = AttrOr(ole, nullptr, "Type") == "Link" ? document::kInlineLinkedOle
                                                          : document::kInlineEmbeddedOle;
    else
      shape.type = document::kInlinePicture;
    shape.ole = std::move(object_info);
    // A negative seal index is skipped; otherwise the sink learns the size the seal is drawn at.
    if (shape.ole && shape.ole->seal >= 0)
      sink.SizeSeal(shape.ole->seal, width, height);
    sink.AddInlineShape(std::move(shape));
    return;
  }

  Shape shape;
  shape.width = width;
  shape.height = height;
  // margin-left wins whenever the item is present, even when its value reads as 0; with neither
  // item present the position is 0.
  shape.left = style.Find("margin-left") ? style.Length("margin-left") : style.Length("left");
  shape.top = style.Find("margin-top") ? style.Length("margin-top") : style.Length("top");
  shape.name = Utf8ToU16(AttrOr(node, nullptr, "id"));
  // The first test that matches sets the type, in this order: control, OLE, group, line, textpath,
  // textbox, picture. Example: a v:shape holding both v:textpath and v:textbox is a text effect. A
  // shape that matches none keeps the Shape's default type.
  if (control) {
    shape.type = document::kShapeOleControl;
    if (object_info)
      shape.name = object_info->name;
  } else if (ole) {
    shape.type = document::kShapeEmbeddedOle;
  } else if (IsElement(node, ns::kV, "group")) {
    shape.type = document::kShapeGroup;
  } else if (IsElement(node, ns::kV, "line")) {
    shape.type = document::kShapeLine;
  } else if (xmlNode* path = FirstChild(node, ns::kV, "textpath")) {
    shape.type = document::kShapeTextEffect;
    shape.text_effect_text = Utf8ToU16(AttrOr(path, nullptr, "string"));
  } else if (xmlNode* box = FirstChild(node, ns::kV, "textbox")) {
    shape.type = document::kShapeTextBox;
    // A text frame is recorded even when the text box has no w:txbxContent; the text is then left
    // empty.
    shape.has_text_frame = true;
    if (xmlNode* content = FirstChild(box, ns::kW, "txbxContent")) {
      shape.text_frame_text = sink.TextBoxText(content);
    }
  } else if (FirstChild(node, ns::kV, "imagedata") || IsElement(node, ns::kV, "image")) {
    shape.type = document::kShapePicture;
  }
  shape.ole = std::move(object_info);
  if (shape.ole && shape.ole->seal >= 0)
    sink.SizeSeal(shape.ole->seal, width, height);
  sink.AddShape(std::move(shape), node);
}

} // namespace

// The pict's one w:control is passed to every VML shape in it, so each of those shapes is read as
// that control.
void ReadPict(xmlNode* pict, ShapeSink& sink) {
  xmlNode* control = FirstChild(pict, ns::kW, "control");
  for (xmlNode* node = pict->children; node; node = node->next) {
    if (!IsVmlShapeElement(node))
      continue;
    ReadVmlShape(node, control, nullptr, sink);
  }
}

// Only the first VML shape is read. Without one, the object stands inline at dxaOrig/dyaOrig; on
// this path no ProgID is recorded and no seal is sized.
void ReadObject(xmlNode* object, ShapeSink& sink) {
  xmlNode* control = FirstChild(object, ns::kW, "control");
  xmlNode* ole = FirstChild(object, ns::kO, "OLEObject");
  for (xmlNode* node = object->children; node; node = node->next) {
    if (!IsVmlShapeElement(node))
      continue;
    ReadVmlShape(node, control, ole, sink, object);
    return;
  }
  InlineShape shape;
  shape.type = control ? document::kInlineOleControl : document::kInlineEmbeddedOle;
  shape.width = Twips(object, "dxaOrig");
  shape.height = Twips(object, "dyaOrig");
  if (control)
    shape.ole = sink.Control(control, nullptr);
  sink.AddInlineShape(std::move(shape));
}

void MoveVmlShape(xmlNode* shape, float left, float top) {
  const std::string text = AttrOr(shape, nullptr, "style");
  // Margins are written when the style already has margin-left or has no "left:" item at all.
  // Example: "position:absolute;left:10pt;top:5pt" keeps left/top, while an empty style gains
  // margin-left and margin-top.
  const bool margins =
      text.find("margin-left") != std::string::npos || text.find("left:") == std::string::npos;
  VmlStyle style(text);
  style.Set(margins ? "margin-left" : "left", Points(left));
  style.Set(margins ? "margin-top" : "top", Points(top));
  // The whole style attribute is rewritten from the parsed items, so other items keep their order
  // and text.
  xmlSetProp(shape, X("style"), X(style.Text().c_str()));
}

void ResizeVmlShape(xmlNode* shape, float width, float height) {
  VmlStyle style(AttrOr(shape, nullptr, "style"));
  // The values are written in points, whatever unit the old values used.
  style.Set("width", Points(width));
  style.Set("height", Points(height));
  xmlSetProp(shape, X("style"), X(style.Text().c_str()));
}

namespace {

// The picture frame shape type (number 75) a control's shape refers to as "#_x0000_t75", as
// the word processor defines it once in a part, before its first use.
xmlNode* NewPictureFrameShapeType(xmlDoc* doc, xmlNs* v, xmlNs* o) {
  // The element is built unattached; the caller places it ahead of the shape that names it.
  xmlNode* type = xmlNewDocNode(doc, v, X("shapetype"), nullptr);
  xmlSetProp(type, X("id"), X("_x0000_t75"));
  xmlSetProp(type, X("coordsize"), X("21600,21600"));
  xmlSetNsProp(type, o, X("spt"), X("75"));
  xmlSetNsProp(type, o, X("preferrelative"), X("t"));
  xmlSetProp(type, X("path"), X("m@4@5l@4@11@9@11@9@5xe"));
  xmlSetProp(type, X("filled"), X("f"));
  xmlSetProp(type, X("stroked"), X("f"));
  xmlNode* stroke = xmlNewDocNode(doc, v, X("stroke"), nullptr);
  xmlSetProp(stroke, X("joinstyle"), X("miter"));
  xmlAddChild(type, stroke);
  xmlNode* formulas = xmlNewDocNode(doc, v, X("formulas"), nullptr);
  for (const char* equation :
       {"if lineDrawn pixelLineWidth 0", "sum @0 1 0", "sum 0 0 @1", "prod @2 1 2",
        "prod @3 21600 pixelWidth", "prod @3 21600 pixelHeight", "sum @0 0 1", "prod @6 1 2",
        "prod @7 21600 pixelWidth", "sum @8 21600 0", "prod @7 21600 pixelHeight",
        "sum @10 21600 0"}) {
    xmlNode* formula = xmlNewDocNode(doc, v, X("f"), nullptr);
    xmlSetProp(formula, X("eqn"), X(equation));
    xmlAddChild(formulas, formula);
  }
  xmlAddChild(type, formulas);
  xmlNode* path = xmlNewDocNode(doc, v, X("path"), nullptr);
  xmlSetNsProp(path, o, X("extrusionok"), X("f"));
  xmlSetProp(path, X("gradientshapeok"), X("t"));
  xmlSetNsProp(path, o, X("connecttype"), X("rect"));
  xmlAddChild(type, path);
  xmlNode* lock = xmlNewDocNode(doc, o, X("lock"), nullptr);
  xmlSetNsProp(lock, v, X("ext"), X("edit"));
  xmlSetProp(lock, X("aspectratio"), X("t"));
  xmlAddChild(type, lock);
  return type;
}

} // namespace

std::string FreeShapeId(const std::set<std::string>& taken, bool floating) {
  // Counting starts at 7001 and the first unused id is returned. Example: with "_x0000_i7001"
  // taken, an inline control gets "_x0000_i7002". The loop ends because `taken` is finite.
  for (int k = 7001;; ++k) {
    std::string shape_id = (floating ? "_x0000_s" : "_x0000_i") + std::to_string(k);
    if (!taken.count(shape_id))
      return shape_id;
  }
}

xmlNode* NewVmlControlRun(xmlDoc* doc, const VmlControlRun& control) {
  std::set<std::string> values; // every attribute value in the part that names a shape
  bool has_frame_type = false;
  ForEachAttribute(doc, [&](const xmlAttr* attribute, std::string_view value) {
    const std::string_view name = reinterpret_cast<const char*>(attribute->name);
    // Any attribute whose name ends in "id" (such as id or shapeid) with exactly this value counts
    // as the definition being present.
    if (name.size() >= 2 && name.substr(name.size() - 2) == "id" && value == "_x0000_t75")
      has_frame_type = true;
    // Every value that begins with the prefix is collected, not only ids, so ids referred to
    // elsewhere are avoided too. The value is copied into the set before ForEachAttribute frees
    // its buffer.
    if (value.substr(0, 7) == "_x0000_")
      values.emplace(value);
  });
  return NewVmlControlRun(doc, control, FreeShapeId(values, control.floating), has_frame_type);
}

xmlNode* NewVmlControlRun(xmlDoc* doc, const VmlControlRun& control, const std::string& shape_id,
                          bool has_frame_type) {
  // Every element and attribute made below names one of these four namespaces.
  xmlNs* w = EnsureNs(doc, ns::kW, "w");
  xmlNs* v = EnsureNs(doc, ns::kV, "v");
  xmlNs* o = EnsureNs(doc, ns::kO, "o");
  xmlNs* r = EnsureNs(doc, ns::kR, "r");
  xmlNode* run = xmlNewDocNode(doc, w, X("r"), nullptr);
  xmlNode* holder = xmlNewDocNode(doc, w, X(control.floating ? "pict" : "object"), nullptr);
  xmlAddChild(run, holder);
  std::string style;
  if (control.floating) {
    style = "position:absolute;margin-left:" + Points(control.left) +
            ";margin-top:" + Points(control.top) + ";width:" + Points(control.width) +
            ";height:" + Points(control.height) +
            ";z-index:251659264;mso-position-horizontal-relative:text;"
            "mso-position-vertical-relative:text";
  } else {
    // An inline control stores its size in twips, which ReadObject reads back through Twips.
    // Example: 72.3 points gives 1446.
    const std::string dxa = std::to_string(std::lround(control.width * 20));
    const std::string dya = std::to_string(std::lround(control.height * 20));
    xmlSetNsProp(holder, w, X("dxaOrig"), X(dxa.c_str()));
    xmlSetNsProp(holder, w, X("dyaOrig"), X(dya.c_str()));
    style = "width:" + Points(control.width) + ";height:" + Points(control.height);
  }
  // The shape type it names is defined in the part, so no reader meets a dangling reference.
  if (!has_frame_type)
    xmlAddChild(holder, NewPictureFrameShapeType(doc, v, o));
  xmlNode* shape = xmlNewDocNode(doc, v, X("shape"), nullptr);
  xmlSetProp(shape, X("id"), X(shape_id.c_str()));
  xmlSetProp(shape, X("type"), X("#_x0000_t75"));
  xmlSetProp(shape, X("style"), X(style.c_str()));
  xmlSetNsProp(shape, o, X("ole"), X(""));
  xmlAddChild(holder, shape);
  xmlNode* image = xmlNewDocNode(doc, v, X("imagedata"), nullptr);
  xmlSetNsProp(image, r, X("id"), X(control.image_rel.c_str()));
  xmlSetNsProp(image, o, X("title"), X(""));
  xmlAddChild(shape, image);
  // w:shapeid equals the v:shape id, so the control and the shape that draws it refer to each
  // other.
  xmlNode* node = xmlNewDocNode(doc, w, X("control"), nullptr);
  xmlSetNsProp(node, r, X("id"), X(control.control_rel.c_str()));
  xmlSetNsProp(node, w, X("name"), X(U16ToUtf8(control.name).c_str()));
  xmlSetNsProp(node, w, X("shapeid"), X(shape_id.c_str()));
  xmlAddChild(holder, node);
  return run;
}

namespace {

// The first shape below `node`, outside `skip`, whose type is `reference` ("#id").
xmlNode* ShapeOfType(xmlNode* node, const xmlNode* skip, const std::string& reference) {
  // The search is depth-first in document order, recursing into every element except the `skip`
  // subtree; shapes nested inside other shapes are found too.
  for (xmlNode* c = node->children; c; c = c->next) {
    if (c == skip || c->type != XML_ELEMENT_NODE)
      continue;
    if (IsVmlShapeElement(c) && AttrOr(c, nullptr, "type") == reference)
      return c;
    if (xmlNode* deeper = ShapeOfType(c, skip, reference))
      return deeper;
  }
  return nullptr;
}

} // namespace

void RemoveVmlControl(xmlNode* control, xmlNode* run) {
  xmlNode* holder = control->parent;
  // A shape type defined here may serve shapes elsewhere in the part: it moves to the first
  // of them instead of going with this control.
  if (xmlNode* type = FirstChild(holder, ns::kV, "shapetype")) {
    const std::string reference = "#" + AttrOr(type, nullptr, "id");
    xmlNode* user = ShapeOfType(RootElement(holder->doc), holder, reference);
    if (user) {
      xmlUnlinkNode(type);
      // Placed just before its user, the definition still comes ahead of that shape's use.
      xmlAddPrevSibling(user, type);
    }
  }
  RemoveNode(holder);
  // A null run removes only the holder.
  if (!run)
    return;
  // Any element other than w:rPr keeps the run; text and other non-element nodes do not.
  for (xmlNode* c = run->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE && !IsElement(c, ns::kW, "rPr"))
      return;
  }
  RemoveNode(run);
}

} // namespace veq::host::docx
