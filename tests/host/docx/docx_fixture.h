// Small .docx documents made in code for the host's tests: XML parts zipped with the host's
// own zip writer, so every fixture is a few lines next to the test that uses it.
#pragma once

#include "host/docx/docx_file.h"
#include "host/docx/zip_archive.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace veq::host::docx::testing {

// The documents LibreOffice writes from the fixtures in tests/fixtures/libreoffice
// (make-docx.sh, found under `source_dir`) into `folder`, in a stable order; nullopt when
// LibreOffice is not installed. A failed conversion fails the calling test.
inline std::optional<std::vector<std::string>> LibreOfficeDocuments(const std::string& source_dir,
                                                                    const std::string& folder) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0)
    return std::nullopt;
  const std::string command = "'" + source_dir + "/tests/fixtures/libreoffice/make-docx.sh' '" +
                              folder + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::string> paths;
  std::error_code ignored;
  for (const auto& item : std::filesystem::directory_iterator(folder, ignored))
    paths.push_back(item.path().string());
  std::sort(paths.begin(), paths.end());
  EXPECT_FALSE(paths.empty()) << "make-docx.sh wrote no document";
  return paths;
}

// An ActiveX control part of class `class_id` persisted as a property bag of `properties`.
inline std::string ControlPart(const std::string& class_id, const std::string& properties) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<ax:ocx "
         "xmlns:ax=\"http://schemas.microsoft.com/office/2006/activeX\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
         "ax:classid=\"" +
         class_id + "\" ax:persistence=\"persistPropertyBag\">" + properties + "</ax:ocx>";
}

// Every field of two seal controls, `at` naming them in a failure.
inline void ExpectSameSealControl(const document::SealControl& a, const document::SealControl& b,
                                  const std::string& at) {
  EXPECT_EQ(a.part_name, b.part_name) << at;
  EXPECT_EQ(a.name, b.name) << at;
  EXPECT_EQ(a.entity, b.entity) << at;
  EXPECT_EQ(a.cx, b.cx) << at;
  EXPECT_EQ(a.cy, b.cy) << at;
  EXPECT_EQ(a.floating, b.floating) << at;
  EXPECT_EQ(a.left, b.left) << at;
  EXPECT_EQ(a.top, b.top) << at;
  EXPECT_EQ(a.width, b.width) << at;
  EXPECT_EQ(a.height, b.height) << at;
  EXPECT_EQ(a.place.section, b.place.section) << at;
  EXPECT_EQ(a.place.paragraph, b.place.paragraph) << at;
  EXPECT_EQ(a.inline_shape, b.inline_shape) << at;
  EXPECT_EQ(a.shape, b.shape) << at;
}

inline constexpr const char* kNamespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
    "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" "
    "xmlns:o=\"urn:schemas-microsoft-com:office:office\"";

inline std::string RelType(const std::string& kind) {
  return "http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + kind;
}

struct DocxSpec {
  std::string body; // the content of w:body
  struct Rel {
    std::string id, type, target;
  };
  std::vector<Rel> rels;                    // relationships of the main part
  std::map<std::string, std::string> parts; // further parts by name
  std::string main_part = "word/document.xml";
};

// A part that holds stories (header, footer): `root` is "hdr" or "ftr".
inline std::string StoryPart(const std::string& root, const std::string& content) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:") + root +
         " " + kNamespaces + ">" + content + "</w:" + root + ">";
}

// A run holding an inline picture (DrawingML), 100 x 50 points.
inline const std::string kInlinePictureRun =
    "<w:r><w:drawing><wp:inline><wp:extent cx=\"1270000\" cy=\"635000\"/>"
    "<wp:docPr id=\"1\" name=\"Picture 1\"/><a:graphic><a:graphicData "
    "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic/></a:graphicData>"
    "</a:graphic></wp:inline></w:drawing></w:r>";

inline std::string Paragraph(const std::string& text) {
  return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

inline std::vector<ZipEntry> DocxEntries(const DocxSpec& spec) {
  std::vector<ZipEntry> entries;
  entries.push_back(MakeZipEntry(
      "[Content_Types].xml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/" +
          spec.main_part +
          "\" ContentType=\"application/"
          "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"));
  entries.push_back(MakeZipEntry(
      "_rels/.rels",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"" +
          RelType("officeDocument") + "\" Target=\"" + spec.main_part + "\"/></Relationships>"));
  entries.push_back(MakeZipEntry(
      spec.main_part, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                  "<w:document ") +
                          kNamespaces + "><w:body>" + spec.body + "</w:body></w:document>"));
  std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& rel : spec.rels) {
    rels += "<Relationship Id=\"" + rel.id + "\" Type=\"" + rel.type + "\" Target=\"" + rel.target +
            "\"/>";
  }
  rels += "</Relationships>";
  entries.push_back(MakeZipEntry("word/_rels/document.xml.rels", rels));
  for (const auto& [name, content] : spec.parts)
    entries.push_back(MakeZipEntry(name, content));
  return entries;
}

inline std::string BuildDocx(const DocxSpec& spec) {
  return WriteZip(DocxEntries(spec));
}

// The word processor's cover page: a content control around the first paragraphs, the first
// holding an anchored text box.
inline DocxSpec CoverPageDocument() {
  DocxSpec spec;
  spec.body =
      "<w:sdt><w:sdtPr><w:id w:val=\"1\"/><w:docPartObj><w:docPartGallery w:val=\"Cover Pages\"/>"
      "<w:docPartUnique/></w:docPartObj></w:sdtPr><w:sdtContent><w:p><w:r><mc:AlternateContent>"
      "<mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><wp:positionH relativeFrom=\"page\">"
      "<wp:posOffset>914400</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"page\">"
      "<wp:posOffset>914400</wp:posOffset></wp:positionV><wp:extent cx=\"4572000\" "
      "cy=\"1828800\"/><wp:wrapSquare wrapText=\"bothSides\"/><wp:docPr id=\"1\" name=\"Box\"/>"
      "<a:graphic><a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/"
      "wordprocessingShape\"><wps:wsp><wps:cNvSpPr txBox=\"1\"/><wps:spPr><a:xfrm><a:off x=\"0\" "
      "y=\"0\"/><a:ext cx=\"4572000\" cy=\"1828800\"/></a:xfrm><a:prstGeom prst=\"rect\">"
      "<a:avLst/></a:prstGeom></wps:spPr><wps:txbx><w:txbxContent>" +
      Paragraph("Cover title") +
      "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic>"
      "</wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape id=\"Box\" "
      "o:spid=\"_x0000_s1026\" type=\"#_x0000_t202\" style=\"position:absolute;"
      "margin-left:72pt;margin-top:72pt;width:360pt;height:144pt\"><v:textbox><w:txbxContent>" +
      Paragraph("Cover title") +
      "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>"
      "</w:p><w:p><w:r><w:br w:type=\"page\"/></w:r></w:p></w:sdtContent></w:sdt>" +
      Paragraph("Body") + "<w:sectPr/>";
  return spec;
}

// A private folder removed with everything in it at the end of the test.
class TempFolder {
public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veqdocx-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(File(name), std::ios::binary) << bytes;
    return File(name);
  }

private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The package's entries by name; a package that cannot be read fails the test.
inline std::map<std::string, ZipEntry> Entries(const std::string& path) {
  std::string error;
  auto entries = ReadZip(ReadFile(path), ZipLimits{}, &error);
  EXPECT_TRUE(entries) << error;
  std::map<std::string, ZipEntry> by_name;
  for (auto& entry : entries.value_or(std::vector<ZipEntry>{}))
    by_name[entry.name] = entry;
  return by_name;
}

// Every entry of `before` is still in the package at `path`, each but those named in
// `changed` byte for byte (its stored bytes and its content).
inline void ExpectUntouchedBut(const std::map<std::string, ZipEntry>& before,
                               const std::string& path, const std::set<std::string>& changed) {
  const auto after = Entries(path);
  for (const auto& [name, entry] : before) {
    ASSERT_TRUE(after.count(name)) << name;
    if (changed.count(name))
      continue;
    EXPECT_EQ(after.at(name).compressed, entry.compressed) << name;
    EXPECT_EQ(after.at(name).data, entry.data) << name;
  }
}

// The document opened; one that does not open fails the test.
inline std::unique_ptr<DocxFile> OpenOk(const std::string& path) {
  std::string error;
  auto file = DocxFile::Open(path, &error);
  EXPECT_NE(file, nullptr) << error;
  return file;
}

// The file's model with its sections' texts in it, as the automation surface reads them.
inline document::Document ModelWithTexts(const DocxFile& file) {
  document::Document model = file.model();
  for (std::size_t s = 0; s < model.sections.size(); ++s)
    model.sections[s].text = file.SectionText(static_cast<int>(s)).value_or(u"(none)");
  return model;
}

} // namespace veq::host::docx::testing
