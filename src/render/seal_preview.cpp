/*
 * Paints a seal entity text into a PNG by driving a real seal control. The request's size and
 * entity text are checked first, and an optional background picture is decoded. A white memory
 * canvas is then made, at least as large as the seal's box. The control is given the entity text
 * and converted if asked, then draws itself through OnDraw into a box centred on the canvas, and
 * the canvas bitmap is encoded. PreviewCanvas owns the DC and bitmap for one call only.
 */
#include "src/render/seal_preview.h"

#include "platform/com/com.h"
#include "platform/gdi/gdi.h"
#include "platform/platform.h"
#include "platform/text/text.h"
#include "src/control/seal_control.h"
#include "src/entity/entity_text.h"

#include <algorithm>
#include <memory>
#include <span>

namespace veq::render {

namespace {

// Previews are for looking at, not for posters.
constexpr int kLargestSide = 8192;

class PreviewCanvas {
public:
  // Each handle is made even if the other fails, but nothing is selected or filled unless both
  // exist. The white fill is what a preview without a background shows around and under the seal.
  PreviewCanvas(int width, int height) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, width, height);
    if (dc_ && bitmap_) {
      previous_ = SelectObject(dc_, bitmap_);
      RECT all{0, 0, width, height};
      FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
  }
  // The DC's original bitmap is put back before ours is deleted, because a bitmap still selected
  // into a DC cannot be deleted.
  ~PreviewCanvas() {
    if (previous_)
      SelectObject(dc_, previous_);
    if (bitmap_)
      DeleteObject(bitmap_);
    if (dc_)
      DeleteDC(dc_);
  }
  PreviewCanvas(const PreviewCanvas&) = delete;
  PreviewCanvas& operator=(const PreviewCanvas&) = delete;

  // True only when both handles were made and SelectObject returned the DC's earlier object, so a
  // failed selection also counts as failure.
  bool ok() const { return previous_ != nullptr; }
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }

private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

} // namespace

bool PaintPreview(const PreviewRequest& request, std::vector<std::uint8_t>* png,
                  std::string* error) {
  if (request.width <= 0 || request.height <= 0 || request.width > kLargestSide ||
      request.height > kLargestSide) {
    *error = "the size must be between 1x1 and " + std::to_string(kLargestSide) + "x" +
             std::to_string(kLargestSide);
    return false;
  }
  entity::SealEntity parsed;
  // rfind at position 0 checks that the text begins with the entity marker, and the full parse
  // runs only if it does.
  if (request.entity_text.rfind(entity::kEntityBeginMarker, 0) != 0 ||
      !entity::ParseEntityText(parsed, request.entity_text)) {
    *error = "the file does not hold a seal entity text";
    return false;
  }
  std::shared_ptr<platform::Picture> background;
  int canvas_width = request.width;
  int canvas_height = request.height;
  if (!request.onto.empty()) {
    if (FAILED(OleLoadPicture(std::span<const std::uint8_t>(request.onto), &background)) ||
        !background) {
      *error = "the picture to paint onto cannot be read";
      return false;
    }
    // The canvas grows to the background's size, capped at kLargestSide per side, but never
    // shrinks below the requested box.
    canvas_width = std::max(canvas_width, std::min(background->PixelWidth(), kLargestSide));
    canvas_height = std::max(canvas_height, std::min(background->PixelHeight(), kLargestSide));
  }

  PreviewCanvas canvas(canvas_width, canvas_height);
  if (!canvas.ok()) {
    *error = "cannot make a canvas of " + std::to_string(canvas_width) + "x" +
             std::to_string(canvas_height) + " pixels";
    return false;
  }
  if (background)
    background->RenderWhole(canvas.dc(), 0, 0, background->PixelWidth(), background->PixelHeight());

  com::ComPtr<control::SealControl> control = com::MakeObject<control::SealControl>();
  control->put_VEQSealEntity(com::Bstr(text::AnsiToWide(request.entity_text)).Get());
  if (request.converted)
    control->ConvertMe();
  // Centres the box on the canvas. A 200x100 seal on a 640x480 background gives left 220 and top
  // 190; with no background both are 0.
  const int left = (canvas_width - request.width) / 2;
  const int top = (canvas_height - request.height) / 2;
  control->OnDraw(canvas.dc(), RECT{left, top, left + request.width, top + request.height});

  if (!platform::Current().gdi->EncodePng(canvas.bitmap(), png)) {
    *error = "cannot encode the PNG";
    return false;
  }
  return true;
}

} // namespace veq::render
