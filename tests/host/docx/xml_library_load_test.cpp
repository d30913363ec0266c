// A document read for its seals (`list`) or its report (`show`) is read without loading the XML
// library: our scanner and builder read every part it needs. A test program of its own, so
// nothing before it loaded the library.
#include "host/docx/docx_file.h"
#include "host/docx/libxml2_functions.h"
#include "host/docx/xml_tree.h"
#include "tests/host/docx/docx_fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace veq::host::docx {
namespace {

using testing::BuildDocx;
using testing::ControlPart;
using testing::DocxSpec;
using testing::RelType;
using testing::TempFolder;

TEST(XmlLibraryLoadTest, SealsAndReportAreReadWithoutTheLibraryWhichOnlyAParserLoads) {
  DocxSpec spec;
  spec.body = "<w:p><w:r><w:t xml:space=\"preserve\">Contract &amp; terms</w:t></w:r></w:p>"
              "<w:p><w:r><w:pict><v:shape id=\"_x0000_s2049\" style=\"position:absolute;"
              "margin-left:10pt;margin-top:20pt;width:100pt;height:100pt\"><v:imagedata "
              "r:id=\"rI\"/></v:shape><w:control r:id=\"rX\" w:name=\"Seal1\" "
              "w:shapeid=\"_x0000_s2049\"/></w:pict></w:r></w:p>";
  spec.rels.push_back({"rX", RelType("control"), "activeX/activeX1.xml"});
  spec.parts["word/activeX/activeX1.xml"] =
      ControlPart(kSealClassId, "<ax:ocxPr ax:name=\"_cx\" ax:value=\"5953\"/><ax:ocxPr "
                                "ax:name=\"VEQSealEntity\" ax:value=\"A&#13;&#10;B\"/>");
  TempFolder folder;
  const std::string path = folder.Write("sealed.docx", BuildDocx(spec));

  for (const ModelScope scope : {ModelScope::kSeals, ModelScope::kReport}) {
    std::string error;
    const auto model = ReadDocumentModel(path, scope, &error);
    ASSERT_TRUE(model) << error;
    ASSERT_EQ(model->seals.size(), 1u);
    EXPECT_EQ(model->seals[0].name, u"Seal1");
    EXPECT_EQ(model->seals[0].entity, u"A\r\nB");
    EXPECT_FLOAT_EQ(model->seals[0].left, 10);
  }
  EXPECT_FALSE(Libxml2Loaded());

  // What the scanner leaves to the library has it loaded.
  std::string error;
  EXPECT_TRUE(ParseXmlPart("<a><![CDATA[x]]></a>", "part.xml", &error)) << error;
  EXPECT_TRUE(Libxml2Loaded());
}

} // namespace
} // namespace veq::host::docx
