// veqseal render: a seal entity text painted by the control itself, written as a PNG, so a
// person can see what a document would show.
#include "host/cli/cli_platform.h"
#include "host/cli/command.h"
#include "src/render/seal_preview.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace veq::cli {

namespace {

// Reads in binary mode, so no line endings are translated. An empty file gives an empty string;
// only a file that cannot be opened throws.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "WxH" with both sides positive.
void ParseSize(const std::string& size, int* width, int* height) {
  // Either 'x' or 'X' splits the sides, at the first one found: "376X200" gives 376 and 200, while
  // "3x4x5" leaves "4x5" for the height, which the digit check rejects.
  const std::size_t x = size.find_first_of("xX");
  auto side = [&](const std::string& digits) {
    // At most five digits, so std::stoi cannot overflow an int and never throws here.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      throw UsageError("--size must look like 376x376");
    return std::stoi(digits);
  };
  if (x == std::string::npos)
    throw UsageError("--size must look like 376x376");
  *width = side(size.substr(0, x));
  *height = side(size.substr(x + 1));
}

int RunRender(Context& context, Args& args) {
  // An operand, or a first remaining item not starting with "-", selects the document form before
  // any option here is consumed: "render a.docx -o out.png" goes to RunRenderDocument.
  if (args.HasOperands() || (!args.Items().empty() && args.Items().front().rfind("-", 0) != 0))
    return RunRenderDocument(context, args);
  const std::optional<std::string> entity_path = args.Option("--entity");
  const std::optional<std::string> size = args.Option("--size");
  const std::optional<std::string> output = args.Option("-o");
  const std::optional<std::string> onto = args.Option("--onto");
  const bool converted = args.Flag("--converted");
  args.ExpectEnd();
  if (!entity_path)
    throw UsageError("--entity FILE is required");
  if (!size)
    throw UsageError("--size WxH is required");
  if (!output)
    throw UsageError("-o OUT.png is required");
  RequirePngOutput(*output);
  // Checks that -o names neither the entity file nor the --onto picture; with no --onto an empty
  // path stands in its place.
  RequireOutputNotInput("-o", *output, {*entity_path, onto.value_or("")});

  render::PreviewRequest request;
  ParseSize(*size, &request.width, &request.height);
  request.converted = converted;
  request.entity_text = ReadWholeFile(*entity_path);
  if (onto) {
    const std::string picture = ReadWholeFile(*onto);
    // The picture's bytes are copied into the request unchanged.
    request.onto.assign(picture.begin(), picture.end());
  }

  // The platform is installed only once every input has been read and checked, just before
  // painting.
  auto installed = InstallCommandPlatform();
  std::vector<std::uint8_t> png;
  std::string error;
  if (!render::PaintPreview(request, &png, &error))
    throw std::runtime_error(error);
  // trunc replaces any existing file; a failed write shows up when flush returns a failed stream.
  std::ofstream out(*output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  if (!out.flush())
    throw std::runtime_error("cannot write " + *output);
  context.out << "wrote " << *output << "\n";
  return kExitOk;
}

} // namespace

// The help text lists both forms that RunRender dispatches between.
const Command kRenderCommand{
    "render", "paint a seal entity text, or a seal of a document, into a PNG",
    "usage: veqseal render --entity FILE --size WxH -o OUT.png [--onto IMAGE] [--converted]\n"
    "       veqseal render DOC -o OUT.png [--seal N]   (the seal as the document shows it)\n"
    "\n"
    "Paints the seal entity text in FILE (as stored, GBK) through the seal control's own paint\n"
    "entry into a box of W x H pixels and writes the picture as a PNG.\n"
    "\n"
    "--onto IMAGE  paint onto this picture (BMP, JPEG, GIF, ICO, WMF or PNG), the box centred\n"
    "              on it, instead of onto white: a seal with ViewNoClient 1 darkens what lies\n"
    "              beneath it, any other value leaves the picture under the seal's white.\n"
    "--converted   paint as a converted control: no seal image, always combined by AND.\n"
    "\n"
    "Pictures for an entity's image fields are made with 'veqseal crypt encrypt < picture'.\n",
    RunRender};

} // namespace veq::cli
