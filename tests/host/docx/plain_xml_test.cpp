// Control parts read from their bytes (a document only read) say what their trees say, and the
// plain reader takes nothing that is not well-formed XML.
#include "host/docx/package.h"
#include "host/docx/plain_xml.h"
#include "host/docx/seal_parts.h"
#include "host/docx/zip_archive.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq::host::docx {
namespace {

constexpr const char* kPart = "word/activeX/activeX1.xml";
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr const char* kAxDeclared = "xmlns:ax=\"http://schemas.microsoft.com/office/2006/activeX\" "
                                    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/"
                                    "2006/relationships\"";

// A property-bag control part with a fixed class id. `properties` become the direct children of
// the root.
std::string SealPart(const std::string& properties) {
  return std::string(kDeclaration) + "<ax:ocx " + kAxDeclared +
         " ax:classid=\"{3d5ef625-4272-46ff-9ccf-9cf563a5fa0f}\" "
         "ax:persistence=\"persistPropertyBag\">" +
         properties + "</ax:ocx>";
}

std::string Property(const std::string& name, const std::string& value) {
  return "<ax:ocxPr ax:name=\"" + name + "\" ax:value=\"" + value + "\"/>";
}

// A package holding `part` at kPart, loaded for reading.
void LoadWithPart(const std::string& part, Package* package) {
  // A single Default for xml is enough for the package to load kPart.
  const std::string types =
      "<?xml version=\"1.0\"?><Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
  const std::string zip =
      WriteZip({MakeZipEntry("[Content_Types].xml", types), MakeZipEntry(kPart, part)});
  std::string error;
  // A failed ASSERT ends only this helper; gtest still records the failure for the test.
  ASSERT_TRUE(package->LoadForReading(zip, ZipLimits{}, &error)) << error;
}

TEST(ControlPartOnceTest, ReadsWhatTheTreeReads) {
  // "&#38;amp;" decodes to the literal text "&amp;", decoded once and not again. The CR and LF
  // references must survive, as the tree reader keeps them.
  const std::string entity_text = "Name&#13;&#10;--END--&#13;&#10;\xE5\xBC\xA0\xE4\xB8\x89&#x4E09;"
                                  "&amp;&lt;&gt;&quot;&apos; 'single' &#38;amp;";
  struct Case {
    const char* name;
    std::string part;
    bool plain; // read from its bytes, not by the tree reader
  };
  // Three groups: parts the plain reader takes, parts only the tree reader reads, and broken parts
  // that both must refuse.
  const Case cases[] = {
      {"SealWithEntity",
       SealPart(Property("_cx", "9948") + Property("_cy", "9948") +
                Property("VEQSealEntity", entity_text)),
       true},
      {"NoDeclarationBlanksAndSingleQuotes",
       std::string("  \n<ax:ocx ") + kAxDeclared +
           " ax:classid='{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}'\n"
           "  ax:persistence = 'persistPropertyBag' >\n"
           "  <ax:ocxPr ax:name='_cx' ax:value='1'></ax:ocxPr >\n</ax:ocx>\n",
       true},
      {"FirstOfTwoPropertiesCounts",
       SealPart(Property("VEQSealEntity", "first") + Property("VEQSealEntity", "second")), true},
      {"OtherPrefixAndNestedDeclarations",
       "<a:ocx xmlns:a=\"http://schemas.microsoft.com/office/2006/activeX\" a:classid=\"{X}\" "
       "a:persistence=\"persistPropertyBag\"><b:ocxPr "
       "xmlns:b=\"http://schemas.microsoft.com/office/2006/activeX\" b:name=\"n\" b:value=\"v\"/>"
       "<a:ocxPr name=\"plain\" a:name=\"m\" value=\"ignored\"/><other xmlns=\"urn:x\"/></a:ocx>",
       true},
      {"PropertiesBelowTheFirstLevelDoNotCount",
       SealPart("<ax:font>" + Property("inner", "1") + "</ax:font>" + Property("outer", "2")),
       true},
      {"DefaultNamespaceRoot", "<ocx xmlns=\"http://schemas.microsoft.com/office/2006/activeX\"/>",
       true},
      {"NotAControlPart", "<w:document xmlns:w=\"urn:w\"/>", true},
      {"BinaryPersistence",
       std::string("<ax:ocx ") + kAxDeclared +
           " ax:classid=\"{8BD21D10-EC42-11CE-9E0D-00AA006002F3}\" "
           "ax:persistence=\"persistStorage\" r:id=\"rId1\"/>",
       true},
      // Past the plain form: the tree reader reads them.
      {"CommentAndInstruction", SealPart("<!-- c --><?pi x?>" + Property("_cx", "5")), false},
      {"BlanksNormalisedInValue", SealPart(Property("VEQSealEntity", "a\r\nb\tc\nd")), false},
      {"TextInside", SealPart("text" + Property("_cx", "5")), false},
      {"ByteOrderMark", "\xEF\xBB\xBF" + SealPart(Property("_cx", "5")), false},
      {"Latin1Declared",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><ax:ocx " + std::string(kAxDeclared) +
           " ax:persistence=\"persistPropertyBag\" " + "ax:classid=\"\xE9\"/>",
       false},
      // Broken: both refuse.
      {"UnknownEntity", SealPart(Property("VEQSealEntity", "&nbsp;")), false},
      {"BadCharacterReference", SealPart(Property("VEQSealEntity", "&#0;")), false},
      {"SurrogateReference", SealPart(Property("VEQSealEntity", "&#xD800;")), false},
      {"UnclosedReference", SealPart(Property("VEQSealEntity", "&#13")), false},
      {"LessThanInValue", SealPart(Property("VEQSealEntity", "a<b")), false},
      {"InvalidUtf8", SealPart(Property("VEQSealEntity", "\xC3\x28")), false},
      {"OverlongUtf8", SealPart(Property("VEQSealEntity", "\xC0\xAF")), false},
      {"ControlCharacter", SealPart(Property("VEQSealEntity", "a\x01")), false},
      {"DuplicateAttribute", SealPart("<ax:ocxPr ax:name=\"a\" ax:name=\"b\"/>"), false},
      {"DuplicateExpandedName",
       SealPart("<ax:ocxPr ax:name=\"a\" xmlns:y=\"http://schemas.microsoft.com/office/2006/"
                "activeX\" y:name=\"b\"/>"),
       false},
      {"UnboundPrefix", SealPart("<zz:ocxPr ax:name=\"a\"/>"), false},
      {"AttributesWithoutBlank", SealPart("<ax:ocxPr ax:name=\"a\"ax:value=\"b\"/>"), false},
      {"MismatchedEndTag", SealPart("<ax:ocxPr></ax:other>"), false},
      {"CutOff", SealPart(Property("_cx", "5")).substr(0, 150), false},
      {"TwoRoots", SealPart("") + "<again/>", false},
      {"Empty", "", false},
      {"Doctype", "<!DOCTYPE ocx [<!ENTITY e \"x\">]>" + SealPart(Property("_cx", "&e;")), false},
  };
  for (const Case& c : cases) {
    std::vector<PlainElement> elements;
    // The plain reader must accept exactly the cases marked plain, and no others.
    EXPECT_EQ(ReadPlainXml(c.part, &elements), c.plain) << c.name;
    // Each reader gets its own package, so a read error recorded by one cannot show up in the
    // other's result.
    Package by_tree, by_bytes;
    LoadWithPart(c.part, &by_tree);
    LoadWithPart(c.part, &by_bytes);
    const std::optional<ControlPart> tree = ReadControlPart(by_tree, kPart);
    const std::optional<ControlPart> bytes = ReadControlPartOnce(by_bytes, kPart);
    // The two readers must agree on every case, including the ones the plain reader declines and
    // the ones both refuse, down to the recorded error text.
    ASSERT_EQ(bytes.has_value(), tree.has_value()) << c.name;
    EXPECT_EQ(by_bytes.read_error(), by_tree.read_error()) << c.name;
    if (!tree)
      continue;
    EXPECT_EQ(bytes->class_id, tree->class_id) << c.name;
    EXPECT_EQ(bytes->property_bag, tree->property_bag) << c.name;
    // Only the presence of binary state is compared; its content is not.
    EXPECT_EQ(bytes->binary_state.has_value(), tree->binary_state.has_value()) << c.name;
  }
}

// Long values, as a seal's entity text is, are checked and decoded a block at a time: what comes
// after a long run, on either side of a block's edge, is read or refused as the tree reader does.
// A part too large to be inflated whole comes in pieces and is read all the same.
TEST(ControlPartOnceTest, LongValuesReadAsTheTreeReadsThem) {
  // Every piece spans several bytes, so a run just short of a block size splits it across the
  // block's edge.
  const char* const pieces[] = {"&#13;&#10;", "\xE5\xBC\xA0", "\xF0\x9F\x98\x80",
                                "&amp;",      "&#x4E09;",     "&lt;"};
  struct Case {
    std::string name;
    std::string value;
    bool plain;
  };
  std::vector<Case> cases;
  // Run lengths sit just below, on and just above 16, 32, 64, 512 and 1024, moving each piece
  // across those offsets.
  for (std::size_t run : {15u, 16u, 31u, 32u, 33u, 63u, 64u, 100u, 511u, 512u, 513u, 1025u}) {
    const std::string ascii(run, 'Q');
    for (const char* piece : pieces)
      cases.push_back({"Run" + std::to_string(run) + piece, ascii + piece + ascii + piece, true});
    // Every one of these makes ReadPlainXml decline, the tab included, since the tree reader
    // normalises blanks. The two control-part readers must still match.
    for (const char* bad : {"\x01", "\t", "<", "\xC3\x28", "\xC0\xAF", "&nbsp;", "&#0;"})
      cases.push_back({"Run" + std::to_string(run) + "Then" + bad, ascii + bad + ascii, false});
  }
  std::string huge;
  // Grows until it holds at least 2^19 = 524288 bytes.
  while (huge.size() < (std::size_t{1} << 19)) {
    huge += "4BYFKw4yJ7+Y9IIxwaS77vysUg6P9EXF55w6wA6AZIc=";
    huge += pieces[huge.size() % 6];
  }
  cases.push_back({"PartInflatedInPieces", huge, true});
  for (const Case& c : cases) {
    // _cx before and _cy after the long value, so properties that follow the long value must still
    // be read correctly.
    const std::string part =
        SealPart(Property("_cx", "1") + Property("VEQSealEntity", c.value) + Property("_cy", "2"));
    std::vector<PlainElement> elements;
    EXPECT_EQ(ReadPlainXml(part, &elements), c.plain) << c.name;
    Package by_tree, by_bytes;
    LoadWithPart(part, &by_tree);
    LoadWithPart(part, &by_bytes);
    const std::optional<ControlPart> tree = ReadControlPart(by_tree, kPart);
    const std::optional<ControlPart> bytes = ReadControlPartOnce(by_bytes, kPart);
    ASSERT_EQ(bytes.has_value(), tree.has_value()) << c.name;
    EXPECT_EQ(by_bytes.read_error(), by_tree.read_error()) << c.name;
    if (tree) {
      EXPECT_EQ(bytes->class_id, tree->class_id) << c.name;
      EXPECT_EQ(bytes->property_bag, tree->property_bag) << c.name;
    }
  }
}

TEST(ControlPartOnceTest, MissingPartIsNone) {
  Package package;
  LoadWithPart(SealPart(""), &package);
  // A missing part gives no result and records no read error, so absence is not treated as damage.
  EXPECT_FALSE(ReadControlPartOnce(package, "word/activeX/missing.xml"));
  EXPECT_EQ(package.read_error(), "");
}

// Nested(2) gives "<a><a></a></a>". Depth 60 is accepted and depth 100 refused below.
std::string Nested(int depth) {
  std::string nested;
  for (int i = 0; i < depth; ++i)
    nested += "<a>";
  for (int i = 0; i < depth; ++i)
    nested += "</a>";
  return nested;
}

TEST(PlainXmlTest, TakesOnlyWellFormedPlainXml) {
  struct Case {
    const char* name;
    std::string bytes;
    bool plain;
  };
  // A declaration must name version 1.0 first and come at byte 0. Names must be ASCII with at most
  // one colon, and prefixes must be in scope and not reserved.
  const Case cases[] = {
      {"EmptyRoot", "<a/>", true},
      {"Declaration", "<?xml version=\"1.0\" standalone=\"yes\"?><a/>", true},
      {"EncodingAnyCase", "<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>", true},
      {"DeclarationWithoutVersion", "<?xml encoding=\"UTF-8\"?><a/>", false},
      {"DeclarationOutOfOrder", "<?xml version=\"1.0\" standalone=\"no\" encoding=\"UTF-8\"?><a/>",
       false},
      {"OtherVersion", "<?xml version=\"1.1\"?><a/>", false},
      {"DeclarationNotFirst", " <?xml version=\"1.0\"?><a/>", false},
      {"InstructionNamedLikeTheDeclaration", "<?xml-stylesheet href=\"x\"?><a/>", false},
      {"NameStartingWithDigit", "<1a/>", false},
      {"TwoColons", "<a:b:c xmlns:a=\"urn:a\"/>", false},
      {"NonAsciiName", "<\xC3\xA9/>", false},
      {"EmptyPrefixDeclaration", "<a xmlns:p=\"\"/>", false},
      {"ReservedPrefix", "<a xmlns:xmlns=\"urn:x\"/>", false},
      {"XmlPrefixIsKnown", "<a xml:space=\"preserve\"/>", true},
      {"DeclarationOutOfScope", "<a><b xmlns:p=\"urn:p\"/><p:c/></a>", false},
      {"UnquotedValue", "<a b=c/>", false},
      {"UnclosedValue", "<a b=\"c/>", false},
      {"NothingAfterRoot", "<a/>  \n", true},
      {"TooDeep", Nested(100), false},
      {"DeepEnough", Nested(60), true},
  };
  for (const Case& c : cases) {
    std::vector<PlainElement> elements;
    EXPECT_EQ(ReadPlainXml(c.bytes, &elements), c.plain) << c.name;
  }
}

TEST(PlainXmlTest, ResolvesNamesAndDecodesValues) {
  std::vector<PlainElement> elements;
  ASSERT_TRUE(ReadPlainXml("<r xmlns=\"urn:d\" xmlns:p=\"http://purl.oclc.org/ooxml/"
                           "officeDocument/relationships\" a=\"1&#x41;&lt;\" p:id=\"x\">"
                           "<c xmlns=\"urn:e\"/><p:d/></r>",
                           &elements));
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_EQ(elements[0].ns_uri, "urn:d");
  EXPECT_EQ(elements[0].depth, 0);
  // A null namespace finds the unprefixed attribute: unprefixed attributes take no namespace, even
  // under a default xmlns.
  ASSERT_NE(FindPlainAttribute(elements[0], nullptr, "a"), nullptr);
  // "1&#x41;&lt;" decodes to "1A<".
  EXPECT_EQ(PlainValue(*FindPlainAttribute(elements[0], nullptr, "a")), "1A<");
  // Strict namespaces read in their transitional forms, as the trees hold them.
  ASSERT_NE(FindPlainAttribute(elements[0],
                               "http://schemas.openxmlformats.org/officeDocument/2006/"
                               "relationships",
                               "id"),
            nullptr);
  // c rebinds the default namespace for itself only, and its depth is 1.
  EXPECT_EQ(elements[1].ns_uri, "urn:e");
  EXPECT_EQ(elements[1].depth, 1);
  // p is bound to the strict relationships name, yet p:d is reported under the transitional one.
  EXPECT_EQ(elements[2].ns_uri,
            "http://schemas.openxmlformats.org/officeDocument/2006/relationships");
  EXPECT_EQ(elements[2].local, "d");
}

} // namespace
} // namespace veq::host::docx
