// A small document with one of each thing the automation surface reports, and helpers that
// read the surface only through IDispatch, as the seal control does.
#pragma once

#include "host/automation/application.h"
#include "platform/text/text.h"
#include "tests/host/docx/docx_fixture.h"
#include "tests/support/form_field_xml.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>

namespace veq::host::automation::testing {

using docx::testing::BuildDocx;
using docx::testing::ControlPart;
using docx::testing::DocxSpec;
using docx::testing::Paragraph;
using docx::testing::RelType;
using docx::testing::StoryPart;
using docx::testing::TempFolder;

// Class ids passed to ControlPart for the three activeX parts; the surface tests expect the
// ProgIds Forms.TextBox.1, Forms.CheckBox.1 and the seal's ProgId to be reported for them.
inline constexpr const char* kTextBoxClass = "{8BD21D10-EC42-11CE-9E0D-00AA006002F3}";
inline constexpr const char* kCheckBoxClass = "{8BD21D40-EC42-11CE-9E0D-00AA006002F3}";
inline constexpr const char* kSealClass = "{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}";

// Builds one ocxPr element; name and value are pasted in unescaped, so they must hold no quote,
// ampersand or angle bracket.
inline std::string Property(const std::string& name, const std::string& value) {
  return "<ax:ocxPr ax:name=\"" + name + "\" ax:value=\"" + value + "\"/>";
}

// Builds an absolutely placed VML shape sized 100pt by 80pt and a control bound to it through
// shape_id and the relationship rel; left and top become the margins in points, so
// ("_x0000_s2050", "rX3", "Seal1", 10, 20) gives a shape the tests read back as Left 10, Top 20,
// Width 100, Height 80.
inline std::string FloatingControl(const std::string& shape_id, const std::string& rel,
                                   const std::string& name, int left, int top) {
  return "<w:r><w:pict><v:shape id=\"" + shape_id +
         "\" style=\"position:absolute;margin-left:" + std::to_string(left) +
         "pt;margin-top:" + std::to_string(top) +
         "pt;width:100pt;height:80pt\"/><w:control r:id=\"" + rel + "\" w:name=\"" + name +
         "\" w:shapeid=\"" + shape_id + "\"/></w:pict></w:r>";
}

// Section 1: "Intro", a comment, the text form field T1 ("typed"), an inline text box TB1
// ("hello"); a primary header "Head A1". Section 2: the ticked check box Check1 with a
// footnote, the drop-down D1 (red, blue; blue chosen), a floating check box control CB1, a
// floating seal Seal1 at (10, 20) and a text box shape "Text Box 9" holding "Boxed".
inline DocxSpec RichDocument() {
  // Each rels entry and part below must match an r:id or w:id used in this body, or the reference
  // points at nothing.
  DocxSpec spec;
  // The sectPr inside the second paragraph's pPr ends section 1, so section 1 holds the Intro and
  // TB1 paragraphs and only it gets header rH; the closing sectPr ends section 2. The fields in
  // order are T1, TB1, Check1 and D1. The anchor offsets are in EMUs at 12700 per point: 254000
  // gives Left 20 and 127000 gives Top 10.
  spec.body =
      "<w:p><w:r><w:t>Intro</w:t></w:r><w:r><w:commentReference w:id=\"0\"/></w:r>" +
      test::LegacyFormFieldXml("<w:name w:val=\"T1\"/><w:textInput/>", " FORMTEXT ", "typed") +
      "</w:p><w:p><w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rH\"/>"
      "</w:sectPr></w:pPr><w:r><w:object><v:shape id=\"_x0000_i1025\" "
      "style=\"width:72pt;height:18pt\"/><w:control r:id=\"rX1\" w:name=\"TB1\" "
      "w:shapeid=\"_x0000_i1025\"/></w:object></w:r></w:p>"
      "<w:p>" +
      test::LegacyFormFieldXml(
          "<w:name w:val=\"Check1\"/><w:checkBox><w:default w:val=\"0\"/><w:checked/>"
          "</w:checkBox>",
          " FORMCHECKBOX ", "") +
      "<w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p><w:p>" +
      test::LegacyFormFieldXml(
          "<w:name w:val=\"D1\"/><w:ddList><w:result w:val=\"1\"/>"
          "<w:listEntry w:val=\"red\"/><w:listEntry w:val=\"blue\"/></w:ddList>",
          " FORMDROPDOWN ", "") +
      "</w:p><w:p>" + FloatingControl("_x0000_s2049", "rX2", "CB1", 50, 60) +
      FloatingControl("_x0000_s2050", "rX3", "Seal1", 10, 20) +
      "<w:r><w:drawing><wp:anchor><wp:positionH relativeFrom=\"column\"><wp:posOffset>254000"
      "</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>"
      "127000</wp:posOffset></wp:positionV><wp:extent cx=\"2540000\" cy=\"1270000\"/>"
      "<wp:docPr id=\"9\" name=\"Text Box 9\"/><a:graphic><a:graphicData "
      "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp>"
      "<wps:txbx><w:txbxContent><w:p><w:r><w:t>Boxed</w:t></w:r></w:p></w:txbxContent>"
      "</wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>"
      "</w:r></w:p><w:sectPr/>";
  // rN and rC are never named in the body; footnotes and comments are found through these
  // relationships and matched by w:id 1 and w:id 0.
  spec.rels = {{"rH", RelType("header"), "header1.xml"},
               {"rN", RelType("footnotes"), "footnotes.xml"},
               {"rC", RelType("comments"), "comments.xml"},
               {"rX1", RelType("control"), "activeX/activeX1.xml"},
               {"rX2", RelType("control"), "activeX/activeX2.xml"},
               {"rX3", RelType("control"), "activeX/activeX3.xml"}};
  // Only a primary header exists, so the other two header slots of section 1 come out empty.
  spec.parts["word/header1.xml"] = StoryPart("hdr", Paragraph("Head A1"));
  // The footnote with w:id 1 answers the footnoteReference in Check1's paragraph, so its text
  // counts toward section 2.
  spec.parts["word/footnotes.xml"] =
      StoryPart("footnotes", "<w:footnote w:id=\"1\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t>"
                             "Foot one</w:t></w:r></w:p></w:footnote>");
  // The comment with w:id 0 answers the commentReference beside Intro, so it counts toward section
  // 1.
  spec.parts["word/comments.xml"] =
      StoryPart("comments", "<w:comment w:id=\"0\" w:author=\"Li\"><w:p><w:r><w:t>Look</w:t>"
                            "</w:r></w:p></w:comment>");
  // TB1's Text property is what the tests read as the inline control's text and value.
  spec.parts["word/activeX/activeX1.xml"] = ControlPart(kTextBoxClass, Property("Text", "hello"));
  // CB1's Value of 1 is what the tests expect to read back as True.
  spec.parts["word/activeX/activeX2.xml"] = ControlPart(kCheckBoxClass, Property("Value", "1"));
  // The seal part carries its own _cx and _cy properties, but the tests read its size from the VML
  // style, 100 by 80.
  spec.parts["word/activeX/activeX3.xml"] =
      ControlPart(kSealClass, Property("_cx", "3528") + Property("_cy", "2822") +
                                  Property("VEQSealEntity", "entity"));
  return spec;
}

// Reads a member; fails the test when the call fails.
inline com::Variant Get(IDispatch* object, DISPID id,
                        std::initializer_list<com::Variant> args = {}) {
  // The error is filled only when the call fails, and its description goes into the failure
  // message.
  com::Variant result;
  com::DispatchError error;
  // The overload without arguments is used for plain property reads, the other one when an index
  // is given.
  HRESULT hr = args.size() == 0 ? com::DispatchGet(object, id, &result, &error)
                                : com::DispatchGet(object, id, args, &result, &error);
  // EXPECT rather than ASSERT, so a failed read still returns the empty result and the caller goes
  // on.
  EXPECT_EQ(hr, S_OK) << "member " << id << ": " << text::WideToUtf8(error.description);
  return result;
}

// Reads a member and turns it into an object; when either step fails, the test fails and the
// result stays null.
inline com::ComPtr<IDispatch> Object(IDispatch* object, DISPID id,
                                     std::initializer_list<com::Variant> args = {}) {
  com::ComPtr<IDispatch> result;
  EXPECT_EQ(Get(object, id, args).ToDispatch(&result), S_OK) << "member " << id;
  return result;
}

// The code a failing call raised (its scode for an exception, else its result).
inline HRESULT RaisedBy(IDispatch* object, DISPID id, WORD kind,
                        std::initializer_list<com::Variant> args = {}) {
  // Invokes with the given kind, so a method call, a property read or both can be tested.
  com::Variant result;
  com::DispatchError error;
  HRESULT hr = com::DispatchInvoke(object, id, kind, args, &result, &error);
  // S_OK comes back unchanged on success, so callers can check success and failure with one
  // comparison.
  return hr == DISP_E_EXCEPTION ? error.scode : hr;
}

// A test platform with the component runtime initialised and one application.
class AutomationTest : public ::testing::Test {
protected:
  // The application is quit only if one was made, before the members below are destroyed.
  void TearDown() override {
    if (application_)
      application_->Quit(false);
  }

  // Writes the built package into the temporary folder as rich.docx, the name the surface later
  // reports as the document's Name.
  com::ComPtr<Document> OpenRich() { return Open(BuildDocx(RichDocument()), "rich.docx"); }
  // Returns null, with the open error in the failure message, when the bytes cannot be opened;
  // callers check that with ASSERT_TRUE.
  com::ComPtr<Document> Open(const std::string& bytes, const std::string& name) {
    std::string error;
    auto document = application_->Open(folder_.Write(name, bytes), &error);
    EXPECT_TRUE(document) << error;
    return document;
  }
  // The upcast lets the application be read through IDispatch, as any other object is.
  IDispatch* App() { return static_cast<IDispatch*>(application_.Get()); }

  // Members are built in declaration order, so the component runtime is set up before the
  // application is created, and they are torn down in reverse order.
  test::TestPlatform platform_;
  com::ScopedComInit com_;
  TempFolder folder_;
  com::ComPtr<Application> application_ = Application::Create();
};

} // namespace veq::host::automation::testing
