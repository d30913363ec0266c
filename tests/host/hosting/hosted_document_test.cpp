// Seal controls hosted in documents: inserted as a person inserts them, loaded from the
// document, driven by clicks and automation, and saved back without disturbing anything else.
#include "host/hosting/hosted_document.h"
#include "host/hosting/new_document.h"
#include "platform/gdi/gdi.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/ui/window_manager.h"
#include "src/control/control_settings.h"
#include "src/control/identity.h"
#include "src/entity/entity_text.h"
#include "tests/host/hosting/hosting_fixture.h"

#include <gtest/gtest.h>
#include <span>

namespace veq::host::hosting {
namespace {

using testing::DefaultEntityText;
using testing::HostingTest;

// The registered default size: 376 pixels at 96 dpi.
constexpr std::uint32_t kDefaultExtent = 9948;
// Pairs with kDefaultExtent: 376 × 2540 / 96 = 9948.3, so 9948 hundredths of a millimetre is the
// same size. A picture exactly this many pixels wide shows it was drawn at the control's stored
// extent.
constexpr int kDefaultPixels = 376;

// Returns the first part name in PartNames order that ends in ".png". The size check keeps a bare
// ".png" out. It returns an empty string when there is no such part, and callers assert against
// that. The tests rely on the seal's fallback picture being the first such part.
std::string SealPicturePart(const docx::DocxFile& file) {
  for (const std::string& name : file.PartNames()) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
      return name;
  }
  return {};
}

// Gives the tests documents with exactly three paragraphs, so paragraph indices 0 to 2 are valid
// and 3 is not.
class HostedDocumentTest : public HostingTest {
protected:
  std::string NewDocument(const std::string& name = "doc.docx") {
    return folder_.Write(name, NewDocumentBytes({"One", "Two", "Three"}));
  }

  // Inserts one seal into a new document and saves it; returns the document's path.
  std::string DocumentWithSeal(const SealPlacement& placement) {
    // EXPECT rather than ASSERT is used because this helper returns a value. A failed insert or
    // save is still reported, but the path is returned anyway.
    const std::string path = NewDocument();
    auto hosted = Host(path);
    std::string error;
    EXPECT_GE(hosted->InsertSeal(placement, &error), 0) << error;
    EXPECT_TRUE(hosted->NeedsSave());
    EXPECT_TRUE(hosted->Save(&error)) << error;
    return path;
  }

  // Reads the saved file straight from disk with DocxFile rather than through the host, so the
  // checks see what was written, not what the host holds in memory.
  static std::unique_ptr<docx::DocxFile> Reopen(const std::string& path) {
    std::string error;
    auto file = docx::DocxFile::Open(path, &error);
    EXPECT_NE(file, nullptr) << error;
    return file;
  }
};

// The name becomes the suffix of each instantiated test's name through the lambda passed to
// INSTANTIATE_TEST_SUITE_P.
struct InsertCase {
  const char* name;
  SealPlacement placement;
};

class InsertSealTest : public HostedDocumentTest,
                       public ::testing::WithParamInterface<InsertCase> {};

TEST_P(InsertSealTest, NewSealKeepsItsDefaultTextSizePlaceAndPicture) {
  const SealPlacement& placement = GetParam().placement;
  const std::string path = DocumentWithSeal(placement);

  auto file = Reopen(path);
  ASSERT_NE(file, nullptr);
  const auto& model = file->model();
  ASSERT_EQ(model.seals.size(), 1u);
  const auto& seal = model.seals[0];
  EXPECT_EQ(seal.entity, DefaultEntityText());
  EXPECT_EQ(seal.cx, kDefaultExtent);
  EXPECT_EQ(seal.cy, kDefaultExtent);
  EXPECT_EQ(seal.floating, placement.floating);
  EXPECT_EQ(seal.place.paragraph, placement.paragraph);
  if (placement.floating) {
    EXPECT_FLOAT_EQ(seal.left, placement.left);
    EXPECT_FLOAT_EQ(seal.top, placement.top);
    // A floating seal adds nothing to the text.
    EXPECT_EQ(file->SectionText(0), u"One\rTwo\rThree\r");
  }

  // The fallback picture is the seal as drawn: the red placeholder of an unsealed control.
  const std::string picture_part = SealPicturePart(*file);
  ASSERT_FALSE(picture_part.empty());
  const auto png = file->PartBytes(picture_part);
  ASSERT_TRUE(png);
  platform::Image image;
  int dpi_x = 0, dpi_y = 0;
  ASSERT_TRUE(platform::DecodeImage(
      std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()), &image, &dpi_x,
      &dpi_y));
  EXPECT_EQ(image.width, kDefaultPixels);
  EXPECT_EQ(image.height, kDefaultPixels);
  int red = 0;
  // Masks off the top byte and counts pixels whose low 24 bits are 0xFF0000. For example,
  // 0xFFFF0000 counts but 0xFFFE0000 does not, so only pure red is counted.
  for (std::uint32_t pixel : image.pixels)
    red += (pixel & 0x00FFFFFFu) == 0x00FF0000u;
  EXPECT_GT(red, 0);
}

// Each placement reads as {floating, left, top, paragraph}. The inline case puts the seal in
// paragraph index 1, the second paragraph. The two floating cases use the first and last
// paragraphs, with fractional and zero offsets.
INSTANTIATE_TEST_SUITE_P(
    Placements, InsertSealTest,
    ::testing::Values(InsertCase{"InlineAtTheEndOfTheSecondParagraph", {false, 0, 0, 1}},
                      InsertCase{"FloatingOnTheFirstParagraph", {true, 30.5f, 40, 0}},
                      InsertCase{"FloatingOnTheLastParagraph", {true, 0, 12, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostedDocumentTest, SealsAreHostedInDocumentOrderAtTheirPlaceInTheDocumentWindow) {
  const std::string path = NewDocument("Report.docx");
  {
    auto hosted = Host(path);
    std::string error;
    // The floating seal goes in paragraph 2 and gets index 0. The inline insert at paragraph 0
    // then also returns 0, which pushes the floating seal to index 1 in document order.
    EXPECT_EQ(hosted->InsertSeal({true, 30, 15, 2}, &error), 0) << error;
    // Inserted before the first one in document order: it becomes seal 0.
    EXPECT_EQ(hosted->InsertSeal({false, 0, 0, 0}, &error), 0) << error;
    ASSERT_TRUE(hosted->Save(&error)) << error;
  }
  auto hosted = Host(path);
  ASSERT_NE(hosted, nullptr);
  ASSERT_EQ(hosted->SealCount(), 2u);
  EXPECT_FALSE(hosted->model().seals[0].floating);
  EXPECT_TRUE(hosted->model().seals[1].floating);

  // The title and foreground checks show the reopened document is shown in its own top-level
  // window under the file's name.
  platform::WindowManager& windows = *test_.platform().windows;
  char title[128] = {};
  windows.GetWindowText(hosted->window(), title, sizeof title);
  EXPECT_STREQ(title, "Report.docx - Microsoft Word");
  EXPECT_EQ(windows.GetForegroundWindow(), hosted->window());

  // 30 and 15 points are 40 and 20 pixels from the page's corner.
  const RECT expected{kPageMarginPixels + 40, kPageMarginPixels + 20,
                      kPageMarginPixels + 40 + kDefaultPixels,
                      kPageMarginPixels + 20 + kDefaultPixels};
  // Index 1 is the floating seal after the reorder. Its rectangle is relative to the document
  // window's client area and spans kDefaultPixels on each side.
  const RECT place = hosted->SealRect(1);
  EXPECT_EQ(place.left, expected.left);
  EXPECT_EQ(place.top, expected.top);
  EXPECT_EQ(place.right, expected.right);
  EXPECT_EQ(place.bottom, expected.bottom);
  // Both seals, inline and floating, get their own child window of the document window.
  for (int seal : {0, 1}) {
    HWND window = hosted->SealWindow(seal);
    ASSERT_NE(window, nullptr) << seal;
    EXPECT_EQ(windows.GetParent(window), hosted->window());
  }
  // Screen coordinates are the document window's origin plus the client-relative rectangle, so a
  // seal at x = 40 past the margin sits at kDocumentWindowLeft + margin + 40.
  RECT screen{};
  windows.GetWindowRect(hosted->SealWindow(1), &screen);
  EXPECT_EQ(screen.left, kDocumentWindowLeft + expected.left);
  EXPECT_EQ(screen.top, kDocumentWindowTop + expected.top);

  // Opening and showing changes nothing.
  EXPECT_FALSE(hosted->NeedsSave());
}

TEST_F(HostedDocumentTest, EntityPutThroughAutomationIsSavedAndOtherPartsKeepTheirBytes) {
  const std::string path = DocumentWithSeal({false, 0, 0, 0});
  auto before = Reopen(path);
  ASSERT_NE(before, nullptr);

  // The fields are converted to the ANSI code page before the entity text is written, then
  // widened. This is the same path a caller of the control would produce.
  entity::SealEntity fields;
  fields.UserName = text::Utf8ToAnsi("张三");
  fields.SealPlace = text::Utf8ToAnsi("北京 Beijing");
  const std::u16string entity = text::AnsiToWide(entity::WriteEntityText(fields));
  {
    auto hosted = Host(path);
    ASSERT_NE(hosted, nullptr);
    auto control = hosted->Dispatch(0);
    ASSERT_TRUE(control);
    // The entity is put by DISPID through IDispatch, as an automation client would, not through
    // any host helper.
    ASSERT_EQ(com::DispatchPut(control.Get(), control::DISPID_VEQ_SEALENTITY, com::Variant(entity)),
              S_OK);
    // The property marks nothing changed by itself; the host knows it changed the seal.
    EXPECT_FALSE(hosted->NeedsSave());
    hosted->MarkChanged(0);
    std::string error;
    ASSERT_TRUE(hosted->Save(&error)) << error;
  }

  auto after = Reopen(path);
  ASSERT_NE(after, nullptr);
  ASSERT_EQ(after->model().seals.size(), 1u);
  EXPECT_EQ(after->model().seals[0].entity, entity);
  const std::string control_part = after->model().seals[0].part_name;
  const std::string picture_part = SealPicturePart(*after);
  // Saving must keep the package's part list unchanged. Every part except the seal's control part
  // and its redrawn picture must also keep its exact bytes.
  EXPECT_EQ(before->PartNames(), after->PartNames());
  for (const std::string& part : before->PartNames()) {
    if (part == control_part || part == picture_part)
      continue;
    EXPECT_EQ(before->PartBytes(part), after->PartBytes(part)) << part;
  }

  // Read back through the control of the reopened document.
  auto hosted = Host(path);
  ASSERT_NE(hosted, nullptr);
  // The value is read back from a freshly hosted control, so it comes from the saved control part
  // and not from memory.
  com::Variant value;
  ASSERT_EQ(com::DispatchGet(hosted->Dispatch(0).Get(), control::DISPID_VEQ_SEALENTITY, &value),
            S_OK);
  EXPECT_EQ(value.AsWide(), entity);
}

TEST_F(HostedDocumentTest, AnUnsealedSealRunsAClickAndTheDocumentStaysAsItWas) {
  const std::string path = DocumentWithSeal({true, 10, 10, 0});
  // The file's bytes are taken before hosting so the end of the test can prove nothing was
  // written.
  const std::string bytes = docx::testing::ReadFile(path);
  // No electronic key on this machine, whatever token module is installed: a new seal's key
  // source says so, and the person cancels the seal settings.
  platform::WriteStringValue(HKEY_LOCAL_MACHINE, control::ProductKeyPath(), "PKCS11Module",
                             "/nonexistent/libnone.so");
  // The driver scripts the UI the click must produce, in this order: the message box with this
  // text, then the dialog, which is cancelled. Any other window lands in Unexpected().
  test_.driver()
      .ExpectMessageBox("读取电子钥匙数据失败")
      .ExpectDialog(208, {platform::ScriptedDriver::Press(IDCANCEL)});
  {
    auto hosted = Host(path);
    ASSERT_NE(hosted, nullptr);
    hosted->Click(0);
    hosted->Pump();
    EXPECT_FALSE(hosted->NeedsSave());
  }
  // An empty list means no window appeared beyond the two that were scripted.
  EXPECT_TRUE(test_.driver().Unexpected().empty());
  EXPECT_EQ(docx::testing::ReadFile(path), bytes);
}

TEST_F(HostedDocumentTest, TheHookSeesEachCallIntoAControl) {
  const std::string path = DocumentWithSeal({false, 0, 0, 1});
  // Each of Dispatch, Click and RenderPng on seal 0 must call the hook once, before the control is
  // used, so three calls give {0, 0, 0}.
  auto hosted = Host(path);
  ASSERT_NE(hosted, nullptr);
  std::vector<int> seen;
  hosted->SetBeforeCall([&](int seal, IDispatch* control) {
    EXPECT_NE(control, nullptr);
    seen.push_back(seal);
  });
  // The returned dispatch pointer is discarded; only the hook call matters here.
  hosted->Dispatch(0);
  hosted->Click(0);
  std::string error;
  ASSERT_TRUE(hosted->RenderPng(0, &error)) << error;
  EXPECT_EQ(seen, (std::vector<int>{0, 0, 0}));
}

TEST_F(HostedDocumentTest, RenderedSealHasItsSizeAndTheDocumentIsNotChanged) {
  const std::string path = DocumentWithSeal({false, 0, 0, 0});
  auto hosted = Host(path);
  ASSERT_NE(hosted, nullptr);
  std::string error;
  // Rendering a seal to PNG must neither change the model nor mark it as needing a save.
  const auto png = hosted->RenderPng(0, &error);
  ASSERT_TRUE(png) << error;
  platform::Image image;
  int dpi_x = 0, dpi_y = 0;
  ASSERT_TRUE(platform::DecodeImage(
      std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()), &image, &dpi_x,
      &dpi_y));
  EXPECT_EQ(image.width, kDefaultPixels);
  EXPECT_EQ(image.height, kDefaultPixels);
  EXPECT_FALSE(hosted->NeedsSave());
  // Index 1 does not exist in a one-seal document, so rendering fails rather than drawing
  // anything.
  EXPECT_FALSE(hosted->RenderPng(1, &error));
}

TEST_F(HostedDocumentTest, InsertingAtAParagraphTheDocumentLacksChangesNothing) {
  const std::string path = NewDocument();
  auto hosted = Host(path);
  ASSERT_NE(hosted, nullptr);
  std::string error;
  // Paragraph index 3 in a three-paragraph document fails with -1. The message counts from one, so
  // it names paragraph 4.
  EXPECT_EQ(hosted->InsertSeal({false, 0, 0, 3}, &error), -1);
  EXPECT_NE(error.find("no paragraph 4"), std::string::npos) << error;
  // A failed insert leaves no seal and no pending change behind.
  EXPECT_EQ(hosted->SealCount(), 0u);
  EXPECT_FALSE(hosted->NeedsSave());
}

TEST_F(HostedDocumentTest, DocumentsThatCannotBeOpenedAreRefusedWithAReason) {
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing", folder_.File("missing.docx")},
      {"not a package", folder_.Write("text.docx", "just some text")},
  };
  // Each case must fail with a null result and a non-empty reason: a file that does not exist, and
  // text that is not a zip package.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(HostedDocument::Open(c.path, &error), nullptr) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

} // namespace
} // namespace veq::host::hosting
